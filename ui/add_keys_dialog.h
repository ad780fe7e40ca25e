// SPDX-License-Identifier: GPL-3.0-or-later
// "Add Keys": edits one mapping in place: its key presses and releases, the
// target window's title and class, the DMX channel, the level range that
// fires and the settle time.
#pragma once

#include <QDialog>
#include <QTimer>
#include <set>

#include "engine/mapping.h"
#include "desktop/desktop.h"

class QKeyEvent;
class QLabel;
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
  // Lists the open windows; the one chosen fills the class field, and the
  // title field when the picker's box says so.
  void OnPickWindow();
  // Asks the desktop for its windows now and says under the class field
  // which of them the title and class fields match. An edit of either field
  // and the dialog coming back to the front ask a moment later, once for a
  // burst of edits, so that typing costs a cue nothing.
  void RefreshMatches();
  // A refresh is due (an edit is less than a moment old).
  bool matchesPending() const { return matchTimer_.isActive(); }
  // Record mode on or off: while on, every key pressed in the dialog is added
  // as a press and its release as a release, with its virtual-key code.
  void SetRecording(bool on);
  bool recording() const { return recording_; }
  // What the recording says under the list (a key it could not record); empty when nothing.
  QString recordNote() const;
  void accept() override;  // OK
  void reject() override;  // Cancel

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A key's name for the record note.
  static QString QtKeyName(const QKeyEvent& key);
  void AddKey(bool release);
  // Adds one event to the record and its line to the list; false when the
  // list is full (after saying so).
  bool AddEvent(std::int32_t code, bool release);
  void AddLine(const KeyEvent& key);

  desktop::Desktop& desktop_;
  QListWidget* keyList_;
  QLineEdit* keyCode_;
  QLineEdit* appName_;
  QLineEdit* appClass_;
  QLineEdit* channel_;
  QLineEdit* levelFrom_;
  QLineEdit* levelTo_;
  QLineEdit* settle_;
  QPushButton* record_;
  bool recording_ = false;
  QLabel* recordNote_ = nullptr;
  QLabel* matches_ = nullptr;
  // Runs RefreshMatches a moment after the last edit.
  QTimer matchTimer_;
  // Keys whose press was recorded and whose release was not yet.
  std::set<int> recordedDown_;
};

}  // namespace kelvaro::ui
