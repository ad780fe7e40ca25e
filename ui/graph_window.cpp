// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/graph_window.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog_units.h"
#include "ui/ids.h"

namespace kelvaro::ui {

// The client area of the graph window: the drawing happens here.
class GraphCanvas : public QWidget {
 public:
  explicit GraphCanvas(GraphWindow* graph) : QWidget(graph), graph_(graph) {
    // Without tracking, move events would come only while a button is held, and the readout would
    // not follow the mouse.
    setMouseTracking(true);
    // Qt clears the background before each paint, so DrawOutput has no old trace to erase.
    setAutoFillBackground(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    graph_->DrawOutput(&painter);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    graph_->OnMouseMove(at.x(), at.y());
    QWidget::mouseMoveEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    graph_->OnResized();
  }

 private:
  GraphWindow* graph_;
};

GraphWindow::GraphWindow(const DmxLevels& levelSource, QWidget* owner) : QDialog(owner), levelSource_(levelSource) {
  setObjectName(QString::number(ids::GraphDialog));
  setFont(DialogFont());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  // Dialog units are derived from the font, so setFont has to come before this.
  const DialogUnits du(font());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menu_ = Numbered(new QMenuBar(this), ids::GraphMenu);
  layout->setMenuBar(menu_);
  auto add = [&](QMenu* popup, int id, const char* text, void (GraphWindow::*handler)()) {
    QAction* action = Numbered(popup->addAction(QString::fromUtf8(text)), id);
    connect(action, &QAction::triggered, this, handler);
  };
  QMenu* graphMenu = menu_->addMenu(QStringLiteral("Graph"));
  add(graphMenu, ids::CmdGraphStop, "STOP", &GraphWindow::OnStop);
  add(graphMenu, ids::CmdGraphExit, "Exit", &GraphWindow::reject);
  QMenu* special = menu_->addMenu(QStringLiteral("Special"));
  add(special, ids::CmdGraphX1, "x1", &GraphWindow::OnX1);
  add(special, ids::CmdGraphX2, "x2", &GraphWindow::OnX2);
  add(special, ids::CmdGraphX4, "x4", &GraphWindow::OnX4);
  add(special, ids::CmdGraphZoomIn, "Zoom In", &GraphWindow::OnZoomIn);
  add(special, ids::CmdGraphZoomOut, "Zoom Out", &GraphWindow::OnZoomOut);

  canvas_ = new GraphCanvas(this);
  layout->addWidget(canvas_, 1);
  // The hidden buttons carry Enter (OK) and Escape (Cancel).
  auto* close = Numbered(new QPushButton(QStringLiteral("Close"), canvas_), ids::Ok);
  close->setGeometry(du.Rect(117, 7, 50, 14));
  close->setDefault(true);
  close->hide();
  auto* cancel = Numbered(new QPushButton(QStringLiteral("Cancel"), canvas_), ids::Cancel);
  cancel->setGeometry(du.Rect(117, 26, 50, 14));
  cancel->hide();
  connect(close, &QPushButton::clicked, this, &GraphWindow::accept);
  connect(cancel, &QPushButton::clicked, this, &GraphWindow::reject);
  statusLine = Numbered(new QLabel(QStringLiteral("Output min=0, max=0; Graph min=0, max=0 "), canvas_),
                        ids::GraphStatusLine);
  statusLine->setGeometry(du.Rect(0, 0, 589, 9));
  statusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // Initialisation: pens, drawing rectangle, the timer, a first (unseen) redraw.
  gridPen = QPen(QColor(180, 200, 220), 1, Qt::SolidLine);
  tracePen = QPen(QColor(0, 0, 0), 1, Qt::SolidLine);
  resize(du.Size(174, 102));
  if (owner) {
    const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
    move(origin + QPoint(du.X(-100), du.Y(-120)));
  }
  // The canvas exists by now, so the drawing rectangle can be set without waiting for a resize
  // event. The window is still hidden, so no painting follows.
  OnResized();
  timer_ = new QTimer(this);
  timer_->setObjectName(QString::number(ids::GraphTimer));
  connect(timer_, &QTimer::timeout, this, &GraphWindow::Tick);
  timer_->start(30);
}

QWidget* GraphWindow::canvas() const { return canvas_; }

void GraphWindow::StartOutputMode() {
  // The mode is set before the redraw below, because DrawOutput does nothing in any other mode.
  // The width is one step of scale pixels per slot plus 12: 524 at x1, 1036 at x2, 2060 at x4.
  mode = OutputMode;
  setWindowTitle(QStringLiteral("DMX512 Output"));
  ConvertSamples(levelSource_, samples);
  timer_->start(30);
  ResizeOuter(scale * 512 + 12, 140);
  RequestRedraw();
}

void GraphWindow::ResizeOuter(int width, int height) {
  // Remembered even while hidden, so that showEvent can ask again once the frame can be measured.
  // With a frame taking 8 by 30 pixels, an outer 524 by 140 leaves 516 by 110 for the inside.
  wantedOuter_ = QSize(width, height);
  // The frame the window manager draws counts; before it is known it counts as nothing.
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  resize(std::max(width - frame.width(), 1), std::max(height - frame.height(), 1));
  raise();
}

void GraphWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once shown, the window manager's frame is known: take it into the outer size.
  QTimer::singleShot(50, this, [this] {
    // The size is invalid until ResizeOuter or HideKeepingSize has set one; the window then keeps
    // the size it was built with.
    if (wantedOuter_.isValid()) ResizeOuter(wantedOuter_.width(), wantedOuter_.height());
  });
}

void GraphWindow::keyPressEvent(QKeyEvent* event) {
  // The Close button that carries Enter is hidden, so Enter is taken here.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void GraphWindow::RequestRedraw() {
  if (!isVisible()) return;  // a hidden window is not painted
  // repaint, not update: the paint must be over when this returns, because Tick reads the new
  // extremes straight afterwards.
  canvas_->repaint(QRect(drawRect.left, drawRect.top, drawRect.right - drawRect.left,
                         drawRect.bottom - drawRect.top));
}

void GraphWindow::OnResized() {
  // The top 15 pixels are kept out of the drawing for the status line.
  drawRect = {0, 15, canvas_->width(), canvas_->height()};
  RequestRedraw();
}

void GraphWindow::DrawOutput(QPainter* painter) {
  if (mode != OutputMode) return;
  ConvertSamples(levelSource_, samples);
  if (painter) {
    painter->setPen(gridPen);
    for (const int x : GridLines(drawRect)) painter->drawLine(x, drawRect.bottom, x, drawRect.top);
    painter->setPen(tracePen);
    const auto points = TracePoints(drawRect, samples, scale, zoom);
    // 513 points make 512 segments; the first rises from the bottom line to slot 1's level.
    for (std::size_t i = 1; i < points.size(); ++i) {
      painter->drawLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    }
  }
  FrameExtremes(samples, frameMin, frameMax);
  mouseReadout = MouseReadout(mouseHeight, drawRect.bottom - drawRect.top, zoom);
}

void GraphWindow::Tick() {
  if (mode == OutputMode) {
    RequestRedraw();
  } else {
    DrawOutput(nullptr);
  }
  // The run's extremes start at 1000 and 0, so the first drawn frame replaces both unless it holds
  // no level above 0, which leaves the maximum at 0.
  if (runMin > frameMin) runMin = frameMin;
  if (runMax < frameMax) runMax = frameMax;
  std::string text;
  if (mode == OutputMode) {
    if (mouseChannel < 0) mouseChannel = 0;
    text = OutputStatus(frameMin, runMin, frameMax, runMax, mouseReadout, mouseChannel);
  } else {
    text = PausedStatus(frameMin, runMin, frameMax, runMax, mouseReadout);
  }
  statusLine->setText(QString::fromLatin1(text.c_str()));
}

void GraphWindow::OnMouseMove(int x, int y) {
  // Height above the bottom edge: with bottom 140, y = 90 gives 50. The percentage is worked out
  // from it in the next DrawOutput, so the status line follows with the tick.
  mouseHeight = static_cast<float>(drawRect.bottom - y);
  mouseChannel = MouseChannel(x, scale);
}

void GraphWindow::OnStop() {
  if (mode == PausedMode) {
    mode = savedMode;
  } else {
    // The mode is saved rather than assumed, so a second press returns to whichever mode was
    // stopped.
    savedMode = mode;
    mode = PausedMode;
  }
}

void GraphWindow::OnX1() {
  scale = 1;
  // While paused only the scale changes; the window keeps its size.
  if (mode == OutputMode) ResizeOuter(524, 140);
}

void GraphWindow::OnX2() {
  scale = 2;
  if (mode == OutputMode) ResizeOuter(1036, 140);
}

void GraphWindow::OnX4() {
  scale = 4;
  if (mode == OutputMode) ResizeOuter(2060, 180);
}

void GraphWindow::HideKeepingSize() {
  // A size set by hand stays for the next showing.
  if (isVisible()) wantedOuter_ = frameGeometry().size();
  hide();
}

// QDialog::accept is not called, so its accepted and finished signals are not sent; owners listen
// to hidden() instead. A slot called directly by hidden() still sees the previous result code.
void GraphWindow::accept() {
  HideKeepingSize();
  emit hidden();
  setResult(QDialog::Accepted);
}

void GraphWindow::reject() {
  HideKeepingSize();
  emit hidden();
  setResult(QDialog::Rejected);
}

}  // namespace kelvaro::ui
