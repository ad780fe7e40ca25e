// SPDX-License-Identifier: GPL-3.0-or-later
// "Pick Window": the open top-level windows the desktop lists, by title and
// class (app id on Wayland); the one chosen fills Add Keys' two fields.
#pragma once

#include <QDialog>
#include <optional>
#include <vector>

#include "desktop/desktop.h"

class QTreeWidget;

namespace kelvaro::ui {

class WindowPickerDialog : public QDialog {
  Q_OBJECT
 public:
  // Lists the windows that are not Kelvaro's own and have a title or class.
  WindowPickerDialog(std::vector<desktop::WindowInfo> windows, QWidget* parent);

  // The windows shown, in list order.
  const std::vector<desktop::WindowInfo>& shown() const { return shown_; }
  // The window chosen (OK or a double click); none before.
  const std::optional<desktop::WindowInfo>& chosen() const { return chosen_; }

  void accept() override;

 private:
  std::vector<desktop::WindowInfo> shown_;
  std::optional<desktop::WindowInfo> chosen_;
  QTreeWidget* list_;
};

}  // namespace kelvaro::ui
