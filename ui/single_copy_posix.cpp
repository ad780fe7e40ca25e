// SPDX-License-Identifier: GPL-3.0-or-later
// The one-copy rule on Linux: the claims in the user's runtime folder, one
// folder per display; Unix sockets there.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "ui/single_copy_system.h"

namespace kelvaro::ui::copies {

QString SessionFolder() {
  // The user's runtime folder is shared by all of the user's logins: a
  // desktop session is told by its display (Wayland's, else X11's without the
  // screen number), so that a copy types into one desktop only.
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) {
    display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = display.indexOf(QLatin1Char('.'), colon + 1);
    if (colon >= 0 && dot > colon) display.truncate(dot);
  }
  const QString session = display.isEmpty() ? QStringLiteral("no-display") : Stem(display.toStdString());
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/kelvaro/") + session;
}

void MakeOwnFolder(const QString& folder) {
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString ServerName(const QString& folder, const QString& stem) {
  return folder + QLatin1Char('/') + stem + QStringLiteral(".socket");
}

std::string DeviceName(const std::string& device) {
  // udev's by-id link and the tty it points to are one interface.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(device, error);
  return error ? device : real.string();
}

bool IsAbsolutePath(const QByteArray& path) { return path.startsWith('/'); }

void LetComeForward(qint64) {}

}  // namespace kelvaro::ui::copies
