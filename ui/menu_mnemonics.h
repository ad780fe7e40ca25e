// SPDX-License-Identifier: GPL-3.0-or-later
// Mnemonics (the underlined letter, Alt+letter) for menu entries that were
// not given one: the first letter or digit of the entry's text that no other
// entry of the same menu uses.
#pragma once

#include <QString>
#include <QStringList>

class QMenu;

namespace kelvaro::ui {

// The texts with a mnemonic added to each that has none ("&&" is a plain
// "&"; the part after a tab, a shortcut's name, is left alone). An entry with
// no free letter or digit stays as it is.
QStringList WithMnemonics(const QStringList& texts);

// Gives `menu`'s entries their mnemonics each time it is about to open, so
// entries added later get one too.
void KeepMnemonics(QMenu* menu);

}  // namespace kelvaro::ui
