// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/add_keys_dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <limits>
#include <optional>

#include "engine/frame_trigger.h"
#include "engine/number.h"
#include "ui/dialog_units.h"
#include "ui/ids.h"
#include "ui/message_box.h"
#include "ui/qt_virtual_keys.h"
#include "ui/status_texts.h"
#include "ui/window_picker_dialog.h"

namespace kelvaro::ui {

namespace {

// Decimal digits only, blanks around them allowed, within 0..max.
std::optional<int> WholeNumber(const QString& text, int max) {
  const QString digits = text.trimmed();
  // Six digits at most keep toInt far from overflow. Leading zeros count too, so 0000001 is
  // refused.
  if (digits.isEmpty() || digits.size() > 6) return std::nullopt;
  for (const QChar c : digits) {
    // toInt alone would also take a sign; this check refuses +5 and -1, and digits of other
    // scripts.
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const int value = digits.toInt();
  if (value > max) return std::nullopt;
  return value;
}

// The whole number 0..max in `edit`; otherwise a message naming the field.
std::optional<int> FieldNumber(QWidget* owner, const QLineEdit& edit, const char16_t* name, int max) {
  // A field that is empty or holds only blanks gets a message of its own; anything else that
  // WholeNumber refuses gets the one that states the limit.
  if (edit.text().trimmed().isEmpty()) {
    Warn(owner, status::Words(status::FieldEmpty).arg(status::Words(name)));
    return std::nullopt;
  }
  const std::optional<int> value = WholeNumber(edit.text(), max);
  if (!value) Warn(owner, status::Words(status::FieldNotANumber).arg(status::Words(name)).arg(max));
  return value;
}

}  // namespace

// Builds the controls once and connects them; their contents are set by exec() at each showing.
// The controls are children of the dialog, so Qt deletes them with it. The small helpers below
// convert every position through `du`.
AddKeysDialog::AddKeysDialog(desktop::Desktop& desktop, QWidget* parent) : QDialog(parent), desktop_(desktop) {
  const DialogUnits du = SetUpDialog(*this, ids::AddKeysDialog, QStringLiteral("Add Keys"), 209, 326);

  auto group = [&](const char* text, int x, int y, int w, int h) {
    auto* box = new QGroupBox(QString::fromUtf8(text), this);
    box->setGeometry(du.Rect(x, y, w, h));
  };
  auto label = [&](const char* text, int x, int y, int w, int h) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(du.Rect(x, y, w, h));
  };
  auto edit = [&](int id, int x, int y, int w, int h) {
    auto* e = Numbered(new QLineEdit(this), id);
    e->setGeometry(du.Rect(x, y, w, h));
    // A project may hold longer names than a line edit takes by default
    // (32767 characters); Edit and OK must not cut them.
    e->setMaxLength(std::numeric_limits<int>::max());
    return e;
  };
  auto button = [&](int id, const char* text, int x, int y, int w, int h) {
    auto* b = Numbered(new QPushButton(QString::fromUtf8(text), this), id);
    b->setGeometry(du.Rect(x, y, w, h));
    return b;
  };

