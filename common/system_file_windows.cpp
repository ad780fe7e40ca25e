// SPDX-License-Identifier: GPL-3.0-or-later
// The file steps on Windows: wide paths, handles, LockFileEx, and the new file
// put in the old one's place with ReplaceFileW (MoveFileExW when there is no
// old file).
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "common/system_file.h"
#include "common/text_utf.h"

namespace kelvaro::common {
namespace {

HANDLE Handle(const SystemFile& file) { return reinterpret_cast<HANDLE>(file.native()); }
// CreateFileW reports failure as INVALID_HANDLE_VALUE, which is -1 and so equals kNone: a failed
// open gives a file that is not valid().
SystemFile Own(HANDLE handle) { return SystemFile(reinterpret_cast<std::intptr_t>(handle)); }

// Call it straight after the failing function, since another system call may overwrite the code.
// The system category marks it as a Windows code, which ErrorWords relies on.
std::error_code LastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// False only when another open file holds a conflicting lock; a file system
// that cannot lock lets the work go on without it. A lock function given by
// the caller (tests) is asked instead, with no descriptor (-1).
bool Lock(const LockFunction& lock, HANDLE file, int operation) {
  if (lock) {
    for (;;) {
      const int error = lock(-1, operation | LOCK_NB);
      if (error == EINTR) continue;
      return error != EWOULDBLOCK;
    }
  }
  // The zeroed structure sets the start at offset 0, and the two MAXDWORD halves make the length
  // cover the whole file, including what is added later.
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (operation == LOCK_EX ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) return true;
  const DWORD error = GetLastError();
  // These two codes mean that someone else holds the range; any other failure counts as a file
  // system without locks and gives true.
  return error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION;
}

// The type check turns away pipes and consoles, and the attributes turn away folders and devices.
bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

std::size_t SystemFile::Read(std::span<std::uint8_t> into, std::error_code& error) {
  error.clear();
  // ReadFile takes a 32-bit count. Without the limit of 1 GiB, a 4 GiB buffer would be cut to 0
  // bytes and look like the end of the file.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1U << 30));
  DWORD got = 0;
  if (!ReadFile(Handle(*this), into.data(), wanted, &got, nullptr)) {
    error = std::error_code(EIO, std::generic_category());
    return 0;
  }
  return got;
}

std::error_code SystemFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // At most 1 GiB goes out per call, so 3 GiB take at least three rounds.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD put = 0;
    // A write that takes nothing counts as a failure, as the loop would otherwise make no
    // progress.
    if (!WriteFile(Handle(*this), bytes.data(), chunk, &put, nullptr) || put == 0) {
      // Translated to errno values because the header promises them on every system; only a full
      // disk keeps a code of its own.
      return std::error_code(GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO, std::generic_category());
    }
    bytes = bytes.subspan(put);
  }
  return {};
}

std::error_code SystemFile::Sync() { return FlushFileBuffers(Handle(*this)) ? std::error_code() : LastError(); }

std::uint64_t SystemFile::Size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(Handle(*this), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

std::error_code SystemFile::Close() {
  if (!valid()) return {};
  const HANDLE handle = Handle(*this);
  // Cleared first, so the destructor does not close the same handle again after a failure here.
  native_ = kNone;
  return CloseHandle(handle) ? std::error_code() : LastError();
}

OpenStatus OpenLocked(const std::filesystem::path& path, Access access, const LockFunction& lock, SystemFile& file) {
  const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // The share flags let others open, rename or delete the file meanwhile; keeping a second copy of
  // the program out is left to the lock below.
  SystemFile opened = Own(CreateFileW(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A missing folder gives ERROR_PATH_NOT_FOUND and therefore counts as Refused, not Missing.
  if (!opened.valid()) return GetLastError() == ERROR_FILE_NOT_FOUND ? OpenStatus::Missing : OpenStatus::Refused;
  // The lock is tried only on a regular file. Either refusal closes the handle, and with it any
  // lock, through `opened`.
  if (!IsRegularFile(Handle(opened)) || !Lock(lock, Handle(opened), access == Access::Read ? LOCK_SH : LOCK_EX)) {
    return OpenStatus::Refused;
  }
  file = std::move(opened);
  return OpenStatus::Opened;
}

SystemFile CreateBeside(const std::filesystem::path& target, const SystemFile&, std::filesystem::path& created) {
  // (ReplaceFileW gives the new file the old one's attributes.)
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
  std::wstring base = target.filename().native();
  // With two dots and six letters the name has at most 208 characters, below the usual limit of
  // 255.
  if (base.size() > 200) base.resize(200);
  static constexpr wchar_t Letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // std::size counts the terminating zero too: 63 elements, so the last letter is at index 61.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(Letters)) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = L"." + base + L".";
    for (int k = 0; k < 6; ++k) name += Letters[pick(random)];
    const std::filesystem::path candidate = folder / name;
    // Share mode 0 keeps everyone else from opening the file while it is written, so it must be
    // closed before CommitOver puts it in place.
    SystemFile file =
        Own(CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      created = candidate;
      return file;
    }
    // Only a taken name leads to another draw; other failures would repeat with any name.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

std::error_code CommitOver(const std::filesystem::path& from, const std::filesystem::path& to, SystemFile previous) {
  // Windows replaces a file only when no handle keeps it open.
  const bool hadPrevious = previous.valid();
  (void)previous.Close();
  // ReplaceFileW needs an existing target, so it serves only when the old file was open.
  // MoveFileExW covers the rest, also replaces a target that has appeared since, and with
  // WRITE_THROUGH returns once the move is on the disk.
  const bool replaced =
      hadPrevious
          ? ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
          : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  return replaced ? std::error_code() : LastError();
}

SystemFile OpenAppend(const std::filesystem::path& path, std::error_code& error) {
  // FILE_APPEND_DATA without the right to write elsewhere makes each write land at the end of the
  // file.
  SystemFile file = Own(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Validity decides, not the last error: OPEN_ALWAYS sets ERROR_ALREADY_EXISTS even when it
  // succeeds on an existing file.
  error = file.valid() ? std::error_code() : LastError();
  return file;
}

std::filesystem::path FollowLink(const std::filesystem::path& path) { return path; }

void RemoveFile(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

std::u16string ErrorWords(std::error_code error) {
  // Read and Write return errno values in the generic category; looked up as Windows codes they
  // would give the wrong words.
  if (error.category() != std::system_category()) return Utf8ToU16(error.message());
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the cast
  // of its address and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone,
  // as no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (length > 0 && text != nullptr) message.assign(text, text + length);
  if (text != nullptr) LocalFree(text);
  // Without the line break and full stop it ends with.
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u'.' ||
                              message.back() == u' ')) {
    message.pop_back();
  }
  // A code the system has no text for, say 70000, reads "error 70000".
  if (message.empty()) message = u"error " + Utf8ToU16(std::to_string(error.value()));
  return message;
}

}  // namespace kelvaro::common
