// SPDX-License-Identifier: GPL-3.0-or-later
// The file steps on Linux: descriptors, flock, rename.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "common/system_file.h"
#include "common/text_utf.h"

namespace kelvaro::common {
namespace {

// The cast keeps -1 as -1, so a call on a file that is not open reaches the system with an invalid
// descriptor and fails with EBADF.
int Fd(const SystemFile& file) { return static_cast<int>(file.native()); }

// errno values belong to the generic category, so a caller can compare the result with std::errc
// values such as no_space_on_device.
std::error_code Errno(int error) { return std::error_code(error, std::generic_category()); }

// False only when another open file holds a lock that conflicts with
// `operation`; any other failure means the file system cannot lock.
bool Lock(const LockFunction& lock, int fd, int operation) {
  // Repeats only when a signal interrupts the request. LOCK_NB is added here, so callers pass
  // plain LOCK_SH or LOCK_EX.
  for (;;) {
    const int error = lock ? lock(fd, operation | LOCK_NB) : (::flock(fd, operation | LOCK_NB) == 0 ? 0 : errno);
    if (error == EINTR) continue;
    // Both 0 (locked) and, say, ENOLCK (no locking here) give true; the caller cannot tell them
    // apart.
    return error != EWOULDBLOCK;
  }
}

// A bare name such as "a.txt" has an empty parent path, which cannot be opened as a folder; "."
// stands in for it.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

// Makes one successful read, which may return less than asked. A result of 0 means the end only
// while `error` is clear, so callers must look at both.
std::size_t SystemFile::Read(std::span<std::uint8_t> into, std::error_code& error) {
  error.clear();
  for (;;) {
    const ssize_t got = ::read(Fd(*this), into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      error = Errno(errno);
      return 0;
    }
  }
}

std::error_code SystemFile::Write(std::span<const std::uint8_t> bytes) {
  // The system may take only part of the bytes: if 4 of 10 are taken, the next round offers the
  // remaining 6.
  while (!bytes.empty()) {
    const ssize_t put = ::write(Fd(*this), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A count of 0 sets no errno and would keep the loop going for ever, so it is reported as a
    // full disk.
    if (put <= 0) return Errno(put < 0 ? errno : ENOSPC);
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

std::error_code SystemFile::Sync() { return ::fsync(Fd(*this)) == 0 ? std::error_code() : Errno(errno); }

std::uint64_t SystemFile::Size() const {
  struct stat st {};
  return ::fstat(Fd(*this), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::error_code SystemFile::Close() {
  if (!valid()) return {};
  const int fd = Fd(*this);
  // Forgotten before the close, even if that fails: Linux frees the descriptor anyway, and a
  // second close could hit another file that has since been given the same number.
  native_ = kNone;
  return ::close(fd) == 0 ? std::error_code() : Errno(errno);
}

OpenStatus OpenLocked(const std::filesystem::path& path, Access access, const LockFunction& lock, SystemFile& file) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
  const int flags = (access == Access::Read ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  SystemFile opened(::open(path.c_str(), flags));
  // SaveWhole goes on to create the file after Missing but stops at Refused, so only ENOENT may
  // count as Missing.
  if (!opened.valid()) return errno == ENOENT ? OpenStatus::Missing : OpenStatus::Refused;
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the file that gets
  // locked. On refusal `opened` closes itself and the caller's `file` stays untouched.
  if (::fstat(Fd(opened), &st) != 0 || !S_ISREG(st.st_mode) ||
      !Lock(lock, Fd(opened), access == Access::Read ? LOCK_SH : LOCK_EX)) {
    return OpenStatus::Refused;
  }
  file = std::move(opened);
  return OpenStatus::Opened;
}

SystemFile CreateBeside(const std::filesystem::path& target, const SystemFile& previous,
                        std::filesystem::path& created) {
  std::string base = target.filename().native();
  if (base.size() > 200) base.resize(200);  // leaves room in NAME_MAX for the decoration
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The array holds 62 characters and a terminating zero, so its size is 63 and the last index to
  // pick is 61.
  std::uniform_int_distribution<int> pick(0, sizeof Letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + base + ".";
    for (int k = 0; k < 6; ++k) name += Letters[pick(random)];
    // Staying in the target's folder keeps both names on one file system in the usual case; rename
    // cannot move a file across two.
    const std::filesystem::path candidate = FolderOf(target) / name;
    // Readable and writable as a new file would be (the umask applies).
    SystemFile file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.valid()) {
      struct stat st {};
      if (previous.valid() && ::fstat(Fd(previous), &st) == 0) ::fchmod(Fd(file), st.st_mode & 07777);  // best effort
      created = candidate;
      return file;
    }
    // Only a name already taken is worth another draw; a missing right or a full disk would fail
    // for the next name too.
    if (errno != EEXIST) break;
  }
  return {};
}

std::error_code CommitOver(const std::filesystem::path& from, const std::filesystem::path& to, SystemFile previous) {
  // On failure `from` stays where it is, for the caller to remove, and `previous` is closed as the
  // parameter goes.
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno(errno);
  (void)previous.Close();  // its lock lasted until the new file was in place
  // Best effort: the rename is done; some file systems cannot sync a folder.
  if (SystemFile folder(::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.valid()) {
    (void)folder.Sync();
  }
  return {};
}

SystemFile OpenAppend(const std::filesystem::path& path, std::error_code& error) {
  // O_APPEND moves each write to the current end of the file, so two processes writing to one log
  // do not overwrite each other's lines.
  SystemFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  error = file.valid() ? std::error_code() : Errno(errno);
  return file;
}

std::filesystem::path FollowLink(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes the link itself, where stat would describe the file behind it and never show a
  // link.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Given a null buffer, realpath allocates the result with malloc; it is copied into `target`
    // and then freed.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::filesystem::path target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

void RemoveFile(const std::filesystem::path& path) { ::unlink(path.c_str()); }

std::u16string ErrorWords(std::error_code error) { return Utf8ToU16(error.message()); }

}  // namespace kelvaro::common