  group("Virtual key codes list", 7, 7, 195, 144);
  keyList_ = Numbered(new QListWidget(this), ids::KeyList);
  keyList_->setGeometry(du.Rect(17, 23, 120, 120));
  keyList_->setSelectionMode(QAbstractItemView::SingleSelection);
  keyList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  label("Virtual key:", 147, 23, 39, 8);
  keyCode_ = edit(ids::KeyCodeEdit, 144, 35, 50, 12);
  QPushButton* press = button(ids::KeysPress, "Press", 144, 51, 50, 16);
  QPushButton* release = button(ids::KeysRelease, "Release", 144, 70, 50, 16);
  record_ = button(ids::KeysRecord, "Record", 144, 87, 50, 16);
  record_->setCheckable(true);
  record_->setToolTip(QStringLiteral("Adds every key you press here, with its modifiers, as presses and releases"));
  // Under the list while recording: a key pressed that has no code to record.
  recordNote_ = new QLabel(this);
  recordNote_->setObjectName(QStringLiteral("recordNote"));
  // Fills the strip between the end of the list (23 + 120 = 143) and the end of the group's frame
  // (7 + 144 = 151).
  recordNote_->setGeometry(du.Rect(17, 143, 180, 8));
  recordNote_->setStyleSheet(QStringLiteral("color: rgb(180, 0, 0);"));
  QPushButton* remove = button(ids::KeysRemove, "Remove", 144, 105, 50, 16);
  QPushButton* removeAll = button(ids::KeysRemoveAll, "Remove All", 144, 123, 50, 16);
  group("Application", 7, 156, 195, 92);
  label("Application name:", 20, 170, 110, 8);
  QPushButton* pick = button(ids::KeysPickWindow, "Pick Window...", 132, 165, 60, 14);
  pick->setToolTip(QStringLiteral("Fills the class, and the name when asked, from one of the open windows"));
  appName_ = edit(ids::AppNameEdit, 17, 181, 175, 12);
  label("Application class (advanced):", 20, 198, 140, 8);
  appClass_ = edit(ids::AppClassEdit, 17, 209, 175, 12);
  matches_ = Numbered(new QLabel(this), ids::AppMatchNote);
  matches_->setGeometry(du.Rect(17, 224, 175, 20));
  matches_->setWordWrap(true);
  matches_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  group("DMX512", 7, 254, 195, 46);
  label("DMX channel:", 20, 269, 44, 8);
  channel_ = edit(ids::ChannelEdit, 17, 280, 46, 12);
  // Takes the same texts that accept() hands to FieldNumber, so a message names a field just as
  // its label does.
  auto fieldLabel = [&](const char16_t* text, int x) {
    auto* l = new QLabel(status::Words(text), this);
    l->setGeometry(du.Rect(x, 269, 46, 8));
  };
  fieldLabel(status::LevelFromName, 70);
  levelFrom_ = edit(ids::LevelFromEdit, 67, 280, 36, 12);
  fieldLabel(status::LevelToName, 111);
  levelTo_ = edit(ids::LevelToEdit, 108, 280, 36, 12);
  fieldLabel(status::SettleName, 152);
  settle_ = edit(ids::SettleEdit, 149, 280, 45, 12);
  QPushButton* test = button(ids::KeysTest, "Test", 7, 303, 50, 16);
  QPushButton* cancel = button(ids::Cancel, "Cancel", 95, 303, 50, 16);
  QPushButton* ok = button(ids::Ok, "OK", 152, 303, 50, 16);
  ok->setDefault(true);

