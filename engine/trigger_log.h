// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger log: the latest records in memory, newest first, for the
// window, and the same records handed to the file writer.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "engine/trigger_log_file.h"
#include "engine/trigger_record.h"

namespace kelvaro {

// One thread (the user interface's) notes and reads.
class TriggerLog {
 public:
  static constexpr std::size_t DefaultCapacity = 1000;

  // file may be null: memory only.
  explicit TriggerLog(std::unique_ptr<TriggerLogFile> file = nullptr, std::size_t capacity = DefaultCapacity);

  // Keeps the record (the oldest goes beyond the capacity) and queues it for
  // the file. Cheap: no formatting, no file access.
  void Note(const TriggerRecord& record);
  const std::deque<TriggerRecord>& NewestFirst() const { return recent_; }
  TriggerLogFile* file() const { return file_.get(); }

 private:
  std::unique_ptr<TriggerLogFile> file_;
  std::size_t capacity_;
  std::deque<TriggerRecord> recent_;
};

}  // namespace kelvaro
