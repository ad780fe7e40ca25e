// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/autostart_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kelvaro::tools {
namespace {

// A desktop entry string value: backslash and the control characters that
// would end or bend the line are written as escapes.
std::string EscapeString(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Other bytes pass through as they are, so a multi-byte UTF-8 character is copied whole,
      // byte by byte.
      default: out += c;
    }
  }
  return out;
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 are kept out of this range because they could only begin overlong forms of ASCII
      // characters.
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Subtracting cannot wrap, since i is below the size here. A sequence cut off by the end of
    // the text stops here, which keeps text[i + k] below in range.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29
      // = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form, and F4
    // 90 80 80 to 0x110000, just past the last code point.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// Reports only the first bad field. An empty workingFolder passes, as empty text is valid UTF-8.
// Call this before AutostartEntryText, which does not check the encoding itself.
std::string AutostartEntryProblem(const AutostartEntry& entry) {
  const auto notText = [](const std::string& what, const std::string& path) {
    return what + " " + path + " is not UTF-8 text, which an autostart entry must be; give it a UTF-8 name "
           "(rename it, for example with convmv) and run this again";
  };
  if (!IsUtf8(entry.project)) return notText("the project's path", entry.project);
  if (!IsUtf8(entry.program)) return notText("Kelvaro's path", entry.program);
  if (!IsUtf8(entry.workingFolder)) return notText("the folder", entry.workingFolder);
  for (const std::string& option : entry.options) {
    if (!IsUtf8(option)) return notText("the option", option);
  }
  return {};
}

std::string QuoteExecArgument(std::string_view argument) {
  // The quotes are added even when nothing needs escaping, so an argument with spaces stays one
  // argument and an empty one is still passed as "". For example, 50% $x becomes "50%% \$x".
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string AutostartEntryText(const AutostartEntry& entry) {
  std::string exec = QuoteExecArgument(entry.program);
  for (const std::string& option : entry.options) exec += ' ' + QuoteExecArgument(option);
  // Keep this between the options and the project: what follows it is meant as a file name, even
  // if it begins with dashes.
  exec += ' ' + QuoteExecArgument("--");
  exec += ' ' + QuoteExecArgument(entry.project);

  // Exec is escaped twice, and in this order, because a reader undoes the string escapes first and
  // the quoting second. A $ in a path becomes \$ from QuoteExecArgument and \\$ in the file.
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kelvaro\n"
      "Comment=Starts Kelvaro with a show project at login\n"
      "Exec=" + EscapeString(exec) + "\n";
  // Path is a plain string and not a command line, so it gets the string escapes but no quotes and
  // no doubled %.
  if (!entry.workingFolder.empty()) text += "Path=" + EscapeString(entry.workingFolder) + "\n";
  text +=
      "Icon=kelvaro\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::filesystem::path AutostartFolder(const char* xdgConfigHome, const char* home) {
  // An empty or relative value counts as unset and falls through to HOME.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::filesystem::path(xdgConfigHome) / "autostart";
  }
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config" / "autostart";
  return {};
}

}  // namespace kelvaro::tools

namespace kelvaro::tools {

std::string WriteAutostartEntry(const std::filesystem::path& folder, const std::string& text) {
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folder, error);
  if (error) return folder.string() + ": " + error.message();
  const std::filesystem::path target = folder / AutostartFileName;
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // mkstemp replaces the six X's in place, so the string must be writable.
  std::string temporary = (folder / ".kelvaro.desktop.XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return target.string() + ": " + std::strerror(errno);
  // An autostart entry is read by the session, not secret: the usual mode.
  int failure = ::fchmod(fd, 0644) == 0 ? 0 : errno;
  // write may take only part of the text, so the loop goes on from `done`. An interrupted call
  // (EINTR) changes neither `done` nor `failure` and is simply repeated.
  for (std::size_t done = 0; failure == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // Without an error here, a write that takes nothing would repeat forever.
      failure = EIO;
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  // The data is flushed before the rename, so that a crash does not leave the new name on a file
  // whose contents never reached the disk.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // The descriptor is closed after a failure too, but the first error is the one kept for the
  // message.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  // After the rename the temporary name is gone, so only the failure path has something to unlink.
  if (failure == 0) return {};
  ::unlink(temporary.c_str());
  return target.string() + ": " + std::strerror(failure);
}

std::string RemoveAutostartEntry(const std::filesystem::path& folder) {
  std::error_code error;
  // remove sets no error when the file does not exist, which makes repeated removal succeed.
  std::filesystem::remove(folder / AutostartFileName, error);
  if (error) return (folder / AutostartFileName).string() + ": " + error.message();
  return {};
}

}  // namespace kelvaro::tools