  connect(press, &QPushButton::clicked, this, &AddKeysDialog::OnPress);
  connect(release, &QPushButton::clicked, this, &AddKeysDialog::OnRelease);
  connect(remove, &QPushButton::clicked, this, &AddKeysDialog::OnRemove);
  connect(removeAll, &QPushButton::clicked, this, &AddKeysDialog::OnRemoveAll);
  connect(test, &QPushButton::clicked, this, &AddKeysDialog::OnTest);
  connect(pick, &QPushButton::clicked, this, &AddKeysDialog::OnPickWindow);
  // Connected to toggled, not clicked, so a change of the button made by code arrives here as
  // well. SetRecording stops the resulting loop itself.
  connect(record_, &QPushButton::toggled, this, &AddKeysDialog::SetRecording);
  connect(cancel, &QPushButton::clicked, this, &AddKeysDialog::reject);
  connect(ok, &QPushButton::clicked, this, &AddKeysDialog::accept);
  // Listing the windows is a round trip or more per window on some desktops,
  // on the thread that also handles the frames: once a burst of edits is over.
  matchTimer_.setObjectName(QStringLiteral("matchRefresh"));
  matchTimer_.setSingleShot(true);
  matchTimer_.setInterval(300);
  connect(&matchTimer_, &QTimer::timeout, this, &AddKeysDialog::RefreshMatches);
  // start() on a running timer begins the 300 ms anew, so the refresh follows the last edit of a
  // burst. qOverload<> picks the start() without an argument; the signal's text is dropped.
  connect(appName_, &QLineEdit::textChanged, &matchTimer_, qOverload<>(&QTimer::start));
  connect(appClass_, &QLineEdit::textChanged, &matchTimer_, qOverload<>(&QTimer::start));
}

// The caller sets `mapping` before this call. The handlers that change or play the sequence do
// nothing while it is null.
int AddKeysDialog::exec() {
  // Every showing starts from empty fields, then fills them from the mapping.
  SetRecording(false);
  keyList_->clear();
  keyCode_->clear();
  appName_->clear();
  appClass_->clear();
  channel_->clear();
  // A new mapping starts with the default range and no settle time.
  const Mapping defaults;
  const Mapping& shown = mapping ? *mapping : defaults;
  levelFrom_->setText(QString::number(shown.levelFrom));
  levelTo_->setText(QString::number(shown.levelTo));
  settle_->setText(QString::number(shown.settleMs));
  // A negative channel marks a mapping not filled in yet: its keys and names are not shown, and
  // the list starts empty.
  if (mapping && mapping->dmxChannel >= 0) {
    const int count = EventCount(*mapping);
    for (int j = 0; j < count; ++j) AddLine(mapping->keys[static_cast<std::size_t>(j)]);
    appName_->setText(QString::fromStdU16String(mapping->appName));
    appClass_->setText(QString::fromStdU16String(mapping->appClass));
    channel_->setText(QString::number(mapping->dmxChannel));
  }
  // The note of an earlier showing goes at once. The timer is started by hand because fields that
  // were empty and stay empty send no textChanged.
  matches_->clear();
  matchTimer_.start();
  const int result = QDialog::exec();
  // A refresh still pending would otherwise list the windows for a closed dialog.
  matchTimer_.stop();
  return result;
}

// Compares the two fields as they stand with the open windows and writes the result into the note,
// its tooltip and its colour. Stopping the timer first means one refresh also settles any that is
// pending.
void AddKeysDialog::RefreshMatches() {
  matchTimer_.stop();
  const std::u16string title = appName_->text().toStdU16String();
  const std::u16string className = appClass_->text().toStdU16String();
  const bool fieldsEmpty = title.empty() && className.empty();
  // Both empty match any window: nothing to ask the desktop.
  std::vector<desktop::WindowInfo> windows;
  if (!fieldsEmpty) windows = desktop_.ListWindows();
  QStringList titles;
  for (const desktop::WindowInfo& window : windows) {
    // The program's own windows are left out, so this dialog cannot count as a match.
    if (!window.own && desktop::Matches(window, className, title)) titles << QString::fromStdU16String(window.title);
  }
  // A desktop that lists windows lists this dialog among them.
  const bool listed = !windows.empty();
  matches_->setText(status::MatchingWindows(desktop_.Name(), listed, fieldsEmpty, titles));
  matches_->setToolTip(status::MatchingWindowsTip(titles));
  // Red needs a filled field and a desktop that does list its windows. An empty list says nothing
  // about whether the target exists, so it gives no alarm.
  const bool none = !fieldsEmpty && listed && titles.isEmpty();
  // An empty style sheet brings back the normal colour.
  matches_->setStyleSheet(none ? QStringLiteral("color: rgb(180, 0, 0);") : QString());
}

void AddKeysDialog::changeEvent(QEvent* event) {
  // Back from the target program, whose title may have changed meanwhile.
  if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow()) matchTimer_.start();
  QDialog::changeEvent(event);
}

void AddKeysDialog::AddLine(const KeyEvent& key) {
  // Converted to unsigned first, so that a negative code from a project shows its 32 bits: -1
  // reads FFFFFFFF instead of a minus sign and a digit.
  const QString hex = QString::number(static_cast<std::uint32_t>(key.code), 16).toUpper();
  QString line = (key.up ? QStringLiteral("Released: ") : QStringLiteral("Pressed:  ")) + hex;
  // The key's name after its code, where it has one.
  if (key.code >= 0 && key.code <= 255) {
    // The range check above keeps the narrowing harmless: 288 would otherwise become 32 and show
    // another key's name.
    const QString name = VirtualKeyName(static_cast<std::uint8_t>(key.code));
    if (!name.isEmpty()) line += QLatin1Char(' ') + name;
  }
  keyList_->addItem(line);
}

// The one place where typed and recorded events are added. Callers must have checked `mapping`.
// The sequence is first brought to the length of the list, so keys that exec() did not show are
// dropped before the new event goes in. False means the list was full and the user has been told.
bool AddKeysDialog::AddEvent(std::int32_t code, bool release) {
  if (keyList_->count() >= MaxKeys) {
    Warn(this, status::Words(status::KeysFull));
    return false;
  }
  // The list and the sequence hold the same events, line for line.
  mapping->keys.resize(static_cast<std::size_t>(keyList_->count()));
  mapping->keys.push_back({code, release});
  AddLine(mapping->keys.back());
  return true;
}

