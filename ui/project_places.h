// SPDX-License-Identifier: GPL-3.0-or-later
// Where the file dialogs start and which projects were used lately, kept in
// the user's settings (~/.config/kelvaro/kelvaro.conf) from one run to the
// next.
#pragma once

#include <QString>
#include <QStringList>

namespace kelvaro::ui {

// The folder a file dialog opens in: the last folder used while it still
// exists, else the user's Documents folder when there is one, else home.
// Never the program's own folder (the current folder of a menu start).
QString StartFolder(const QString& lastUsed);

class ProjectHistory {
 public:
  static constexpr int MaxRecent = 8;

  // Reads the settings.
  ProjectHistory();
  QString lastFolder() const { return lastFolder_; }
  // Newest first.
  const QStringList& recent() const { return recent_; }
  // A project was opened or saved: it goes to the front of the list and its
  // folder becomes the last folder used. Stored at once.
  void Used(const QString& path);
  // A folder was chosen in a file dialog, whatever came of it.
  void FolderUsed(const QString& folder);
  // A listed project that no longer opens.
  void Forget(const QString& path);
  // Forgets the list and the last folder.
  void Clear();

 private:
  void Store() const;
  QString lastFolder_;
  QStringList recent_;
};

}  // namespace kelvaro::ui
