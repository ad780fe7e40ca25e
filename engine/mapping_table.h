// SPDX-License-Identifier: GPL-3.0-or-later
// The table of mappings: the one store and the one count of mappings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/mapping.h"

namespace kelvaro {

// The on-screen list mirrors the table line for line through this interface.
class TableObserver {
 public:
  virtual ~TableObserver() = default;
  virtual void LineAppended(const std::u16string& line) = 0;
  virtual void LineReplaced(int position, const std::u16string& line) = 0;
  virtual void LineRemoved(int position) = 0;
  virtual void LinesCleared() = 0;
};

class MappingTable {
 public:
  MappingTable() = default;
  MappingTable(const MappingTable&) = delete;
  MappingTable& operator=(const MappingTable&) = delete;

  // The observer is not owned; pass nullptr to detach.
  void SetObserver(TableObserver* observer) { observer_ = observer; }

  int size() const { return static_cast<int>(entries_.size()); }
  Mapping& at(int i) { return *entries_[i].mapping; }
  const Mapping& at(int i) const { return *entries_[i].mapping; }
  const std::u16string& GetLine(int i) const { return entries_[i].line; }

  // Callers guarantee fewer than MaxMappings entries and a valid mapping. The
  // mapping's trigger state starts afresh (ResetTrigger).
  void Add(std::unique_ptr<Mapping> mapping);
  // Rebuilds line i from its mapping, always in the "Channel" form.
  void UpdateLine(int i);
  // Rewrites the first seven characters of line i: "CHANNEL" or "Channel".
  void MarkLine(int i, bool fired);
  void RemoveAt(int i);
  void RemoveAll();

 private:
  struct Entry {
    std::unique_ptr<Mapping> mapping;
    std::u16string line;
  };
  std::vector<Entry> entries_;
  TableObserver* observer_ = nullptr;
};

}  // namespace kelvaro
