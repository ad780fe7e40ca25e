// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 <-> UTF-16 conversion; malformed input becomes U+FFFD, nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro::common {

std::string U16ToUtf8(std::u16string_view text);
std::u16string Utf8ToU16(std::string_view text);

}  // namespace kelvaro::common
