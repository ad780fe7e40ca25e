// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <memory>
#ifdef _WIN32
#include <QDesktopServices>
#include <QUrl>
#else
#include <QProcess>
#endif

#include "ui/message_box.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

DocumentOpener SystemDocumentOpener() {
#ifdef _WIN32
  // The shell's "open" verb answers at once: false when no program is set for the file's type.
  return [](const QString& path, std::function<void(bool)> done) {
    done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
  };
#else
  // QDesktopServices calls a file opened as soon as xdg-open has started;
  // whether xdg-open found a program comes only with its exit status, which
  // is waited for here without holding up the window. The process belongs to
  // the application, so one still running (a browser xdg-open waits for) is
  // only ended with the program.
  return [](const QString& path, std::function<void(bool)> done) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto answered = std::make_shared<bool>(false);
    auto finish = [process, answered, done = std::move(done)](bool opened) {
      if (*answered) return;
      *answered = true;
      process->deleteLater();
      done(opened);
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
      finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) finish(false);
    });
    process->start(QStringLiteral("xdg-open"), {path});
  };
#endif
}

void OpenHelpPage(QWidget* owner, const QString& file, const DocumentOpener& opener) {
  const QString path = QDir::current().absoluteFilePath(file);
  if (!QFileInfo(path).isFile()) {
    Warn(owner, status::HelpPageMissing(QDir::toNativeSeparators(path)));
    return;
  }
  QPointer<QWidget> guard(owner);
  opener(path, [guard, path](bool opened) {
    // F1 held down asks once per key-down: one box says it for all of them.
    static bool boxShown = false;
    if (opened || guard.isNull() || boxShown) return;
    boxShown = true;
    Warn(guard, status::NoBrowserForHelp(QDir::toNativeSeparators(path)));
    boxShown = false;
  });
}

}  // namespace kelvaro::ui
