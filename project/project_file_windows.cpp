// Loading and saving project files on Windows: wide paths, LockFileEx, and
// the new file put in the old one's place with ReplaceFileW (MoveFileExW when
// there is no old file).
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "common/file_path.h"
#include "common/text_utf.h"
#include "project/project_file.h"

namespace kelvaro::project {
namespace {

// Owns one Windows handle and closes it on destruction. INVALID_HANDLE_VALUE, which CreateFileW
// gives on failure, is the empty state, so the result of a failed open can be wrapped and then
// asked valid(). Copying is deleted, which leaves no move either: a function can hand one out only
// by building it in the return statement, as CreateTemporary does.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes the handle; returns 0 or the system's error code.
  DWORD Reset() {
    DWORD error = 0;
    if (valid() && !CloseHandle(handle_)) error = GetLastError();
    // Cleared even when CloseHandle failed, so a second Reset(), the destructor's included, does
    // nothing and returns 0.
    handle_ = INVALID_HANDLE_VALUE;
    return error;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Reads from a handle it does not own, which must stay open as long as the source is used. The
// size is the one measured by the caller, so bytes appended to the file later are not delivered.
class FileSource final : public ByteSource {
 public:
  FileSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}

  IoResult Read(std::span<std::uint8_t> into) override {
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. With 100 bytes left and a
    // 4096-byte buffer it asks for 100; after that Remaining() is 0 and the next call returns zero
    // bytes with no error.
    const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>({into.size(), Remaining(), 1U << 30}));
    if (wanted == 0) return {};
    DWORD got = 0;
    if (!ReadFile(file_, into.data(), wanted, &got, nullptr)) return {0, EIO};
    delivered_ += got;
    return {got, 0};
  }

  std::uint64_t Remaining() const override { return size_ > delivered_ ? size_ - delivered_ : 0; }

 private:
  HANDLE file_;
  std::uint64_t size_;
  std::uint64_t delivered_ = 0;
};

class HandleSink final : public ByteSink {
 public:
  explicit HandleSink(HANDLE file) : file_(file) {}

  // WriteFile may take fewer bytes than offered, so the loop drops what was accepted and goes on
  // until the span is empty. The chunk limit keeps the count within a DWORD: 3 GiB goes out as at
  // least three calls.
  int Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
      DWORD put = 0;
      if (!WriteFile(file_, bytes.data(), chunk, &put, nullptr)) {
        // Sinks report errno values, not Windows codes. A full disk keeps a code of its own so
        // that the user's message can name it; other causes become EIO.
        return GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
      }
      bytes = bytes.subspan(put);
    }
    return 0;
  }

 private:
  HANDLE file_;
};

// The system's words for a Windows error code, without the line break it ends with.
std::u16string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through this argument, hence the cast of a pointer to a pointer. The buffer must be released
  // with LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (length > 0 && text != nullptr) message.assign(text, text + length);
  if (text != nullptr) LocalFree(text);
  // The final full stop goes too, because SaveProject puts its own after the message.
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u'.' ||
                              message.back() == u' ')) {
    message.pop_back();
  }
  // A code without a system text still gives something to show, such as "error 1234".
  if (message.empty()) message = u"error " + common::Utf8ToU16(std::to_string(error));
  return message;
}

// False only when another open file holds a conflicting lock; a file system
// that cannot lock lets the work go on without it. A lock function given by
// the caller (tests) is asked instead, with no descriptor (-1).
bool Lock(const LockFunction& lock, HANDLE file, int operation) {
  if (lock) {
    for (;;) {
      // LOCK_NB makes a conflict come back as EWOULDBLOCK instead of waiting. A call interrupted
      // by a signal says nothing about the lock, so EINTR asks again.
      const int error = lock(-1, operation | LOCK_NB);
      if (error == EINTR) continue;
      return error != EWOULDBLOCK;
    }
  }
  // Offset zero with a length of MAXDWORD in both halves covers the whole file, whatever its size.
  // Without the exclusive flag the lock is a shared one, so several loads can hold it together
  // while a save cannot.
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (operation == LOCK_EX ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) return true;
  const DWORD error = GetLastError();
  return error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION;
}

