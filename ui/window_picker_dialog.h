// SPDX-License-Identifier: GPL-3.0-or-later
// "Pick Window": the open top-level windows the desktop lists, by title and
// class (app id on Wayland); the one chosen fills Add Keys' class field, and
// its title field only when asked (titles change while a program runs: a
// saved document, a slide show started, a clip playing).
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

class QCheckBox;
class QLabel;
class QTreeWidget;

namespace kelvaro::ui {

// What a picked window puts into the title and class fields.
struct PickedTarget {
  std::u16string title;
  std::u16string className;
};

// The fields for `window`: its class, and its title too when `alsoTitle`. A
// window without a class gives its title whatever `alsoTitle` says: it is
// the one name a lookup can find it by, and two empty fields would send the
// keys to whatever window has the focus.
PickedTarget TargetFor(const desktop::WindowInfo& window, bool alsoTitle);

class WindowPickerDialog : public QDialog {
  Q_OBJECT
 public:
  // Lists the windows that are not Kelvaro's own and have a title or class.
  WindowPickerDialog(std::vector<desktop::WindowInfo> windows, QWidget* parent);

  // The windows shown, in list order.
  const std::vector<desktop::WindowInfo>& shown() const { return shown_; }
  // The window chosen (OK or a double click); none before.
  const std::optional<desktop::WindowInfo>& chosen() const { return chosen_; }
  // The fields the chosen window fills, as the check box says; none before.
  std::optional<PickedTarget> target() const;

  void accept() override;

 private:
  // The check box and the note follow the window under the cursor.
  void OnCurrentChanged();

  std::vector<desktop::WindowInfo> shown_;
  std::optional<desktop::WindowInfo> chosen_;
  QTreeWidget* list_;
  QCheckBox* alsoTitle_;
  QLabel* note_;
  // What the user set the box to, kept while a window without a class has it ticked.
  bool userAlsoTitle_ = false;
  // The box as it was when OK was pressed.
  bool chosenAlsoTitle_ = false;
};

}  // namespace kelvaro::ui
