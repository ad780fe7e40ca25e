// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status bar: pane 0 says what the input does, pane 1 is
// the clock, and a pane per start-up warning of the desktop's. Its colour and
// tip show the input session's tone (reception stopped, signal lost, fine).
#pragma once

#include <QStatusBar>
#include <QString>

#include "ui/input_session.h"

class QLabel;
class QTimer;

namespace kelvaro::ui {

class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  // Along the bottom of `client`, as wide as it: pane 0 is 70 pixels short
  // of that width, pane 1 takes the rest.
  explicit StatusBar(QWidget* client);

  // Pane 0's text.
  void ShowText(const QString& text);
  // The colour of the tone and its tip.
  void ShowTone(StatusTone tone, const QString& tip);
  // A pane that says `brief`, with the whole text as its tip.
  void AddWarning(const QString& brief, const QString& text);
  // Pane 1 shows the local time from the next second on, every second.
  void StartClock();
  // Pane 1 says the time now.
  void ShowTime();

 private:
  QLabel* pane0_ = nullptr;
  QLabel* pane1_ = nullptr;
  QTimer* clock_ = nullptr;
};

}  // namespace kelvaro::ui
