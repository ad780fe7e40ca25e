// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/channel_count_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/mapping.h"
#include "engine/number.h"
#include "ui/dialog_units.h"
#include "ui/ids.h"
#include "ui/message_box.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

// Edits one integer through a pointer: the constructor shows its current value, the event filter
// screens typed characters, and accept() parses the field, checks the range and writes the result
// back. The pointer is kept until OK, so the integer must outlive the dialog.
ChannelCountDialog::ChannelCountDialog(std::int32_t* value, QWidget* parent) : QDialog(parent), value_(value) {
  const DialogUnits du = SetUpDialog(*this, ids::MaxChannelsDialog, QStringLiteral("Receiving channels"), 139, 50);
  auto* ok = Numbered(new QPushButton(QStringLiteral("OK"), this), ids::Ok);
  ok->setGeometry(du.Rect(72, 29, 50, 14));
  ok->setDefault(true);
  auto* cancel = Numbered(new QPushButton(QStringLiteral("Cancel"), this), ids::Cancel);
  cancel->setGeometry(du.Rect(17, 29, 50, 14));
  auto* label = new QLabel(QStringLiteral("Max DMX channels receiving:"), this);
  label->setGeometry(du.Rect(7, 11, 94, 8));
  edit_ = Numbered(new QLineEdit(this), ids::MaxChannelsEdit);
  edit_->setGeometry(du.Rect(101, 9, 31, 12));
  // Typing is limited to digits; pasted text is not.
  edit_->installEventFilter(this);
  edit_->setText(QString::number(*value_));
  connect(ok, &QPushButton::clicked, this, &ChannelCountDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &ChannelCountDialog::reject);
}

bool ChannelCountDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Shortcuts such as Ctrl+V must reach the field, so keys held with Ctrl, Alt or Meta are not
    // screened.
    const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Backspace and Enter carry control characters and arrow keys carry no text, so they pass; "7"
    // passes too, while "a" or "-" is swallowed.
    if (!command && !text.isEmpty() && text.at(0).isPrint()) {
      for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return true;  // swallowed
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ChannelCountDialog::accept() {
  const std::int32_t value = ParseAutoBase(edit_->text().toStdU16String());
  // Pasted text bypasses the filter, so the range is checked here. 0 or DmxSlots + 1 brings up the
  // message, and the dialog stays open with the integer untouched.
  if (value < 1 || value > DmxSlots) {
    ShowMessage(this, status::Words(status::ChannelCountRange));
    return;
  }
  *value_ = value;
  QDialog::accept();
}

}  // namespace kelvaro::ui
