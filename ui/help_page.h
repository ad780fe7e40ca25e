// SPDX-License-Identifier: GPL-3.0-or-later
// The help page (virtual_keys.htm): opened with the system's handler for
// web pages; when it is not there or nothing opens it, a box names the file
// and says how to open it by hand.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kelvaro::ui {

// Hands a local file to the program the system opens such files with and
// tells `done` whether one took it: at once, or later when the handler's
// answer comes (Linux: xdg-open's exit status).
using DocumentOpener = std::function<void(const QString& path, std::function<void(bool opened)> done)>;

// The system's handler: xdg-open on Linux, the shell's "open" verb on Windows.
DocumentOpener SystemDocumentOpener();

// Opens `file` (relative to the current folder) with `opener`; a box owned by
// `owner` says where the page is when it is missing or was not opened. No box
// appears once `owner` has gone.
void OpenHelpPage(QWidget* owner, const QString& file, const DocumentOpener& opener = SystemDocumentOpener());

}  // namespace kelvaro::ui
