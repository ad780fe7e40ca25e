// SPDX-License-Identifier: GPL-3.0-or-later
// The extension block that may follow channelCount in a version 3 project:
// level ranges and settle times per mapping and project-level settings, in
// tagged fields so later ones can be added without a new format version.
// Readers that know nothing of it stop at channelCount, as the format allows.
//
//   "KVXT"  block version (u16, 1)  length L (u32)  L bytes of fields  CRC-32 (u32)
//
// The CRC-32 (the zlib one) covers everything from the magic to the last
// field byte. A field is a tag (u16), a size (u32) and that many bytes;
// docs/project-files.md lists the tags.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/mapping_table.h"
#include "project/byte_io.h"
#include "project/project_extras.h"
#include "project/project_result.h"

namespace kelvaro::project {

inline constexpr std::uint8_t BlockMagic[4] = {'K', 'V', 'X', 'T'};
inline constexpr std::uint16_t BlockVersion = 1;

// Field tags of the block.
inline constexpr std::uint16_t InputTag = 1;     // UTF-8 text: ProjectExtras::input
inline constexpr std::uint16_t MappingsTag = 2;  // u32 count, then one entry per mapping
// Tags inside a mapping entry (u8 tag, u8 size, value).
inline constexpr std::uint8_t RangeTag = 1;   // from (u8), to (u8)
inline constexpr std::uint8_t SettleTag = 2;  // milliseconds (u16)

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// True when the table or the settings need a block: some mapping has another
// range or a settle time, or a setting is present.
bool NeedsBlock(const MappingTable& table, const ProjectExtras& extras);

// The whole block, magic to checksum. An input name longer than MaxInputName
// is not written (the caller checks it first).
std::vector<std::uint8_t> EncodeBlock(const MappingTable& table, const ProjectExtras& extras);

// Reads what follows channelCount. No magic there (or too few bytes for one):
// nothing changes and the bytes are ignored. A valid block sets the ranges and
// settle times of the table's mappings (in table order) and fills `extras`.
// A damaged block or one of a newer version gives a DamagedBlock or NewerBlock
// failure naming `fileName`; the table and `extras` are left as they were.
ProjectResult ReadBlock(BufferedReader& in, MappingTable& table, ProjectExtras& extras,
                        std::u16string_view fileName);

}  // namespace kelvaro::project