void AddKeysDialog::AddKey(bool release) {
  if (!mapping) return;
  // Checked before the code is read, so a full list is reported whatever the field holds.
  if (keyList_->count() >= MaxKeys) {
    Warn(this, status::Words(status::KeysFull));
    return;
  }
  // The typed text is hexadecimal: "0x" in front makes the conversion read it so.
  const std::int32_t value = ParseAutoBase(u"0x" + keyCode_->text().toStdU16String());
  // Zero is refused as well: 20 is read as 32 and passes, while 100 is 256 and gets the message.
  if (value < 1 || value > 255) {
    Warn(this, status::Words(status::KeyOutOfRange));
    return;
  }
  AddEvent(value, release);
}

QString AddKeysDialog::recordNote() const { return recordNote_->text(); }

// Qt's own name for the key comes first, then the character it typed, and a general phrase when
// that is empty or blank.
QString AddKeysDialog::QtKeyName(const QKeyEvent& key) {
  const QString name = QKeySequence(key.key()).toString(QKeySequence::NativeText);
  if (!name.isEmpty()) return name;
  return key.text().trimmed().isEmpty() ? QStringLiteral("this key") : key.text();
}

// Record button, exec(), accept(), reject() and a full list all come through here, so the flag,
// the button and the event filter change together.
void AddKeysDialog::SetRecording(bool on) {
  if (on == recording_) return;
  // Set before setChecked below: that call sends toggled, which enters this method again, and the
  // comparison above then ends the inner call.
  recording_ = on;
  // Keys still held down are forgotten, so their later releases are not recorded in the next run.
  recordedDown_.clear();
  recordNote_->clear();
  if (record_->isChecked() != on) record_->setChecked(on);
  record_->setText(on ? QStringLiteral("Stop") : QStringLiteral("Record"));
  // The application's filter sees every key first, also the ones a focused
  // button or the dialog's default button would take.
  if (on) {
    // The comparison at the top pairs each installation with one removal.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

// Turns the keys typed into this dialog into events while recording. Returning true swallows a
// key, so Space or Enter is recorded instead of clicking a button. Ctrl down, C down, C up, Ctrl
// up gives the lines Pressed 11, Pressed 43, Released 43, Released 11.
bool AddKeysDialog::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if (!recording_ || (!press && event->type() != QEvent::KeyRelease)) return QDialog::eventFilter(watched, event);
  // Keys typed into another window (a message box over this one) are theirs.
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter also sees a key on its way through the QWindow, which is no QWidget. Letting that
  // pass means a key is handled once, at the widget.
  if (!widget || widget->window() != this) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // A key held down repeats its press; swallowing the repeats leaves one press and one release in
  // the list.
  if (key->isAutoRepeat() || !mapping) return true;
  const std::uint8_t code = VirtualKeyForQtKey(key->key(), key->modifiers());
  if (code == 0) {
    // Nothing to record, but the user hears why nothing was added.
    if (press) recordNote_->setText(status::KeyNotRecordable(QtKeyName(*key)));
    return true;
  }
  recordNote_->clear();
  if (press) {
    // Two Qt keys can share one code; a second press before the release adds nothing.
    if (recordedDown_.contains(code)) return true;
    // Noted as down only after the event was really added, so a release never follows a press that
    // found no room.
    if (AddEvent(code, false)) {
      recordedDown_.insert(code);
    } else {
      // The list is full and the message has been shown; going on would bring it up again at each
      // key.
      SetRecording(false);
    }
  } else if (recordedDown_.erase(code) > 0) {
    // Only releases of keys whose press was recorded: the key that started
    // the recording is not half of a pair.
    if (!AddEvent(code, true)) SetRecording(false);
  }
  return true;
}

void AddKeysDialog::OnPickWindow() {
  std::vector<desktop::WindowInfo> windows = desktop_.ListWindows();
  WindowPickerDialog picker(std::move(windows), this);
  // Judged by what the picker would show, not by the raw list, so an empty picker is never opened.
  if (picker.shown().empty()) {
    Warn(this, status::NoWindowsToPick(desktop_.Name()));
    return;
  }
  // Without an accepted choice both fields keep their text.
  if (picker.exec() != QDialog::Accepted || !picker.target()) return;
  // Setting the texts starts the match timer through textChanged, so the note follows without a
  // call here.
  appName_->setText(QString::fromStdU16String(picker.target()->title));
  appClass_->setText(QString::fromStdU16String(picker.target()->className));
}

// Recording ends first, because the filter sits on the application and would outlast the closed
// dialog. Events already added stay in `mapping`: they are written as they are entered, not at OK.
void AddKeysDialog::reject() {
  SetRecording(false);
  QDialog::reject();
}

void AddKeysDialog::OnRemove() {
  if (!mapping) return;
  const QList<QListWidgetItem*> selected = keyList_->selectedItems();
  if (selected.isEmpty()) return;
  // The row is needed before the item is taken out, since it is also the index of the event in the
  // sequence.
  const int s = keyList_->row(selected.first());
  // takeItem hands the item over to the caller, who has to delete it.
  delete keyList_->takeItem(s);
  if (static_cast<std::size_t>(s) < mapping->keys.size()) mapping->keys.erase(mapping->keys.begin() + s);
}

void AddKeysDialog::OnRemoveAll() {
  if (!mapping) return;
  mapping->keys.clear();
  keyList_->clear();
}

// Checks the fields one after another and stops at the first fault with its message. Nothing is
// written to `mapping` until all of them have passed, so a refused value leaves its channel, range
// and names as they were.
void AddKeysDialog::accept() {
  SetRecording(false);
  if (!mapping) return;
  const QString text = channel_->text();
  if (text.isEmpty()) {
    Warn(this, status::Words(status::ChannelEmpty));
    return;
  }
  const std::int32_t value = ParseAutoBase(text.toStdU16String());
  // Channels count from 0, so the highest one allowed is DmxSlots - 1.
  if (value < 0 || value > DmxSlots - 1) {
    Warn(this, status::Words(status::ChannelOutOfRange));
    return;
  }
  const std::optional<int> from = FieldNumber(this, *levelFrom_, status::LevelFromName, 255);
  if (!from) return;
  const std::optional<int> to = FieldNumber(this, *levelTo_, status::LevelToName, 255);
  if (!to) return;
  // Equal ends are allowed: 128 to 128 is a range of a single level.
  if (*from > *to) {
    Warn(this, status::Words(status::RangeReversed));
    return;
  }
  const std::optional<int> settle = FieldNumber(this, *settle_, status::SettleName, MaxSettleMs);
  if (!settle) return;
  mapping->dmxChannel = value;
  SetTrigger(*mapping, static_cast<std::uint8_t>(*from), static_cast<std::uint8_t>(*to), *settle);
  mapping->appName = appName_->text().toStdU16String();
  mapping->appClass = appClass_->text().toStdU16String();
  const int n = EventCount(*mapping);
  int releases = 0;
  // Counts the events in the sequence itself, which the handlers keep in step with the list.
  for (int j = 0; j < n; ++j) releases += mapping->keys[static_cast<std::size_t>(j)].up ? 1 : 0;
  QString warning;
  // Doubling avoids the rounding of n / 2 for odd counts. With 3 events and 1 release, 2 < 3
  // reports too many presses; with 4 events and 2 releases, or none at all, there is no warning.
  if (2 * releases > n) {
    warning = status::Words(status::MoreReleases);
  } else if (2 * releases < n) {
    warning = status::Words(status::MorePresses);
  }
  // Only a warning: OK closes the dialog as it is, any other answer keeps it open for more edits.
  // The fields are in `mapping` by this point.
  if (!warning.isEmpty() &&
      ShowMessage(this, warning, status::Words(status::WarningCaption), BoxIcon::None, true) != QMessageBox::Ok) {
    return;
  }
  QDialog::accept();
}

// Brings the target forward, waits and plays the sequence. The names come from the fields, while
// the keys come from `mapping`, which follows the list at every edit. No field is checked or
// stored here.
void AddKeysDialog::OnTest() {
  if (!mapping) return;
  // The fields as they stand now, not what the mapping holds.
  desktop::WindowId window = desktop::NoWindow;
  const FocusOutcome outcome =
      FocusTarget(desktop_, appName_->text().toStdU16String(), appClass_->text().toStdU16String(), &window);
  // Both outcomes end the test before any key is sent, with the same message.
  if (outcome == FocusOutcome::NotFound || outcome == FocusOutcome::NoAnswer) {
    Warn(this, status::Words(status::TestNotFound));
    return;
  }
  if (outcome == FocusOutcome::NoFocus || outcome == FocusOutcome::OwnWindow) {
    // Never type into whatever window happens to be in front.
    Warn(this, status::Words(status::TestNoFocus));
    return;
  }
  // Leaves the target 50 ms between getting the focus and the first key.
  desktop_.Pause(std::chrono::milliseconds(50));
  // `window` is the one FocusTarget reported, so the keys are played for the window that was just
  // brought forward.
  PlayKeys(desktop_, *mapping, window);
}

}  // namespace kelvaro::ui
