#include "project/project_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

namespace kelvaro::project {
namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor; returns 0 or the errno of close().
  int Reset() {
    int error = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_ = -1;
};

// Reads a file as it was when opened: never past the size it had then.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  IoResult Read(std::span<std::uint8_t> into) override {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), Remaining()));
    if (wanted == 0) return {};
    for (;;) {
      const ssize_t got = ::read(fd_, into.data(), wanted);
      if (got >= 0) {
        delivered_ += static_cast<std::uint64_t>(got);
        return {static_cast<std::size_t>(got), 0};
      }
      if (errno != EINTR) return {0, errno};
    }
  }

  std::uint64_t Remaining() const override { return size_ > delivered_ ? size_ - delivered_ : 0; }

 private:
  int fd_;
  std::uint64_t size_;
  std::uint64_t delivered_ = 0;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}

  int Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return 0;
  }

 private:
  int fd_;
};

std::u16string DisplayPath(const std::filesystem::path& path) {
  return Utf8ToU16(path.native());
}

int SystemLock(int fd, int operation) {
  return ::flock(fd, operation) == 0 ? 0 : errno;
}

// Takes the lock `operation` (LOCK_SH or LOCK_EX, without waiting) on `fd`.
// False only when another open file holds a lock that conflicts with it. Any
// other failure means the file system cannot lock (ENOLCK or EOPNOTSUPP where
// locks are not supported, EBADF from NFS for an exclusive lock on a file
// opened read-only, ...): the work goes on without the lock, as the file would
// otherwise be unusable there.
bool Lock(const LockFunction& lock, int fd, int operation) {
  for (;;) {
    const int error = lock ? lock(fd, operation | LOCK_NB) : SystemLock(fd, operation | LOCK_NB);
    if (error == EINTR) continue;
    return error != EWOULDBLOCK;
  }
}

// A symbolic link is replaced by what it points to, so saving writes the file
// the link names instead of replacing the link.
std::filesystem::path SaveTarget(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::filesystem::path target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// Creates ".NAME.XXXXXX" next to `target`, readable and writable as a new file
// would be (the umask applies).
UniqueFd CreateTemporary(const std::filesystem::path& target, std::filesystem::path& created) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string base = target.filename().native();
  if (base.size() > 200) base.resize(200);  // leaves room in NAME_MAX for the decoration
  static constexpr char Letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, sizeof Letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + base + ".";
    for (int k = 0; k < 6; ++k) name += Letters[pick(random)];
    const std::filesystem::path candidate = folder / name;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = candidate;
      return UniqueFd(fd);
    }
    if (errno != EEXIST) break;
  }
  return UniqueFd();
}

void SyncFolder(const std::filesystem::path& target) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the rename is done; some file systems cannot sync a folder.
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

ProjectResult LoadProject(const std::filesystem::path& path, MappingTable& table,
                          const LoadOptions& options) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return Failure(ProjectStatus::FileMissing);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !Lock(options.lock, fd.get(), LOCK_SH)) {
    return Failure(ProjectStatus::FileMissing);
  }
  FileSource source(fd.get(), static_cast<std::uint64_t>(st.st_size));
  ReadOptions named = options.read;
  if (named.fileName.empty()) named.fileName = DisplayPath(path);
  return ReadProject(source, table, named);
}

ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table,
                          std::int32_t channelCount, const SaveOptions& options) {
  return SaveProject(path, table, channelCount, ProjectExtras{}, options);
}

ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table,
                          std::int32_t channelCount, const ProjectExtras& extras, const SaveOptions& options) {
  const std::filesystem::path target = SaveTarget(path);
  if (!target.has_filename()) return Failure(ProjectStatus::SaveError);

  // The file being replaced: we must be allowed to write it, and we hold its
  // lock until the new file has taken its place.
  UniqueFd previous(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  mode_t previousMode = 0;
  if (previous.valid()) {
    struct stat st {};
    if (::fstat(previous.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !Lock(options.lock, previous.get(), LOCK_EX)) {
      return Failure(ProjectStatus::SaveError);
    }
    previousMode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Failure(ProjectStatus::SaveError);
  }

  std::filesystem::path temporary;
  UniqueFd out = CreateTemporary(target, temporary);
  if (!out.valid()) return Failure(ProjectStatus::SaveError);
  if (previous.valid()) ::fchmod(out.get(), previousMode);  // best effort

  FdSink file(out.get());
  std::unique_ptr<ByteSink> interposed;
  if (options.interpose) interposed = options.interpose(file);
  ByteSink& sink = interposed ? *interposed : static_cast<ByteSink&>(file);

  int error = WriteProject(sink, table, channelCount, extras);
  if (error == 0 && ::fsync(out.get()) != 0) error = errno;
  if (const int closeError = out.Reset(); error == 0) error = closeError;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ProjectResult result;
    result.status = ProjectStatus::WriteError;
    result.text = PlatformErrorText(u"save", DisplayPath(path), error);
    return result;
  }
  SyncFolder(target);
  return {};
}

}  // namespace kelvaro::project
