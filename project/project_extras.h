// SPDX-License-Identifier: GPL-3.0-or-later
// Project-level settings a project file keeps besides the mapping table. They
// live in the file's extension block (docs/project-files.md), which is written
// only when a setting is present or a mapping has another level range or a
// settle time, so a plain table saves as it always has.
#pragma once

#include <optional>
#include <string>

namespace kelvaro::project {

inline constexpr std::size_t MaxInputName = 255;  // bytes of ProjectExtras::input

struct ProjectExtras {
  // The DMX input the project was set up with, as --input names it ("usb",
  // "ola:1", "demo"); up to 255 bytes of UTF-8. None: the file names no input
  // and the program's own choice stands.
  std::optional<std::string> input;

  bool empty() const { return !input; }
};

}  // namespace kelvaro::project
