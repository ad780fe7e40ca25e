// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the project reader. Whatever the bytes, the table
// must end up holding at most 24 mappings, each one the table may hold (its
// level range and settle time included), a channel count in the result must
// be within 1..512, and a load that failed in the extension block must leave
// no mapping behind.
//
// The block carries a checksum that random bytes almost never match, so each
// input is also read a second time with the checksum of its last block put
// right: that way the fuzzer reaches the fields behind it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/mapping_table.h"
#include "project/extension_block.h"
#include "project/project_format.h"

using namespace kelvaro;

namespace {

void ReadAndCheck(const std::uint8_t* data, std::size_t size) {
  static const project::AnsiCodePage codePage = project::AnsiCodePage::Windows1252();
  project::MemorySource source({data, size});
  MappingTable table;
  project::ReadOptions options;
  options.codePage = &codePage;
  const project::ProjectResult result = project::ReadProject(source, table, options);
  if (result.channelCount && (*result.channelCount < 1 || *result.channelCount > project::MaxChannelCount)) {
    std::abort();
  }

  if (table.size() > MaxMappings) std::abort();
  for (int i = 0; i < table.size(); ++i) {
    if (!IsValidMapping(table.at(i))) std::abort();
  }
  if (result.ok() != result.text.empty()) std::abort();
  const bool blockFailed =
      result.status == project::ProjectStatus::DamagedBlock || result.status == project::ProjectStatus::NewerBlock;
  if (blockFailed && table.size() != 0) std::abort();
  if (result.extras.input && (result.extras.input->empty() || result.extras.input->size() > project::MaxInputName)) {
    std::abort();
  }
}

// The offset of the last block magic, or size when there is none.
std::size_t LastMagic(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* begin = data;
  const std::uint8_t* end = data + size;
  const std::uint8_t* found = std::find_end(begin, end, std::begin(project::BlockMagic), std::end(project::BlockMagic));
  return static_cast<std::size_t>(found - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadAndCheck(data, size);

  const std::size_t at = LastMagic(data, size);
  if (at + 10 > size) return 0;
  std::uint32_t length = 0;
  for (int k = 0; k < 4; ++k) length |= static_cast<std::uint32_t>(data[at + 6 + k]) << (8 * k);
  if (length > size - at - 10 || size - at - 10 - length < 4) return 0;
  std::vector<std::uint8_t> repaired(data, data + size);
  const std::size_t crcAt = at + 10 + length;
  const std::uint32_t crc = project::Crc32({repaired.data() + at, 10 + length});
  for (int k = 0; k < 4; ++k) repaired[crcAt + k] = static_cast<std::uint8_t>(crc >> (8 * k));
  ReadAndCheck(repaired.data(), repaired.size());
  return 0;
}
