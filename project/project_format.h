// The .keys project format: version 3 written, versions 2 and 3 read.
//
// Version 3: five header words (3, 1, 130208, 0, 0), the record count N, N
// records (dmxChannel, appName, appClass, keyCount, keyCount key entries of a
// 32-bit code and a release byte), then channelCount. Version 2 records have
// no appClass and each is followed by its own channelCount. See
// docs/project-files.md for the byte layout.
#pragma once

#include <cstdint>
#include <string>

#include "engine/mapping_table.h"
#include "project/ansi_code_page.h"
#include "project/byte_io.h"
#include "project/project_result.h"

namespace kelvaro::project {

inline constexpr std::int32_t WrittenVersion = 3;
inline constexpr std::int32_t MaxChannelCount = 512;

// Where the number of received slots lives. The reception thread reads it once
// per frame without a lock, so Set is only ever given a value within 1..512,
// and each value is stored once.
class ChannelCountStore {
 public:
  virtual ~ChannelCountStore() = default;
  virtual std::int32_t Get() const = 0;
  virtual void Set(std::int32_t value) = 0;
};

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

// Reads a project from `source`, adding each record to `table` once it has been
// read completely, and sets `channelCount` from the file.
//
// The caller empties the table first. On any failure the table holds exactly
// the records read completely before it, and channelCount keeps its value (in
// version 2, the value of the last record read). A record with dmxChannel
// outside 0..511 or keyCount outside 0..20, or a record that would be the 25th
// in the table, stops the load with ProjectStatus::InvalidMapping; the text
// names the record, counted from 1 in file order, e.g.
// "Invalid mapping in project file. Record 3: key count 21 is not within 0 to 20."
ProjectResult ReadProject(ByteSource& source, MappingTable& table, ChannelCountStore& channelCount,
                          const ReadOptions& options = {});

// Writes `table` and `channelCount` as a version 3 project through a 4096-byte
// buffer and flushes it. Returns 0 or the errno of the first failure.
int WriteProject(ByteSink& sink, const MappingTable& table, std::int32_t channelCount);

}  // namespace kelvaro::project
