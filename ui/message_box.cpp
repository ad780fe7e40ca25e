#include "ui/message_box.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kelvaro::ui {

QString ApplicationTitle() {
  const QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) return QFileInfo(args.first()).completeBaseName();
  return QCoreApplication::applicationName();
}

int ShowMessage(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon, bool withCancel) {
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("messageBox"));
  box.setWindowTitle(caption.isEmpty() ? ApplicationTitle() : caption);
  box.setText(text);
  box.setIcon(icon == BoxIcon::Stop          ? QMessageBox::Critical
              : icon == BoxIcon::Exclamation ? QMessageBox::Warning
                                             : QMessageBox::NoIcon);
  box.setStandardButtons(withCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel;
}

}  // namespace kelvaro::ui
