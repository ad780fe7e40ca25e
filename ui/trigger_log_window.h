// SPDX-License-Identifier: GPL-3.0-or-later
// "Trigger Log": the latest firings and signal lines, newest first, under a
// header with the health of the incoming signal. Non-modal, owned by the main
// window, which feeds it every new record.
#pragma once

#include <QDialog>

#include "dmx/dmx_input.h"
#include "engine/signal_watch.h"
#include "engine/trigger_log.h"

class QLabel;
class QTableWidget;
class QTimer;

namespace kelvaro::ui {

class TriggerLogWindow : public QDialog {
  Q_OBJECT
 public:
  enum Column {
    TimeColumn,
    ChannelColumn,
    TargetColumn,
    LevelColumn,
    RangeColumn,
    OutcomeColumn,
    KeysColumn,
    LatencyColumn
  };

  // Lists what `log` holds now; `log` must outlive the window, `input` the
  // window or the next SetInput.
  TriggerLogWindow(const TriggerLog& log, const DmxInput& input, QWidget* owner);
  // The header follows another input from now on (its counts start again).
  void SetInput(const DmxInput& input);

  // A record the log has just taken: a new first row (the oldest row goes
  // beyond the log's capacity).
  void Add(const TriggerRecord& record);
  // The header, from the input's counts; its timer calls it twice a second
  // while the window is shown.
  void UpdateHealth();

  QTableWidget* table() const { return table_; }
  QLabel* health() const { return health_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void InsertRow(int row, const TriggerRecord& record);

  const DmxInput* input_;
  int capacity_;
  RateMeter rate_;
  QLabel* health_ = nullptr;
  QTableWidget* table_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace kelvaro::ui
