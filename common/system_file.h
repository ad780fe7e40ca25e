// SPDX-License-Identifier: GPL-3.0-or-later
// Files through the system's own calls, in the few steps that saving a file
// whole and appending to a log need: open an existing file locked, create a
// file beside another, put a file in another's place. One implementation per
// system (system_file_posix.cpp, system_file_windows.cpp); the steps built on
// them (SaveWhole in common/whole_file.h) are written once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

namespace kelvaro::common {

#ifdef _WIN32
// flock's operations, for LockFunction, where the system has no flock.
inline constexpr int LOCK_SH = 1;
inline constexpr int LOCK_EX = 2;
inline constexpr int LOCK_NB = 4;
#endif

// Takes an advisory lock as flock(fd, operation) does; returns 0 or the errno
// (on Windows fd is -1: the lock is the file handle's, taken when this says 0).
// Tests pass one to make locking fail as a file system would; empty: the
// system's lock (flock, LockFileEx).
using LockFunction = std::function<int(int fd, int operation)>;

// An open file (a descriptor, on Windows a handle), closed when it goes.
class SystemFile {
 public:
  SystemFile() = default;
  // Owns `native`, a descriptor or a handle.
  explicit SystemFile(std::intptr_t native) : native_(native) {}
  SystemFile(SystemFile&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
  SystemFile& operator=(SystemFile&& other) noexcept {
    if (this != &other) {
      (void)Close();
      native_ = other.native_;
      other.native_ = kNone;
    }
    return *this;
  }
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;
  ~SystemFile() { (void)Close(); }

  bool valid() const { return native_ != kNone; }
  // Reads at most into.size() bytes; returns how many (0 at the end).
  std::size_t Read(std::span<std::uint8_t> into, std::error_code& error);
  // Writes all of `bytes`. The error is an errno value on every system (a full
  // disk is ENOSPC), as a ByteSink reports it.
  std::error_code Write(std::span<const std::uint8_t> bytes);
  // Puts what was written on the disk.
  std::error_code Sync();
  // The file's size now; 0 when it cannot be told.
  std::uint64_t Size() const;
  // Closes the file (nothing when it is not open).
  std::error_code Close();

  // The descriptor or handle, -1 when none.
  std::intptr_t native() const { return native_; }

 private:
  static constexpr std::intptr_t kNone = -1;  // also Windows' INVALID_HANDLE_VALUE
  std::intptr_t native_ = kNone;
};

enum class Access { Read, Write };
enum class OpenStatus {
  Opened,
  Missing,  // there is no such file
  Refused,  // anything else: not a regular file, no right to it, locked by another open file
};

// Opens the existing regular file at `path` for reading or writing (a FIFO
// does not block the call) and takes its lock without waiting: shared for
// reading, exclusive for writing. Refused when another open file holds a lock
// that conflicts; a file system that cannot lock at all (ENOLCK, EOPNOTSUPP,
// EBADF from NFS, ...) lets the file be used without the lock.
OpenStatus OpenLocked(const std::filesystem::path& path, Access access, const LockFunction& lock, SystemFile& file);

// Creates ".NAME.XXXXXX" beside `target`, for writing, and names it in
// `created`. It takes `previous`'s permission bits when that is open (the
// umask applies to a new one). Not valid when it cannot be made.
SystemFile CreateBeside(const std::filesystem::path& target, const SystemFile& previous,
                        std::filesystem::path& created);

// Puts the closed file `from` in the place of `to` in one step (a reader sees
// the old file or the new one), replacing `to` when it exists. `previous` is
// `to` held open (and locked) until then, or nothing; the call closes it at
// the right moment (Windows replaces a file only when no handle keeps it
// open). The folder's entry is on the disk when it returns.
std::error_code CommitOver(const std::filesystem::path& from, const std::filesystem::path& to,
                           SystemFile previous = {});

// Opens `path` for appending, creating it when missing (its folder must exist).
SystemFile OpenAppend(const std::filesystem::path& path, std::error_code& error);

// What a save writes to: a symbolic link's target, so that the link stays a
// link; `path` itself otherwise.
std::filesystem::path FollowLink(const std::filesystem::path& path);

void RemoveFile(const std::filesystem::path& path);

// The system's words for an error, for messages.
std::u16string ErrorWords(std::error_code error);

}  // namespace kelvaro::common
