// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/trigger_log.h"

namespace kelvaro {

// Keeps recent records in a bounded deque and passes each one to the file writer, if there is one.
TriggerLog::TriggerLog(std::unique_ptr<TriggerLogFile> file, std::size_t capacity)
    : file_(std::move(file)), capacity_(capacity) {}

void TriggerLog::Note(const TriggerRecord& record) {
  if (capacity_ > 0) {
    // Drops the oldest first, so the capacity is never exceeded.
    if (recent_.size() >= capacity_) recent_.pop_back();
    recent_.push_front(record);
  }
  if (file_) file_->Note(record);
}

}  // namespace kelvaro
