// SPDX-License-Identifier: GPL-3.0-or-later
// triggers.jsonl: the trigger log's records as JSON lines, written by a thread
// of its own so that noting a record never waits for the disk. The file is
// rotated at a size limit, one previous file kept (triggers.jsonl.1).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/system_file.h"
#include "engine/trigger_record.h"

namespace kelvaro {

// $XDG_STATE_HOME/kelvaro/triggers.jsonl, or ~/.local/state/kelvaro/triggers.jsonl
// when XDG_STATE_HOME is unset or not absolute. Empty when neither it nor HOME
// is set.
std::filesystem::path DefaultTriggerLogPath();

// Threads: Note and Flush may be called from any thread; the writer thread
// owns the file and everything below "the writer thread's own".
class TriggerLogFile {
 public:
  // Told once, on the writer thread, of the first failure to write (the
  // records of that batch are lost; later ones are tried again, silently).
  using FailureListener = std::function<void(const std::filesystem::path& path, std::error_code error)>;
  static constexpr std::uintmax_t DefaultRotateBytes = 1024 * 1024;
  // How often the writer looks for queued records (Flush and the destructor
  // wake it at once).
  static constexpr std::chrono::milliseconds WriteInterval{100};

  // Starts the writer thread; the folder and the file are made at the first
  // write.
  TriggerLogFile(std::filesystem::path path, FailureListener onFailure,
                 std::uintmax_t rotateBytes = DefaultRotateBytes);
  // Writes what was noted, then ends the thread.
  ~TriggerLogFile();
  TriggerLogFile(const TriggerLogFile&) = delete;
  TriggerLogFile& operator=(const TriggerLogFile&) = delete;

  // Queues one record and returns; never touches the file, never wakes the
  // writer (it is written within WriteInterval).
  void Note(TriggerRecord record);
  // Returns once every record noted before the call has been written (or
  // its write has failed).
  void Flush();

  const std::filesystem::path& path() const { return path_; }

 private:
  void Run();
  void Write(const std::vector<TriggerRecord>& batch);
  bool WriteAll(const std::string& bytes);
  bool Open(std::error_code& error);
  bool Rotate(std::error_code& error);
  void Close();
  void Fail(std::error_code error);

  const std::filesystem::path path_;
  const FailureListener onFailure_;
  const std::uintmax_t rotateBytes_;

  std::mutex mutex_;  // guards the five fields below
  std::condition_variable wake_;     // a flush or the end was asked for
  std::condition_variable written_;  // a batch was written
  std::vector<TriggerRecord> pending_;
  std::uint64_t noted_ = 0;
  std::uint64_t done_ = 0;
  bool stop_ = false;
  bool flushWanted_ = false;

  // The writer thread's own.
  common::SystemFile file_;
  std::uintmax_t size_ = 0;
  bool failed_ = false;

  std::thread thread_;  // last: starts after everything above is ready
};

}  // namespace kelvaro
