// SPDX-License-Identifier: GPL-3.0-or-later
// What the one-copy rule does differently on Linux and on Windows (one file
// per system: single_copy_posix.cpp, single_copy_windows.cpp).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string>

namespace kelvaro::ui::copies {

// A file and socket name for a claim name: its letters and digits, and a
// short hash of the whole name, so that names differing only in other
// characters differ here too (single_copy.cpp).
QString Stem(const std::string& name);

// The folder of the session's claims (SingleCopy::SessionFolder).
QString SessionFolder();
// Makes `folder` (and what it lies in) when missing, for the user alone.
void MakeOwnFolder(const QString& folder);
// The local socket's name for a claim of that stem in `folder`.
QString ServerName(const QString& folder, const QString& stem);
// --device's interface as one name: the tty a link points to, the COM port
// in one spelling.
std::string DeviceName(const std::string& device);
// A hand-over's path: absolute, and on Windows well-formed UTF-8 (names are
// text there; on Linux they are bytes).
bool IsAbsolutePath(const QByteArray& path);
// Before the hand-over: lets the copy with process id `holder` bring its
// window to the front (on Windows only the program in front may allow it).
void LetComeForward(qint64 holder);

}  // namespace kelvaro::ui::copies
