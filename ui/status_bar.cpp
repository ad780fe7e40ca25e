// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/status_bar.h"

#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <ctime>

#include "common/local_time.h"
#include "ui/dialog_units.h"
#include "ui/ids.h"

namespace kelvaro::ui {

StatusBar::StatusBar(QWidget* client) : QStatusBar(client) {
  Numbered(this, ids::StatusBar);
  setSizeGripEnabled(false);
  pane0_ = new QLabel(QStringLiteral("Interface"), this);
  pane1_ = new QLabel(QStringLiteral("Time"), this);
  pane0_->setObjectName(QStringLiteral("pane0"));
  pane1_->setObjectName(QStringLiteral("pane1"));
  for (QLabel* pane : {pane0_, pane1_}) pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  const int clientWidth = client->width();
  pane0_->setFixedWidth(clientWidth - 70);
  addWidget(pane0_);
  addWidget(pane1_, 1);
  const int barHeight = sizeHint().height();
  setGeometry(0, client->height() - barHeight, clientWidth, barHeight);
  // The colour of the tone fills the whole bar.
  setAutoFillBackground(true);
  clock_ = new QTimer(this);
  clock_->setObjectName(QString::number(ids::ClockTimer));
  connect(clock_, &QTimer::timeout, this, &StatusBar::ShowTime);
}

void StatusBar::ShowText(const QString& text) { pane0_->setText(text); }

void StatusBar::ShowTone(StatusTone tone, const QString& tip) {
  QColor colour(180, 180, 180);
  switch (tone) {
    case StatusTone::Stopped:
      colour = QColor(235, 120, 90);
      break;
    case StatusTone::SignalLost:
    case StatusTone::InputAbsent:
      colour = QColor(235, 200, 90);
      break;
    case StatusTone::Fine:
      break;
  }
  // The palette, not a style sheet: with a solid palette colour the bar is
  // opaque to the paint system, so the text changing on every frame repaints
  // the bar alone instead of the frame and the window behind it.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colour);
  setPalette(colours);
  setToolTip(tip);
}

void StatusBar::AddWarning(const QString& brief, const QString& text) {
  auto* pane = new QLabel(brief, this);
  pane->setToolTip(text);
  addPermanentWidget(pane);
}

void StatusBar::StartClock() { clock_->start(1000); }

void StatusBar::ShowTime() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = common::ToLocalTime(now).fields;
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  pane1_->setText(QString::fromLatin1(text));
}

}  // namespace kelvaro::ui
