// SPDX-License-Identifier: GPL-3.0-or-later
// The one-copy rule on Windows: the claims beside the trigger log in the
// user's profile; named pipes only the user may open.
#include <windows.h>

#include <QCryptographicHash>
#include <QDir>
#include <QStringDecoder>

#include "ui/single_copy_system.h"

namespace kelvaro::ui::copies {

QString SessionFolder() {
  const QString local = qEnvironmentVariable("LOCALAPPDATA");
  return (local.isEmpty() ? QDir::tempPath() : QDir::fromNativeSeparators(local) + QStringLiteral("/Kelvaro")) +
         QStringLiteral("/copies");
}

void MakeOwnFolder(const QString& folder) { QDir().mkpath(folder); }

QString ServerName(const QString& folder, const QString& stem) {
  // Pipe names are seen by every user: the folder (in the user's profile) makes them the user's own.
  const QByteArray user = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  return stem + QLatin1Char('-') + QString::fromLatin1(user);
}

std::string DeviceName(const std::string& device) {
  QString port = QString::fromStdString(device).toUpper();
  if (port.startsWith(QLatin1String("\\\\.\\"))) port = port.mid(4);
  return port.toStdString();
}

bool IsAbsolutePath(const QByteArray& path) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(path);
  return !utf8.hasError() && QDir::isAbsolutePath(text);
}

void LetComeForward(qint64 holder) {
  if (holder > 0) AllowSetForegroundWindow(static_cast<DWORD>(holder));
}

}  // namespace kelvaro::ui::copies
