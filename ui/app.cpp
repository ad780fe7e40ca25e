// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app.h"

#include <QKeyEvent>

#include "ui/main_window.h"
#include "ui/single_copy.h"

namespace kelvaro::ui {

bool F1Filter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    if (mainWindow) mainWindow->OnVirtualKeyCodes();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

App::App(QApplication& app) : app_(app), f1_(new F1Filter(&app)) {
  app_.installEventFilter(f1_);
}

App::~App() { app_.removeEventFilter(f1_); }

int App::Run(std::unique_ptr<DmxInput> input, InputMaker maker, desktop::Desktop& desktop,
             const std::string& commandLine, SingleCopy* copies) {
  auto window = std::make_unique<MainWindow>(std::move(input), std::move(maker), desktop);
  f1_->mainWindow = window.get();
  window->SetCommandLine(commandLine);
  std::unique_ptr<HandOverQueue> handOvers;
  if (copies != nullptr) {
    window->session().SetClaims(copies);
    MainWindow* target = window.get();
    handOvers = std::make_unique<HandOverQueue>(
        target, [target](const std::filesystem::path& project) { target->OpenHandedOver(project); });
    QObject::connect(copies, &SingleCopy::handedOver, handOvers.get(), &HandOverQueue::Take);
  }
  if (!startWarning.text.isEmpty()) {
    window->ShowDesktopWarning(startWarning.text, startWarning.brief, startWarning.code);
  }
  window->exec();
  // Held keys go up as soon as the window has closed, before anything that
  // could take time on the way out (the trigger log's last write).
  desktop.ReleaseHeldKeys();
  handOvers.reset();
  window.reset();  // frees the graph window with it
  return 0;
}

}  // namespace kelvaro::ui
