#include "ui/add_keys_dialog.h"

#include <QGroupBox>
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

namespace kelvaro::ui {

namespace {

// Decimal digits only, blanks around them allowed, within min..max.
std::optional<int> WholeNumber(const QString& text, int min, int max) {
  const QString digits = text.trimmed();
  if (digits.isEmpty() || digits.size() > 6) return std::nullopt;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const int value = digits.toInt();
  if (value < min || value > max) return std::nullopt;
  return value;
}

// The whole number 0..max in `edit`; otherwise a message naming the field.
std::optional<int> FieldNumber(QWidget* owner, const QLineEdit& edit, const QString& name, int max) {
  if (edit.text().trimmed().isEmpty()) {
    Warn(owner, name + QStringLiteral(" is empty!"));
    return std::nullopt;
  }
  const std::optional<int> value = WholeNumber(edit.text(), 0, max);
  if (!value) Warn(owner, QStringLiteral("%1 must be a whole number from 0 to %2!").arg(name).arg(max));
  return value;
}

}  // namespace

AddKeysDialog::AddKeysDialog(desktop::Desktop& desktop, QWidget* parent) : QDialog(parent), desktop_(desktop) {
  const DialogUnits du = SetUpDialog(*this, ids::AddKeysDialog, QStringLiteral("Add Keys"), 209, 306);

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
  QPushButton* remove = button(ids::KeysRemove, "Remove", 144, 105, 50, 16);
  QPushButton* removeAll = button(ids::KeysRemoveAll, "Remove All", 144, 123, 50, 16);
  group("Application", 7, 156, 195, 72);
  label("Application name:", 20, 170, 140, 8);
  appName_ = edit(ids::AppNameEdit, 17, 181, 175, 12);
  label("Application class (advanced):", 20, 198, 140, 8);
  appClass_ = edit(ids::AppClassEdit, 17, 209, 175, 12);
  group("DMX512", 7, 234, 195, 46);
  label("DMX channel:", 20, 249, 44, 8);
  channel_ = edit(ids::ChannelEdit, 17, 260, 46, 12);
  label("From level", 70, 249, 38, 8);
  levelFrom_ = edit(ids::LevelFromEdit, 67, 260, 36, 12);
  label("To level", 111, 249, 36, 8);
  levelTo_ = edit(ids::LevelToEdit, 108, 260, 36, 12);
  label("Settle (ms)", 152, 249, 48, 8);
  settle_ = edit(ids::SettleEdit, 149, 260, 45, 12);
  QPushButton* test = button(ids::KeysTest, "Test", 7, 283, 50, 16);
  QPushButton* cancel = button(ids::Cancel, "Cancel", 95, 283, 50, 16);
  QPushButton* ok = button(ids::Ok, "OK", 152, 283, 50, 16);
  ok->setDefault(true);

  connect(press, &QPushButton::clicked, this, &AddKeysDialog::OnPress);
  connect(release, &QPushButton::clicked, this, &AddKeysDialog::OnRelease);
  connect(remove, &QPushButton::clicked, this, &AddKeysDialog::OnRemove);
  connect(removeAll, &QPushButton::clicked, this, &AddKeysDialog::OnRemoveAll);
  connect(test, &QPushButton::clicked, this, &AddKeysDialog::OnTest);
  connect(cancel, &QPushButton::clicked, this, &AddKeysDialog::reject);
  connect(ok, &QPushButton::clicked, this, &AddKeysDialog::accept);
}

int AddKeysDialog::exec() {
  // Every showing starts from empty fields, then fills them from the record.
  keyList_->clear();
  keyCode_->clear();
  appName_->clear();
  appClass_->clear();
  channel_->clear();
  // A new mapping starts with the default range and no settle time.
  const Mapping defaults;
  const Mapping& shown = channelKeys ? *channelKeys : defaults;
  levelFrom_->setText(QString::number(shown.levelFrom));
  levelTo_->setText(QString::number(shown.levelTo));
  settle_->setText(QString::number(shown.settleMs));
  if (channelKeys && channelKeys->dmxChannel >= 0) {
    const int count = EventCount(*channelKeys);
    for (int j = 0; j < count; ++j) AddLine(channelKeys->keyCode[j], channelKeys->keyUp[j] != 0);
    appName_->setText(QString::fromStdU16String(channelKeys->appName));
    appClass_->setText(QString::fromStdU16String(channelKeys->appClass));
    channel_->setText(QString::number(channelKeys->dmxChannel));
  }
  return QDialog::exec();
}

void AddKeysDialog::AddLine(std::int32_t code, bool release) {
  const QString hex = QString::number(static_cast<std::uint32_t>(code), 16).toUpper();
  keyList_->addItem((release ? QStringLiteral("Released: ") : QStringLiteral("Pressed:  ")) + hex);
}

void AddKeysDialog::AddKey(bool release) {
  if (!channelKeys) return;
  if (keyList_->count() >= MaxKeys) {
    Warn(this, QStringLiteral("Maximum keys is used."));
    return;
  }
  // The typed text is hexadecimal: "0x" in front makes the conversion read it so.
  const std::int32_t value = ParseAutoBase(u"0x" + keyCode_->text().toStdU16String());
  if (value < 1 || value > 255) {
    Warn(this, QStringLiteral("Key number is out of range!"));
    return;
  }
  const int n = keyList_->count();
  channelKeys->keyCode[n] = value;
  channelKeys->keyUp[n] = release ? 1 : 0;
  AddLine(value, release);
  channelKeys->keyCount = keyList_->count();
}

void AddKeysDialog::OnRemove() {
  if (!channelKeys) return;
  const QList<QListWidgetItem*> selected = keyList_->selectedItems();
  if (selected.isEmpty()) return;
  const int s = keyList_->row(selected.first());
  delete keyList_->takeItem(s);
  for (int j = s; j + 1 < MaxKeys; ++j) {
    channelKeys->keyCode[j] = channelKeys->keyCode[j + 1];
    channelKeys->keyUp[j] = channelKeys->keyUp[j + 1];
  }
  channelKeys->keyCode[MaxKeys - 1] = 0;
  channelKeys->keyUp[MaxKeys - 1] = 0;
  channelKeys->keyCount = std::max(channelKeys->keyCount - 1, 0);
}

void AddKeysDialog::OnRemoveAll() {
  if (!channelKeys) return;
  channelKeys->keyCount = 0;
  keyList_->clear();
  channelKeys->keyCode.fill(0);
  channelKeys->keyUp.fill(0);
}

void AddKeysDialog::accept() {
  if (!channelKeys) return;
  const QString text = channel_->text();
  if (text.isEmpty()) {
    Warn(this, QStringLiteral("DMX channel is empty!"));
    return;
  }
  const std::int32_t value = ParseAutoBase(text.toStdU16String());
  if (value < 0 || value > DmxSlots - 1) {
    Warn(this, QStringLiteral("DMX channel is out of range!"));
    return;
  }
  const std::optional<int> from = FieldNumber(this, *levelFrom_, QStringLiteral("From level"), 255);
  if (!from) return;
  const std::optional<int> to = FieldNumber(this, *levelTo_, QStringLiteral("To level"), 255);
  if (!to) return;
  if (*from > *to) {
    Warn(this, QStringLiteral("From level is above To level!"));
    return;
  }
  const std::optional<int> settle = FieldNumber(this, *settle_, QStringLiteral("Settle (ms)"), MaxSettleMs);
  if (!settle) return;
  channelKeys->dmxChannel = value;
  SetTrigger(*channelKeys, static_cast<std::uint8_t>(*from), static_cast<std::uint8_t>(*to), *settle);
  channelKeys->appName = appName_->text().toStdU16String();
  channelKeys->appClass = appClass_->text().toStdU16String();
  const int n = EventCount(*channelKeys);
  int releases = 0;
  for (int j = 0; j < n; ++j) releases += channelKeys->keyUp[j] != 0;
  QString warning;
  if (2 * releases > n) {
    warning = QStringLiteral("More release than press!");
  } else if (2 * releases < n) {
    warning = QStringLiteral("More press than release!");
  }
  if (!warning.isEmpty() &&
      ShowMessage(this, warning, QStringLiteral("Warning!"), BoxIcon::None, true) != QMessageBox::Ok) {
    return;
  }
  QDialog::accept();
}

void AddKeysDialog::OnTest() {
  if (!channelKeys) return;
  // The fields as they stand now, not what the record holds.
  desktop::WindowId window = desktop::NoWindow;
  const FocusOutcome outcome =
      FocusTarget(desktop_, appName_->text().toStdU16String(), appClass_->text().toStdU16String(), &window);
  if (outcome == FocusOutcome::NotFound) {
    Warn(this, QStringLiteral("Application not match."));
    return;
  }
  if (outcome == FocusOutcome::NoFocus) {
    // Never type into whatever window happens to be in front.
    Warn(this, QStringLiteral("The window was found but did not take the keyboard focus. No keys were sent."));
    return;
  }
  desktop_.Pause(std::chrono::milliseconds(50));
  PlayKeys(desktop_, *channelKeys, window);
}

}  // namespace kelvaro::ui
