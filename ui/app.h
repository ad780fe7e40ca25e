// SPDX-License-Identifier: GPL-3.0-or-later
// The application: starts the user interface, runs the main window modally
// and ends when it closes. F1 anywhere in the program opens the help page.
#pragma once

#include <QApplication>
#include <QPointer>
#include <string>

#include "dmx/dmx_input.h"
#include "desktop/desktop.h"
#include "ui/input_maker.h"

namespace kelvaro::ui {

class MainWindow;
class SingleCopy;

// Sends "Virtual Key Codes" to the main window for every F1 key-down in any
// window of the program, and swallows the key.
class F1Filter : public QObject {
 public:
  explicit F1Filter(QObject* parent = nullptr) : QObject(parent) {}
  QPointer<MainWindow> mainWindow;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class App {
 public:
  explicit App(QApplication& app);
  ~App();
  // Creates the main window with its input and the command line, runs it
  // modally, destroys it (its input is stopped and freed once its thread ends).
  // `copies` (may be null) holds this copy's claim of its input: the window's
  // input switches follow it, and projects handed over by a second start open
  // in the window.
  int Run(std::unique_ptr<DmxInput> input, InputMaker maker, desktop::Desktop& desktop,
          const std::string& commandLine, SingleCopy* copies = nullptr);

  // A start-up warning of the desktop's, shown by the main window without
  // stopping anything (MainWindow::ShowDesktopWarning); empty text: none.
  struct StartWarning {
    QString text, brief;
    std::string code;
  } startWarning;

 private:
  QApplication& app_;
  F1Filter* f1_;
};

}  // namespace kelvaro::ui
