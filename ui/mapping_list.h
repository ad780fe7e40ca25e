// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's list of mappings: a line per mapping, kept as the table
// words it, one selected at a time. A line's colour and tip say what stands
// in its way: grey for a mapping whose channel lies beyond the channel count
// (it can never fire), red after a firing that typed nothing.
#pragma once

#include <QListWidget>

#include "engine/frame_trigger.h"
#include "engine/mapping_table.h"

namespace kelvaro::ui {

class InputSession;

class MappingList : public QListWidget, public TableObserver {
  Q_OBJECT
 public:
  // Lines for the mappings of `table` (whose observer it is to be), marked by
  // the channel count of the input `session` reads; both outlive it.
  MappingList(const MappingTable& table, const InputSession& session, QWidget* parent);

  // Every line's mark again (the channel count changed).
  void UpdateMarks();
  // A firing of the mapping at `position`: a red mark when it typed nothing.
  void MarkFiring(int position, FireOutcome outcome);
  // The line selected; -1 for none.
  int SelectedPosition() const;

  // TableObserver: the list mirrors the table.
  void LineAppended(const std::u16string& line) override;
  void LineReplaced(int position, const std::u16string& line) override;
  void LineRemoved(int position) override;
  void LinesCleared() override;

 signals:
  // A line came, went or was rewritten.
  void linesChanged();

 private:
  void UpdateMark(int position);

  const MappingTable& table_;
  const InputSession& session_;
};

}  // namespace kelvaro::ui
