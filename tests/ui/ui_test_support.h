// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for driving the real widgets offscreen: a script that answers modal
// boxes and dialogs as they appear, and bounded waits that keep the event loop
// (and so the frame hand-off) running.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "dmx/usb_dmx_receiver.h"
#include "desktop/recording_desktop.h"
#include "dmx/serial/simulated_line.h"
#include "ui/main_window.h"

namespace kelvaro::test {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool hasCancel = false;
};

// Answers modal windows in the order they appear. A message box takes the next
// button answer (OK when none is queued); any other modal dialog takes the next
// dialog action, which must end it.
class ModalScript : public QObject {
 public:
  ModalScript();
  void AnswerBox(QMessageBox::StandardButton button) { boxAnswers_.push_back(button); }
  // Runs `action` on the next modal dialog that is not a message box.
  void OnDialog(std::function<void(QDialog*)> action) { dialogActions_.push_back(std::move(action)); }
  // Runs `check` while the next message box is open, before it is answered.
  void WhileBoxOpen(std::function<void()> check) { whileOpen_.push_back(std::move(check)); }
  const std::vector<SeenBox>& boxes() const { return boxes_; }
  std::vector<QString> Texts() const;
  // Forgets the boxes seen and the answers not used yet.
  void Clear() {
    boxes_.clear();
    boxAnswers_.clear();
  }

 private:
  void Poll();
  std::deque<QMessageBox::StandardButton> boxAnswers_;
  std::deque<std::function<void(QDialog*)>> dialogActions_;
  std::deque<std::function<void()>> whileOpen_;
  std::vector<SeenBox> boxes_;
  QWidget* handled_ = nullptr;
};

// Processes events until `done` holds or the limit passes; returns done().
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
void Spin(std::chrono::milliseconds duration);

// A main window over a simulated interface and a recording desktop (or the
// desktop given, which must outlive the rig).
struct Rig {
  explicit Rig(int devices = 1, bool openFails = false, desktop::Desktop* output = nullptr);
  ~Rig();
  // Runs the initialisation (boxes answered by `script`) and shows the window.
  void Start(const QString& commandLine = {});
  // The same with the command line's bytes as the program gets them.
  void StartWithBytes(const std::string& commandLine);
  // Sends a frame on the simulated line and waits until the window handled it.
  bool Frame(std::initializer_list<std::pair<int, int>> slotLevels);
  int handled() const { return handled_; }

  std::shared_ptr<dmx::serial::SimulatedLine> line = std::make_shared<dmx::serial::SimulatedLine>();
  dmx::serial::SimulatedLayer layer{line};
  std::unique_ptr<UsbDmxReceiver> receiver;
  desktop::RecordingDesktop desktop;
  ModalScript script;
  std::unique_ptr<ui::MainWindow> window;
  int documentsOpened = 0;

 private:
  int handled_ = 0;
};

// A folder of this run's own under the temporary directory, made at the first
// call; the test main removes it with everything in it when the run ends.
std::filesystem::path RunFolder();
void RemoveRunFolder();

QString Pane0(ui::MainWindow& window);
QString Pane1(ui::MainWindow& window);
QStringList ListLines(ui::MainWindow& window);
int BarLevel(ui::MainWindow& window, int bar);

// A mapping on `channel` that plays `keys`, for a window's table.
inline std::unique_ptr<Mapping> MappingOn(int channel, std::vector<KeyEvent> keys = {}) {
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = channel;
  mapping->keys = std::move(keys);
  return mapping;
}

template <class W>
W* ById(QWidget* root, int id) {
  return root->findChild<W*>(QString::number(id));
}

}  // namespace kelvaro::test
