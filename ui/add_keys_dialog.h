// "Add Keys": edits one mapping in place: its key presses and releases, the
// target window's title and class, the DMX channel, the level range that
// fires and the settle time.
#pragma once

#include <QDialog>

#include "engine/mapping.h"
#include "desktop/desktop.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelvaro::ui {

class AddKeysDialog : public QDialog {
  Q_OBJECT
 public:
  AddKeysDialog(desktop::Desktop& desktop, QWidget* parent);

  // The mapping under edit; set before each showing. Not owned.
  Mapping* mapping = nullptr;

  // Fills the fields from mapping and runs the dialog.
  int exec() override;

  void OnPress() { AddKey(false); }
  void OnRelease() { AddKey(true); }
  void OnRemove();
  void OnRemoveAll();
  void OnTest();
  void accept() override;  // OK

 private:
  void AddKey(bool release);
  void AddLine(std::int32_t code, bool release);

  desktop::Desktop& desktop_;
  QListWidget* keyList_;
  QLineEdit* keyCode_;
  QLineEdit* appName_;
  QLineEdit* appClass_;
  QLineEdit* channel_;
  QLineEdit* levelFrom_;
  QLineEdit* levelTo_;
  QLineEdit* settle_;
};

}  // namespace kelvaro::ui
