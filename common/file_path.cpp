// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/file_path.h"

#include "common/text_utf.h"

namespace kelvaro::common {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  // Each UTF-16 unit goes unchanged into a wchar_t, 16 bits wide on Windows, so surrogate pairs
  // survive the copy.
  const std::u16string wide = Utf8ToU16(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return U16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
  // Nothing is decoded here, so a name with malformed UTF-8 comes back byte for byte and
  // PathFromUtf8 rebuilds the same path.
  return path.native();
#endif
}

std::u16string PathToU16(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return std::u16string(wide.begin(), wide.end());
#else
  return Utf8ToU16(path.native());
#endif
}

}  // namespace kelvaro::common
