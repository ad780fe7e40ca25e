// SPDX-License-Identifier: GPL-3.0-or-later
// A list that follows the table through its observer, as the on-screen list does.
#pragma once

#include <string>
#include <vector>

#include "engine/mapping_table.h"

namespace kelvaro::test {

class ListMirror : public TableObserver {
 public:
  void LineAppended(const std::u16string& line) override { lines.push_back(line); }
  // at() throws for a position the mirror lacks, so a list out of step with the table fails the
  // test.
  void LineReplaced(int position, const std::u16string& line) override { lines.at(position) = line; }
  // Later lines move up by one, as the table's entries do; the position must exist.
  void LineRemoved(int position) override { lines.erase(lines.begin() + position); }
  void LinesCleared() override { lines.clear(); }
  std::vector<std::u16string> lines;
};

inline std::unique_ptr<Mapping> MakeMapping(int channel, std::u16string title = {},
                                            std::vector<std::pair<int, bool>> keys = {},
                                            std::u16string className = {}) {
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = channel;
  mapping->appName = std::move(title);
  mapping->appClass = std::move(className);
  for (const auto& [code, up] : keys) {
    mapping->keys.push_back({code, up});
  }
  return mapping;
}

}  // namespace kelvaro::test
