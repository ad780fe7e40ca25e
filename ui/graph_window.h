// SPDX-License-Identifier: GPL-3.0-or-later
// "DMX512 Output": the levels of all 512 slots as a live trace over a grid,
// redrawn every 30 ms from the main window's copy of the last frame.
#pragma once

#include <QDialog>
#include <QPen>

#include "dmx/dmx_levels.h"
#include "ui/graph_math.h"

class QLabel;
class QMenuBar;
class QPainter;
class QTimer;

namespace kelvaro::ui {

class GraphCanvas;

class GraphWindow : public QDialog {
  Q_OBJECT
 public:
  // Created hidden, owned by the main window. It draws `levelSource`, which
  // must outlive it.
  GraphWindow(const DmxLevels& levelSource, QWidget* owner);

  void StartOutputMode();
  // One redraw: samples, grid, trace, frame extremes and the mouse readout.
  // With no painter (the paused tick) it only checks the mode.
  void DrawOutput(QPainter* painter);
  // The 30 ms tick.
  void Tick();
  // The mouse at client position (x, y) of the drawing area.
  void OnMouseMove(int x, int y);
  void OnResized();

  void OnStop();
  void OnX1();
  void OnX2();
  void OnX4();
  void OnZoomIn() { zoom = zoom * 2.0f; }
  void OnZoomOut() { zoom = zoom * 0.5f; }
  void accept() override;  // OK: hides
  void reject() override;  // Cancel, Escape, close box, Exit: hides

  // The outer size (frame, title and menu bar included) the window asks for.
  QSize WantedOuterSize() const { return wantedOuter_; }
  QWidget* canvas() const;
  // The levels it draws.
  const DmxLevels& levelSource() const { return levelSource_; }

 signals:
  // Its own Close or Cancel (or Escape, Enter, the close box) hid it.
  void hidden();

 public:

  Samples samples{};
  GraphRect drawRect;
  std::uint8_t mode = 0;
  std::uint8_t savedMode = 0;
  std::int8_t scale = 1;
  float runMin = 1000.0f;
  float runMax = 0.0f;
  float frameMin = 1000.0f;
  float frameMax = 0.0f;
  float mouseHeight = 0.0f;
  float mouseReadout = 0.0f;
  std::int32_t mouseChannel = 0;
  QPen gridPen;
  QPen tracePen;
  float zoom = 1.0f;
  QLabel* statusLine = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ResizeOuter(int width, int height);
  void HideKeepingSize();
  void RequestRedraw();

  const DmxLevels& levelSource_;
  GraphCanvas* canvas_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QTimer* timer_ = nullptr;
  QSize wantedOuter_;
};

}  // namespace kelvaro::ui
