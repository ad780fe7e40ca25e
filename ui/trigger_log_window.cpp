// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trigger_log_window.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog_units.h"
#include "ui/ids.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

// Shows logged trigger records in a table, with a line on the incoming signal's health above it.
// The constructor copies the log's present records into rows, and from then on Add puts each new
// record on top and trims the bottom; both go through InsertRow, which builds the cells. The
// health line takes a separate path: UpdateHealth reads counts from the current input, turns them
// into a rate through the meter and writes the label. A timer drives it, started by showEvent and
// stopped by hideEvent, so a hidden window still gains rows but leaves its header alone.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(alignment);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

QString ClockText(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // The conversion yields local time, so the column shows the user's wall clock to the
  // millisecond.
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss.zzz"));
}

}  // namespace

TriggerLogWindow::TriggerLogWindow(const TriggerLog& log, const DmxInput& input, QWidget* owner)
    : QDialog(owner), input_(&input), capacity_(static_cast<int>(TriggerLog::DefaultCapacity)) {
  setObjectName(QString::number(ids::TriggerLogDialog));
  setWindowTitle(QStringLiteral("Trigger Log"));
  // Replaces the flags a dialog gets by default, so that the window can be minimised and maximised
  // while the owner stays its parent.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  setFont(DialogFont());

  auto* layout = new QVBoxLayout(this);
  health_ = Numbered(new QLabel(this), ids::TriggerLogHealth);
  health_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  health_->setMargin(4);
  layout->addWidget(health_);

  // The column count comes from the last enumerator, here 7 + 1 = 8. A column added after
  // LatencyColumn would need this expression and the label list changed together.
  table_ = Numbered(new QTableWidget(0, LatencyColumn + 1, this), ids::TriggerLogTable);
  table_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Channel"), QStringLiteral("Target"),
                                     QStringLiteral("Level"), QStringLiteral("Range"), QStringLiteral("Outcome"), QStringLiteral("Keys"),
                                     QStringLiteral("Latency (ms)")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  // The target takes the room the others leave.
  for (int column : {TimeColumn, ChannelColumn, LevelColumn, RangeColumn, OutcomeColumn, KeysColumn, LatencyColumn}) {
    table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  table_->horizontalHeader()->setSectionResizeMode(TargetColumn, QHeaderView::Stretch);
  // Uses the font set above, so setFont has to come first. A font 16 pixels high gives rows of 22.
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  layout->addWidget(table_);

  const auto& recent = log.NewestFirst();
  table_->setRowCount(0);
  int row = 0;
  // Records arrive newest first and the row number counts up, so the newest lands in row 0, the
  // order Add keeps up later.
  for (const TriggerRecord& record : recent) InsertRow(row++, record);

  timer_ = new QTimer(this);
  timer_->setObjectName(QString::number(ids::HealthTimer));
  connect(timer_, &QTimer::timeout, this, &TriggerLogWindow::UpdateHealth);
  resize(860, 420);
  UpdateHealth();
}

void TriggerLogWindow::Add(const TriggerRecord& record) {
  // Inserting comes before trimming: a full table briefly holds capacity_ + 1 rows, then loses its
  // last, the oldest.
  InsertRow(0, record);
  while (table_->rowCount() > capacity_) table_->removeRow(table_->rowCount() - 1);
}

void TriggerLogWindow::InsertRow(int row, const TriggerRecord& record) {
  table_->insertRow(row);
  table_->setItem(row, TimeColumn, Cell(ClockText(record.time)));
  // A record other than a firing has its wording in one cell that spans Channel to Latency, 7 - 1
  // + 1 = 7 columns. The time keeps its own cell.
  if (record.event != TriggerEvent::Fire) {
    table_->setItem(row, ChannelColumn, Cell(status::SignalWords(record)));
    table_->setSpan(row, ChannelColumn, 1, LatencyColumn - ChannelColumn + 1);
    return;
  }
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  table_->setItem(row, ChannelColumn, Cell(QString::number(record.channel), right));
  table_->setItem(row, TargetColumn, Cell(status::TargetWords(record.title, record.className)));
  table_->setItem(row, LevelColumn, Cell(QString::number(record.level), right));
  table_->setItem(row, RangeColumn,
                  Cell(QStringLiteral("%1-%2").arg(record.levelFrom).arg(record.levelTo), right));
  table_->setItem(row, OutcomeColumn, Cell(status::OutcomeWords(record.outcome)));
  table_->setItem(row, KeysColumn, Cell(QString::number(record.keys), right));
  // Latency is optional: 1.5 shows as "1.50", a missing value as a dash, which keeps it distinct
  // from a measured zero.
  table_->setItem(row, LatencyColumn,
                  Cell(record.latencyMs ? QString::number(*record.latencyMs, 'f', 2) : QStringLiteral("-"), right));
}

void TriggerLogWindow::SetInput(const DmxInput& input) {
  input_ = &input;
  // The old meter was fed the previous input's frame count, which says nothing about the new one's
  // rate.
  rate_ = RateMeter();
  if (isVisible()) UpdateHealth();
}

void TriggerLogWindow::UpdateHealth() {
  const auto now = std::chrono::steady_clock::now();
  const SignalCounts counts = input_->Counts();
  const double fps = rate_.Update(now, counts.frames);
  std::optional<std::chrono::milliseconds> since;
  // Without a frame there is no arrival to measure from, so the age stays empty instead of being
  // computed. A last frame 1.25 s ago gives 1250 ms.
  if (counts.frames > 0) {
    since = std::chrono::duration_cast<std::chrono::milliseconds>(now - input_->LastArrival());
  }
  health_->setText(status::SignalHealth(input_->Source(), fps, counts, since));
}

void TriggerLogWindow::showEvent(QShowEvent* event) {
  // Refreshes at once, as the timer's first tick comes only after half a second.
  UpdateHealth();
  timer_->start(500);
  QDialog::showEvent(event);
}

void TriggerLogWindow::hideEvent(QHideEvent* event) {
  timer_->stop();
  QDialog::hideEvent(event);
}

}  // namespace kelvaro::ui
