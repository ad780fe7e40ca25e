// SPDX-License-Identifier: GPL-3.0-or-later
// File paths to and from UTF-8 and UTF-16. On Linux a path is its bytes
// (read as UTF-8 where text is needed); on Windows it is UTF-16, so names in
// any script survive the way through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvaro::common {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);
// For messages; malformed bytes become U+FFFD.
std::u16string PathToU16(const std::filesystem::path& path);

}  // namespace kelvaro::common

