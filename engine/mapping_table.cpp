// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mapping_table.h"

namespace kelvaro {

// Keeps each mapping beside its formatted line and reports line changes to the observer, if one is
// set, after the table itself has changed. Positions are not checked, so callers must pass
// existing ones.
void MappingTable::Add(std::unique_ptr<Mapping> mapping) {
  // With room for 24 entries up front, adding within that limit never moves entries.
  if (entries_.capacity() == 0) entries_.reserve(MaxMappings);
  ResetTrigger(*mapping);
  Entry entry{std::move(mapping), {}};
  entry.line = FormatLine(*entry.mapping);
  entries_.push_back(std::move(entry));
  if (observer_) observer_->LineAppended(entries_.back().line);
}

void MappingTable::UpdateLine(int i) {
  entries_[i].line = FormatLine(*entries_[i].mapping);
  if (observer_) observer_->LineReplaced(i, entries_[i].line);
}

void MappingTable::MarkLine(int i, bool fired) {
  std::u16string& line = entries_[i].line;
  // Both words have seven characters, so the rest of the line keeps its place.
  line.replace(0, line.size() < 7 ? line.size() : 7, fired ? u"CHANNEL" : u"Channel");
  if (observer_) observer_->LineReplaced(i, line);
}

void MappingTable::RemoveAt(int i) {
  entries_.erase(entries_.begin() + i);
  if (observer_) observer_->LineRemoved(i);
}

void MappingTable::RemoveAll() {
  if (entries_.empty()) return;
  entries_.clear();
  if (observer_) observer_->LinesCleared();
}

}  // namespace kelvaro
