// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QThread>
#include <cstdlib>
#include <string>

#include "ui/ids.h"

namespace kelvaro::test {

namespace {
// Empty until RunFolder() first needs it, and empty again after removal. Both functions use that
// as their test for whether a folder exists.
std::filesystem::path runFolder;
}  // namespace

// Creates the folder on the first call and returns the same path afterwards. mkdtemp writes the
// final name into `pattern`, which is why that string is stored.
std::filesystem::path RunFolder() {
  if (runFolder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvaro-ui-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();  // no temporary directory: nothing can run
    runFolder = pattern;
  }
  return runFolder;
}

void RemoveRunFolder() {
  if (runFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(runFolder, ignored);
  runFolder.clear();
}

// Polls through single-shot timers on the event loop, so boxes are answered only while events are
// being processed.
ModalScript::ModalScript() { QTimer::singleShot(5, this, &ModalScript::Poll); }

std::vector<QString> ModalScript::Texts() const {
  std::vector<QString> texts;
  for (const SeenBox& box : boxes_) texts.push_back(box.text);
  return texts;
}

void ModalScript::Poll() {
  // Re-armed first with a timer of its own: an answer may open a nested modal
  // loop, in which this poll must run again.
  QTimer::singleShot(5, this, &ModalScript::Poll);
  QWidget* modal = QApplication::activeModalWidget();
  // `handled_` marks the window being answered. A check or click may run events and bring the poll
  // back here, and without the mark the same box would be answered twice.
  if (!modal || modal == handled_ || !modal->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    handled_ = modal;
    boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->button(QMessageBox::Cancel) != nullptr});
    // The check is taken off the queue before it runs, so a nested poll can't run it again.
    if (!whileOpen_.empty()) {
      auto check = std::move(whileOpen_.front());
      whileOpen_.pop_front();
      check();
    }
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!boxAnswers_.empty()) {
      answer = boxAnswers_.front();
      boxAnswers_.pop_front();
    }
    // Clicking takes the same path as a user would. A box without the wanted button is ended with
    // that result code instead.
    if (QAbstractButton* button = box->button(answer)) {
      button->click();
    } else {
      box->done(answer);
    }
    handled_ = nullptr;
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    // With no action queued the dialog stays open, and later polls look at it again.
    if (dialogActions_.empty()) return;
    handled_ = modal;
    auto action = std::move(dialogActions_.front());
    dialogActions_.pop_front();
    action(dialog);
    handled_ = nullptr;
  }
}

// The condition is tested before the deadline, so it is evaluated at least once even with a limit
// of zero.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void Spin(std::chrono::milliseconds duration) {
  WaitFor([] { return false; }, duration);
}

// The simulated line is configured before the receiver and the window are built on it. The pause
// is set to zero so tests don't wait for it.
Rig::Rig(int devices, bool openFails, desktop::Desktop* output) {
  line->SetDeviceCount(devices);
  if (openFails) line->Fail(dmx::serial::SimulatedLine::Step::Open);
  receiver = std::make_unique<UsbDmxReceiver>(layer);
  receiver->settlePause = std::chrono::milliseconds(0);
  window = std::make_unique<ui::MainWindow>(*receiver, output ? *output : desktop);
  window->SetHelpOpener([this](const QString&) { ++documentsOpened; });
}

Rig::~Rig() {
  // The window goes first because it holds a reference to the receiver, which is then stopped and
  // given up to two seconds to finish.
  window.reset();
  receiver->Stop();
  receiver->WaitStopped(std::chrono::seconds(2));
}

void Rig::Start(const QString& commandLine) { StartWithBytes(QFile::encodeName(commandLine).toStdString()); }

void Rig::StartWithBytes(const std::string& commandLine) {
  window->SetCommandLine(commandLine);
  window->Initialise();
  window->show();
}

bool Rig::Frame(std::initializer_list<std::pair<int, int>> slotLevels) {
  // Slot 22 carries a fixed level so that no frame looks like its predecessor
  // shifted by one slot (the receiver would drop it).
  std::vector<std::uint8_t> levels(24, 0);
  levels[22] = 17;
  for (const auto& [slot, level] : slotLevels) {
    // Slots beyond the usual 24 lengthen the frame: slot 30 makes it 31 entries, with the new ones
    // at 0. Levels must lie in 0 to 255, since the cast keeps only the low byte.
    if (slot >= static_cast<int>(levels.size())) levels.resize(static_cast<std::size_t>(slot) + 1, 0);
    levels[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(level);
  }
  line->SendFrame(0, levels);
  // Idle: every packet taken and the receiver back in its wait, so the hand-off is done.
  if (!WaitFor([&] { return line->Idle(); }, std::chrono::seconds(3))) return false;
  // Counts only frames that were taken in time; a timeout returns before this.
  ++handled_;
  return true;
}

QString Pane0(ui::MainWindow& window) {
  auto* pane = window.findChild<QLabel*>(QStringLiteral("pane0"));
  return pane ? pane->text() : QString();
}

QString Pane1(ui::MainWindow& window) {
  auto* pane = window.findChild<QLabel*>(QStringLiteral("pane1"));
  return pane ? pane->text() : QString();
}

QStringList ListLines(ui::MainWindow& window) {
  QStringList lines;
  auto* list = ById<QListWidget>(&window, ids::MappingList);
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// `bar` is an offset from the first bar's id, so 0 is the first bar. The bar must exist, because
// the lookup result is used directly.
int BarLevel(ui::MainWindow& window, int bar) {
  return ById<QProgressBar>(&window, ids::FirstLevelBar + bar)->value();
}

}  // namespace kelvaro::test