bool IsRegularFile(HANDLE file, std::uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  // The type is asked first, which turns away pipes and consoles. `size` is set only when the
  // function returns true.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

// Creates ".NAME.XXXXXX" next to `target`.
UniqueHandle CreateTemporary(const std::filesystem::path& target, std::filesystem::path& created) {
  // The temporary file must be on the target's volume for ReplaceFileW to work, so it goes in the
  // same folder. A bare name such as "a.keys" has no parent path and means the current folder.
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
  std::wstring base = target.filename().native();
  // Leaves room for the additions: 200 characters, two dots and six letters make 208, below the
  // usual limit of 255 for one name.
  if (base.size() > 200) base.resize(200);
  static constexpr wchar_t Letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The array has 62 characters and a terminating null, so its size is 63 and the last usable
  // index is 61.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(Letters)) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = L"." + base + L".";
    for (int k = 0; k < 6; ++k) name += Letters[pick(random)];
    const std::filesystem::path candidate = folder / name;
    // CREATE_NEW fails when the name is taken, so an existing file is not overwritten. Share mode
    // 0 keeps others from opening the file until this handle is closed.
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      created = candidate;
      return UniqueHandle(file);
    }
    // Only a taken name is worth another try; a missing folder or a refused right would fail the
    // same way with other letters.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return UniqueHandle();
}

}  // namespace

ProjectResult LoadProject(const std::filesystem::path& path, MappingTable& table, const LoadOptions& options) {
  // The generous sharing flags let the open succeed while another program has the file open; the
  // lock taken below decides whether it is in use.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failure(ProjectStatus::FileMissing);
  std::uint64_t size = 0;
  // The lock belongs to this handle and lasts until `file` is destroyed on return, so it covers
  // all of ReadProject.
  if (!IsRegularFile(file.get(), size) || !Lock(options.lock, file.get(), LOCK_SH)) {
    return Failure(ProjectStatus::FileMissing);
  }
  FileSource source(file.get(), size);
  ReadOptions named = options.read;
  if (named.fileName.empty()) named.fileName = common::PathToU16(path);
  return ReadProject(source, table, named);
}

ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table, std::int32_t channelCount,
                          const SaveOptions& options) {
  return SaveProject(path, table, channelCount, ProjectExtras{}, options);
}

// Writes a complete temporary file first and touches the target only in the last step, so a failed
// write leaves the old project as it was. Failures up to the creation of the temporary file give
// the fixed SaveError text; later ones give WriteError with a cause and delete the temporary file.
ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table, std::int32_t channelCount,
                          const ProjectExtras& extras, const SaveOptions& options) {
  const std::filesystem::path& target = path;
  if (!target.has_filename()) return Failure(ProjectStatus::SaveError);

  // The file being replaced: we must be allowed to write it, and we hold its
  // lock until just before the new file takes its place.
  UniqueHandle previous(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (previous.valid()) {
    std::uint64_t size = 0;
    if (!IsRegularFile(previous.get(), size) || !Lock(options.lock, previous.get(), LOCK_EX)) {
      return Failure(ProjectStatus::SaveError);
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    // Only a file that does not exist may be missing here. A refused right, or a folder that does
    // not exist, ends the save before anything is created.
    return Failure(ProjectStatus::SaveError);
  }

  std::filesystem::path temporary;
  UniqueHandle out = CreateTemporary(target, temporary);
  if (!out.valid()) return Failure(ProjectStatus::SaveError);

  HandleSink file(out.get());
  std::unique_ptr<ByteSink> interposed;
  // The caller may put a sink of its own in front of the file; when it returns none, the bytes go
  // straight to the handle.
  if (options.interpose) interposed = options.interpose(file);
  ByteSink& sink = interposed ? *interposed : static_cast<ByteSink&>(file);

  // Two kinds of code are kept apart: `error` holds an errno from WriteProject, `systemError` a
  // Windows code from the steps after it. Each step runs its check only if the earlier ones
  // succeeded, so the first failure is the one reported.
  DWORD systemError = 0;
  int error = WriteProject(sink, table, channelCount, extras);
  if (error == 0 && !FlushFileBuffers(out.get())) systemError = GetLastError();
  // The close runs whatever happened before, since it stands in the initializer: the file was
  // opened without sharing and could be neither renamed nor deleted while open.
  if (const DWORD closeError = out.Reset(); error == 0 && systemError == 0) systemError = closeError;
  if (error == 0 && systemError == 0) {
    // Windows replaces a file only when no handle keeps it open.
    const bool hadPrevious = previous.valid();
    previous.Reset();
    // ReplaceFileW carries the old file's attributes and access rights over to the new one, and
    // the flag lets it go on when they cannot be merged. MoveFileExW is called without the replace
    // flag, so it fails if a file of that name has appeared in the meantime.
    const bool replaced =
        hadPrevious ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                   nullptr, nullptr) != 0
                    : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) systemError = GetLastError();
  }
  if (error != 0 || systemError != 0) {
    DeleteFileW(temporary.c_str());
    ProjectResult result;
    result.status = ProjectStatus::WriteError;
    if (error != 0) {
      result.text = PlatformErrorText(u"save", common::PathToU16(path), error);
    } else {
      result.text = u"Could not save \"" + common::PathToU16(path) + u"\": " + SystemMessage(systemError) + u".";
    }
    return result;
  }
  return {};
}

}  // namespace kelvaro::project
