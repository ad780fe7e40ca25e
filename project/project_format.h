// SPDX-License-Identifier: GPL-3.0-or-later
// The .keys project format: version 3 written, versions 2 and 3 read.
//
// Version 3: five header words (3, 1, 130208, 0, 0), the mapping count N, N
// mappings (dmxChannel, appName, appClass, keyCount, keyCount key entries of a
// 32-bit code and a release byte), then channelCount, then, when a mapping has
// another level range or a settle time or a project setting is present, the
// extension block (project/extension_block.h). Version 2 mappings have
// no appClass and each is followed by its own channelCount. See
// docs/project-files.md for the byte layout.
#pragma once

#include <cstdint>
#include <string>

#include "engine/mapping_table.h"
#include "project/ansi_code_page.h"
#include "project/byte_io.h"
#include "project/project_extras.h"
#include "project/project_result.h"

namespace kelvaro::project {

inline constexpr std::int32_t WrittenVersion = 3;
inline constexpr std::int32_t MaxChannelCount = 512;

// A stored channelCount below 1 or above 512 is read as 512.
constexpr std::int32_t ClampChannelCount(std::int32_t stored) {
  return stored < 1 || stored > MaxChannelCount ? MaxChannelCount : stored;
}

struct ReadOptions {
  // The code page for 8-bit strings; nullptr: the current locale's.
  const AnsiCodePage* codePage = nullptr;
  // The file's name in the text of a platform read error.
  std::u16string fileName;
};

// Reads a project from `source`, adding each mapping to `table` once it has been
// read completely. The result carries the file's channelCount, clamped.
//
// The caller empties the table first. On any failure the table holds exactly
// the mappings read completely before it, and the result's channelCount is the
// last one read: none in version 3 (it follows the mappings), the one of the
// last mapping read in version 2. A mapping with dmxChannel
// outside 0..511 or keyCount outside 0..20, or a mapping that would be the 25th
// in the table, stops the load with ProjectStatus::InvalidMapping; the text
// names the mapping, counted from 1 in file order, e.g.
// "Invalid mapping in project file. Record 3: key count 21 is not within 0 to 20."
// A damaged extension block, or one of a newer version, fails the load and
// empties the table (channelCount stays as read); the result's extras hold
// the settings of a valid block.
ProjectResult ReadProject(ByteSource& source, MappingTable& table, const ReadOptions& options = {});

// Writes `table`, `channelCount` and, when needed, the extension block as a
// version 3 project through a 4096-byte buffer and flushes it. Returns 0 or
// the errno of the first failure (EINVAL for an input name that is empty or
// longer than MaxInputName bytes).
int WriteProject(ByteSink& sink, const MappingTable& table, std::int32_t channelCount,
                 const ProjectExtras& extras = {});

}  // namespace kelvaro::project
