// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/startup_shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "common/file_path.h"
#include "common/text_utf.h"

namespace kelvaro::tools {
namespace {

// One argument as the C runtime's and CommandLineToArgvW's rules read it
// back: in quotes; backslashes are literal unless they come before a quote,
// where each is doubled and the quote gets one of its own.
std::wstring Quoted(const std::wstring& argument) {
  // Backslashes are only counted as they come and written once the next character shows how many
  // are needed. For a\"b the count is 1 at the quote, so 1 * 2 + 1 = 3 backslashes go out and then
  // the quote: the reader turns them back into one backslash and a literal quote.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      // Before an ordinary character the run goes out as it was, so C:\shows\a keeps its single
      // backslashes.
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// wchar_t is 16 bits wide on Windows, so the UTF-16 units are copied one for one and surrogate
// pairs stay whole.
std::wstring Wide(const std::string& utf8) {
  const std::u16string text = common::Utf8ToU16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Explained(const std::filesystem::path& path, HRESULT result) {
  wchar_t* message = nullptr;
  // The system allocates the buffer and stores its address in `message`, hence the cast; when it
  // has no text for the code the pointer stays null. Inserts are ignored because no arguments are
  // passed for placeholders such as %1.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = message != nullptr ? message : L"";
  // The text has been copied by now, and a buffer from FORMAT_MESSAGE_ALLOCATE_BUFFER is given
  // back with LocalFree.
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) {
    // Ten characters and the terminating null fit in the 16: E_FAIL gives 0x80004005.
    wchar_t code[16];
    wsprintfW(code, L"0x%08lX", static_cast<unsigned long>(result));
    text = std::wstring(L"error ") + code;
  }
  return common::PathToUtf8(path) + ": " + common::U16ToUtf8(std::u16string(text.begin(), text.end()));
}

// COM for the calls of one function; a thread that has it already keeps it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    // S_FALSE, for a thread that is already initialised in this mode, is a success as well and
    // needs its own CoUninitialize. RPC_E_CHANGED_MODE added no reference, so nothing is given
    // back for it.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // A copy would call CoUninitialize a second time for one initialisation.
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // RPC_E_CHANGED_MODE: COM is on already, in the other threading model, which serves too.
  bool ok() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Owns one COM reference: a call that returns an interface stores it through &p, and every way out
// of the scope releases it.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

// With the option --input=ola:1 and the project C:\my show.x the result is "--input=ola:1" "--"
// "C:\my show.x", quotes included.
std::wstring ShortcutArguments(const StartupShortcut& shortcut) {
  std::wstring arguments;
  for (const std::string& option : shortcut.options) arguments += Quoted(Wide(option)) + L' ';
  arguments += Quoted(L"--") + L' ' + Quoted(shortcut.project.wstring());
  return arguments;
}

std::filesystem::path StartupFolder() {
  wchar_t* folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &folder))) {
    // The shell's contract asks for the buffer to be freed after a failure as well; CoTaskMemFree
    // accepts null.
    CoTaskMemFree(folder);
    return {};
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

std::string WriteStartupShortcut(const std::filesystem::path& folder, const StartupShortcut& shortcut) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return common::PathToUtf8(folder) + ": " + error.message();
  const std::filesystem::path target = folder / StartupShortcutName;
  // In the same folder as the target, so the final move is a rename within one volume and the old
  // shortcut stays in place until the new one is complete.
  const std::filesystem::path temporary = folder / L"Kelvaro.lnk.new";

  // Declared before `link` and `file`, and so destroyed after them: both interfaces must be
  // released before CoUninitialize runs.
  const ComScope com;
  if (!com.ok()) return Explained(target, com.result());
  Released<IShellLinkW> link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link.p));
  if (FAILED(result)) return Explained(target, result);
  const std::wstring arguments = ShortcutArguments(shortcut);
  const std::wstring program = shortcut.program.wstring();
  // Each further setter runs only while `result` is a success, so the check after the chain
  // reports the first failure.
  result = link.p->SetPath(program.c_str());
  if (SUCCEEDED(result)) result = link.p->SetArguments(arguments.c_str());
  if (SUCCEEDED(result) && !shortcut.workingFolder.empty()) {
    result = link.p->SetWorkingDirectory(shortcut.workingFolder.wstring().c_str());
  }
  // Index 0 is the first icon in the program file itself.
  if (SUCCEEDED(result)) result = link.p->SetIconLocation(program.c_str(), 0);
  if (SUCCEEDED(result)) result = link.p->SetDescription(L"Starts Kelvaro with a show project at login");
  if (SUCCEEDED(result)) result = link.p->SetShowCmd(SW_SHOWNORMAL);
  if (FAILED(result)) return Explained(target, result);

  Released<IPersistFile> file;
  // The same shell link object is asked for its file interface; this is a second reference,
  // released on its own.
  result = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
  if (SUCCEEDED(result)) result = file.p->Save(temporary.c_str(), TRUE);
  if (FAILED(result)) {
    // A failed save can leave a partial file. `result` already holds the reason, so the deletion
    // does not disturb the message.
    DeleteFileW(temporary.c_str());
    return Explained(target, result);
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read before DeleteFileW, which can overwrite the thread's last error.
    const HRESULT failure = HRESULT_FROM_WIN32(GetLastError());
    DeleteFileW(temporary.c_str());
    return Explained(target, failure);
  }
  return {};
}

std::string RemoveStartupShortcut(const std::filesystem::path& folder) {
  const std::filesystem::path target = folder / StartupShortcutName;
  if (DeleteFileW(target.c_str())) return {};
  const DWORD failure = GetLastError();
  // Whether the link or its whole folder is absent, the wanted state is reached already.
  if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return {};
  return Explained(target, HRESULT_FROM_WIN32(failure));
}

}  // namespace kelvaro::tools
