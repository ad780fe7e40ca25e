// Feeds arbitrary bytes to the project reader. Whatever the bytes, the table
// must end up holding at most 24 mappings, each one the table may hold, and
// the channel count must only ever be set within 1..512.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/mapping_table.h"
#include "project/project_format.h"

namespace {

using namespace kelvaro;

class CheckedChannelCount final : public project::ChannelCountStore {
 public:
  std::int32_t Get() const override { return value_; }
  void Set(std::int32_t value) override {
    if (value < 1 || value > project::MaxChannelCount) std::abort();
    value_ = value;
  }

 private:
  std::int32_t value_ = 24;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const project::AnsiCodePage codePage = project::AnsiCodePage::Windows1252();
  project::MemorySource source({data, size});
  MappingTable table;
  CheckedChannelCount channelCount;
  project::ReadOptions options;
  options.codePage = &codePage;
  const project::ProjectResult result = project::ReadProject(source, table, channelCount, options);

  if (table.GetCount() > MaxMappings) std::abort();
  for (int i = 0; i < table.GetCount(); ++i) {
    if (!IsValidMapping(table.GetAt(i))) std::abort();
  }
  if (result.ok() != result.text.empty()) std::abort();
  return 0;
}
