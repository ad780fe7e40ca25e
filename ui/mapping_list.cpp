// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mapping_list.h"

#include <QColor>
#include <QTime>

#include "ui/input_session.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

// Mirrors the mapping table as list lines: each change call from the table edits the lines, then
// emits linesChanged. A line's index is also its mapping's index in the table, so the calls must
// arrive in the order of the table's changes. The text of a failed firing stays in the line's
// Qt::UserRole data, which lets UpdateMark work out the colour and tip afresh whenever the text,
// the outcome or the channel count changes.
QString Text(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

MappingList::MappingList(const MappingTable& table, const InputSession& session, QWidget* parent)
    : QListWidget(parent), table_(table), session_(session) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void MappingList::UpdateMark(int position) {
  QListWidgetItem* line = item(position);
  // item() gives null for a position outside the list; the second test keeps at() within the table
  // if the list is the longer of the two.
  if (!line || position >= table_.size()) return;
  const Mapping& record = table_.at(position);
  const std::int32_t channels = session_.input().Channels().load();
  const QString problem = line->data(Qt::UserRole).toString();
  // Channels count from 0: with 512 channels, 511 is in range and 512 turns grey. Grey comes
  // before red, but the stored problem stays, so red returns once the count covers the channel
  // again.
  if (record.dmxChannel >= channels) {
    line->setForeground(QColor(150, 150, 150));
    line->setToolTip(status::BeyondChannelCount(record.dmxChannel, channels));
  } else if (!problem.isEmpty()) {
    line->setForeground(QColor(200, 0, 0));
    line->setToolTip(problem);
  } else {
    // An empty variant removes the colour set earlier, so the line follows the palette again.
    line->setData(Qt::ForegroundRole, QVariant());
    line->setToolTip(QString());
  }
}

void MappingList::UpdateMarks() {
  for (int k = 0; k < count(); ++k) UpdateMark(k);
}

void MappingList::MarkFiring(int position, FireOutcome outcome) {
  QListWidgetItem* line = item(position);
  if (!line) return;
  // An empty string after a typed firing clears the problem left by an earlier one.
  line->setData(Qt::UserRole,
                outcome == FireOutcome::Typed ? QString() : status::LastFiringProblem(QTime::currentTime(), outcome));
  UpdateMark(position);
}

int MappingList::SelectedPosition() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.first());
}

void MappingList::LineAppended(const std::u16string& line) {
  addItem(Text(line));
  UpdateMark(count() - 1);
  emit linesChanged();
}

void MappingList::LineReplaced(int position, const std::u16string& line) {
  // A rewritten line loses its selection, as a line taken out and put back does.
  QListWidgetItem* rewritten = item(position);
  if (!rewritten) return;
  rewritten->setText(Text(line));
  rewritten->setSelected(false);
  UpdateMark(position);
  emit linesChanged();
}

void MappingList::LineRemoved(int position) {
  // takeItem() hands the line over to the caller, so it must be deleted here.
  delete takeItem(position);
  emit linesChanged();
}

void MappingList::LinesCleared() {
  clear();
  emit linesChanged();
}

}  // namespace kelvaro::ui
