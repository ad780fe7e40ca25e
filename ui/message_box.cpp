// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kelvaro::ui {

// Builds the program's message boxes in two ways. ShowMessage and AskToSave run a box on the
// stack, block until it is answered and reduce the result to a fixed set of buttons; Notify shows
// one and returns at once. ApplicationTitle supplies the window title, in ShowMessage only when
// the caption is empty.
QString ApplicationTitle() {
  const QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) return QFileInfo(args.first()).completeBaseName();
  return QCoreApplication::applicationName();
}

int ShowMessage(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon, bool withCancel,
                const BoxExtras& extras) {
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("messageBox"));
  box.setWindowTitle(caption.isEmpty() ? ApplicationTitle() : caption);
  box.setText(text);
  box.setIcon(icon == BoxIcon::Stop          ? QMessageBox::Critical
              : icon == BoxIcon::Exclamation ? QMessageBox::Warning
                                             : QMessageBox::NoIcon);
  box.setStandardButtons(withCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
  if (!extras.details.isEmpty()) box.setInformativeText(extras.details);
  // Cancel can be the default only when the box has that button; otherwise the extras' wish is
  // ignored and Enter means OK.
  box.setDefaultButton(withCancel && extras.cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  // Without a Cancel button, Escape counts as OK, so such a box always returns Ok.
  box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel;
}

void Notify(QWidget* owner, const QString& text) {
  // Made on the heap because the box outlives this call: closing it deletes it through
  // WA_DeleteOnClose, and an owner destroyed earlier takes it along as its child.
  auto* box = new QMessageBox(owner);
  box->setObjectName(QStringLiteral("notice"));
  box->setWindowTitle(ApplicationTitle());
  box->setText(text);
  box->setIcon(QMessageBox::Warning);
  box->setStandardButtons(QMessageBox::Ok);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

int AskToSave(QWidget* owner, const QString& text) {
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("saveQuestion"));
  box.setWindowTitle(ApplicationTitle());
  box.setText(text);
  box.setIcon(QMessageBox::Warning);
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  const int answer = box.exec();
  // Anything but Save or Discard becomes Cancel, so callers have three answers to handle and a
  // dismissed box never discards changes.
  return answer == QMessageBox::Save || answer == QMessageBox::Discard ? answer : QMessageBox::Cancel;
}

}  // namespace kelvaro::ui
