// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message boxes: fixed texts, the application title as caption
// unless one is given, and an icon or none.
#pragma once

#include <QMessageBox>
#include <QString>

namespace kelvaro::ui {

// The name of the program file without its extension.
QString ApplicationTitle();

enum class BoxIcon { None, Exclamation, Stop };

// What some boxes add to the plain ones.
struct BoxExtras {
  // Enter answers Cancel (a question whose OK loses something).
  bool cancelIsDefault = false;
  // A second paragraph under the text: what to do next.
  QString details;
};

// Shows a modal box owned by `owner`; returns QMessageBox::Ok or QMessageBox::Cancel.
// An empty caption stands for the application title.
int ShowMessage(QWidget* owner, const QString& text, const QString& caption = {}, BoxIcon icon = BoxIcon::None,
                bool withCancel = false, const BoxExtras& extras = {});

// Asks whether unsaved changes are to be saved first; returns QMessageBox::Save,
// QMessageBox::Discard or QMessageBox::Cancel (also for Escape and the close box).
int AskToSave(QWidget* owner, const QString& text);

// The exclamation box of Warn, shown without blocking anything (it closes
// itself when answered).
void Notify(QWidget* owner, const QString& text);

// The exclamation box with the application title and OK that most failures use.
inline void Warn(QWidget* owner, const QString& text) { ShowMessage(owner, text, {}, BoxIcon::Exclamation); }

}  // namespace kelvaro::ui
