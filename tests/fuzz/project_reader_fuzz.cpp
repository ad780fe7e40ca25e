// Feeds arbitrary bytes to the project reader. Whatever the bytes, the table
// must end up holding at most 24 mappings, each one the table may hold, and
// a channel count in the result must be within 1..512.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/mapping_table.h"
#include "project/project_format.h"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const project::AnsiCodePage codePage = project::AnsiCodePage::Windows1252();
  project::MemorySource source({data, size});
  MappingTable table;
  project::ReadOptions options;
  options.codePage = &codePage;
  const project::ProjectResult result = project::ReadProject(source, table, options);
  if (result.channelCount && (*result.channelCount < 1 || *result.channelCount > project::MaxChannelCount)) {
    std::abort();
  }

  if (table.GetCount() > MaxMappings) std::abort();
  for (int i = 0; i < table.GetCount(); ++i) {
    if (!IsValidMapping(table.GetAt(i))) std::abort();
  }
  if (result.ok() != result.text.empty()) std::abort();
  return 0;
}
