// File paths to and from UTF-8 and UTF-16. On Linux a path is its bytes
// (read as UTF-8 where text is needed); on Windows it is UTF-16, so names in
// any script survive the way through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvaro::common {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);
// For messages; malformed bytes become U+FFFD.
std::u16string PathToU16(const std::filesystem::path& path);

}  // namespace kelvaro::common

namespace kelvaro::common {

// Puts `from` in the place of `to` in one step (a reader sees either the old
// or the new file), replacing `to` when it exists. The error is set on failure.
void ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

}  // namespace kelvaro::common
