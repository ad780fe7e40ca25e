#include "engine/trigger_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kelvaro {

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
    flushWanted_ = false;
    if (pending_.empty()) {
      if (stop_) return;
      continue;
    }
    batch.swap(pending_);
    lock.unlock();
    Write(batch);
    const std::uint64_t count = batch.size();
    batch.clear();
    lock.lock();
    done_ += count;
    written_.notify_all();
  }
}

void TriggerLogFile::Write(const std::vector<TriggerRecord>& batch) {
  std::error_code error;
  if (fd_ < 0 && !Open(error)) {
    Fail(error);
    return;
  }
  // The batch goes out in as few writes as the rotation allows.
  std::string buffer;
  for (const TriggerRecord& record : batch) {
    const std::string line = JsonLine(record) + '\n';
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
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(std::error_code(n < 0 ? errno : ENOSPC, std::generic_category()));
      Close();  // opened again for the next batch
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return true;
}

bool TriggerLogFile::Open(std::error_code& error) {
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) return false;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
  struct stat info {};
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
  return true;
}

bool TriggerLogFile::Rotate(std::error_code& error) {
  Close();
  std::filesystem::path previous = path_;
  previous += ".1";
  std::filesystem::rename(path_, previous, error);  // replaces the older one
  if (error) return false;
  return Open(error);
}

void TriggerLogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TriggerLogFile::Fail(std::error_code error) {
  if (failed_) return;
  failed_ = true;
  if (onFailure_) onFailure_(path_, error);
}

}  // namespace kelvaro
