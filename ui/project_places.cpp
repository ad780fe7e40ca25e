// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/project_places.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kelvaro::ui {

namespace {

// Keeps the last folder and the recent project paths in QSettings. ProjectHistory reads both once,
// when constructed, and then works on its members; a change calls Store, which writes both keys,
// so of two histories alive at once the last to store wins.
QSettings Settings() { return QSettings(QStringLiteral("kelvaro"), QStringLiteral("kelvaro")); }

const QString FolderKey = QStringLiteral("files/lastFolder");
const QString RecentKey = QStringLiteral("files/recent");

}  // namespace

QString StartFolder(const QString& lastUsed) {
  if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir()) return lastUsed;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

ProjectHistory::ProjectHistory() {
  const QSettings settings = Settings();
  lastFolder_ = settings.value(FolderKey).toString();
  recent_ = settings.value(RecentKey).toStringList();
  // Empty or surplus entries are cut in memory; the settings keep them until the next Store.
  recent_.removeAll(QString());
  while (recent_.size() > MaxRecent) recent_.removeLast();
}

void ProjectHistory::Used(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Removed before it is prepended, so a path is listed once: using B in A, B, C gives B, A, C.
  recent_.removeAll(absolute);
  recent_.prepend(absolute);
  while (recent_.size() > MaxRecent) recent_.removeLast();
  lastFolder_ = QFileInfo(absolute).absolutePath();
  Store();
}

void ProjectHistory::FolderUsed(const QString& folder) {
  if (folder.isEmpty()) return;
  lastFolder_ = folder;
  Store();
}

void ProjectHistory::Forget(const QString& path) {
  // Matches the exact text, so `path` must be absolute, as Used stores it.
  if (recent_.removeAll(path) > 0) Store();
}

void ProjectHistory::Clear() {
  recent_.clear();
  lastFolder_.clear();
  Store();
}

void ProjectHistory::Store() const {
  QSettings settings = Settings();
  settings.setValue(FolderKey, lastFolder_);
  settings.setValue(RecentKey, recent_);
}

}  // namespace kelvaro::ui
