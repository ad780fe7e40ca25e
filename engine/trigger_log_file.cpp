// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/trigger_log_file.h"

#include <cstdlib>
#include <span>
#include <string>

#include "common/system_file.h"

namespace kelvaro {

#ifdef _WIN32
// Takes trigger records into a queue under a mutex and lets one thread append them to a file as
// JSON lines. Note only adds to the queue; Run swaps the queue out and calls Write with the mutex
// released, so a slow disk does not hold up the firing side. Flush waits on two running counts,
// records noted and records dealt with. Write opens the file when needed and rotates it at the
// size limit, and a failure on the way drops the rest of that batch.
std::filesystem::path DefaultTriggerLogPath() {
  // %LOCALAPPDATA%\Kelvaro\triggers.jsonl
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || local[0] == L'\0') return {};
  return std::filesystem::path(local) / L"Kelvaro" / L"triggers.jsonl";
}
#else
std::filesystem::path DefaultTriggerLogPath() {
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return base / "kelvaro" / "triggers.jsonl";
}
#endif

TriggerLogFile::TriggerLogFile(std::filesystem::path path, FailureListener onFailure, std::uintmax_t rotateBytes)
    : path_(std::move(path)), onFailure_(std::move(onFailure)), rotateBytes_(rotateBytes), thread_([this] { Run(); }) {}

TriggerLogFile::~TriggerLogFile() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  Close();
}

void TriggerLogFile::Note(TriggerRecord record) {
  // No wake-up here: waking a sleeping thread is a system call that would
  // cost the firing side more than all the rest. The writer looks by itself.
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(record));
  ++noted_;
}

void TriggerLogFile::Flush() {
  std::unique_lock lock(mutex_);
  // Fixed under the lock, so records noted later do not prolong the wait: with noted_ at 7 and
  // done_ at 4 it waits for 7, even if noted_ reaches 9 meanwhile.
  const std::uint64_t target = noted_;
  flushWanted_ = true;
  wake_.notify_one();
  written_.wait(lock, [&] { return done_ >= target; });
}

void TriggerLogFile::Run() {
  std::vector<TriggerRecord> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Woken by Flush and the destructor; otherwise a look every WriteInterval.
    wake_.wait_for(lock, WriteInterval, [&] { return stop_ || flushWanted_; });
    // Cleared while the lock is held and before the queue is taken, so a Flush that comes during
    // Write sets it again and the next wait ends at once.
    flushWanted_ = false;
    if (pending_.empty()) {
      // Only an empty queue ends the thread; records still pending at the stop are written first.
      if (stop_) return;
      continue;
    }
    batch.swap(pending_);
    lock.unlock();
    Write(batch);
    const std::uint64_t count = batch.size();
    batch.clear();
    lock.lock();
    // Counts failed batches too, or a Flush waiting for them would never return.
    done_ += count;
    written_.notify_all();
  }
}

void TriggerLogFile::Write(const std::vector<TriggerRecord>& batch) {
  std::error_code error;
  if (!file_.valid() && !Open(error)) {
    Fail(error);
    return;
  }
  // The batch goes out in as few writes as the rotation allows.
  std::string buffer;
  for (const TriggerRecord& record : batch) {
    const std::string line = JsonLine(record) + '\n';
    // An empty file is not rotated, so a line longer than the limit still goes out whole. With a
    // limit of 1000, size_ 900, 60 bytes buffered and a line of 50, the sum is 1010: the 60 bytes
    // go to the old file and the line starts the new one.
    if (size_ + buffer.size() > 0 && size_ + buffer.size() + line.size() > rotateBytes_) {
      if (!WriteAll(buffer)) return;
      buffer.clear();
      if (!Rotate(error)) {
        Fail(error);
        return;
      }
    }
    buffer += line;
  }
  (void)WriteAll(buffer);
}

bool TriggerLogFile::WriteAll(const std::string& bytes) {
  const std::error_code error =
      file_.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (error) {
    Fail(error);
    Close();  // opened again for the next batch
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool TriggerLogFile::Open(std::error_code& error) {
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) return false;
  file_ = common::OpenAppend(path_, error);
  if (error) return false;
  // What an earlier run left in the file counts towards the rotation limit.
  size_ = file_.Size();
  return true;
}

bool TriggerLogFile::Rotate(std::error_code& error) {
  Close();
  std::filesystem::path previous = path_;
  // Appends to the file name itself; the / operator would make ".1" an entry below it.
  previous += ".1";
  error = common::CommitOver(path_, previous);  // replaces the older one
  if (error) return false;
  return Open(error);
}

void TriggerLogFile::Close() { (void)file_.Close(); }

void TriggerLogFile::Fail(std::error_code error) {
  if (failed_) return;
  failed_ = true;
  if (onFailure_) onFailure_(path_, error);
}

}  // namespace kelvaro
