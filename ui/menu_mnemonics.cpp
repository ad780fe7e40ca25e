// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/menu_mnemonics.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace kelvaro::ui {

namespace {

// The entry's mnemonic character, lower case; a null QChar for none.
QChar Mnemonic(const QString& text) {
  // Stopping one short of the end keeps text[i + 1] valid; a lone "&" as the last character counts
  // as no mnemonic.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;  // "&&" is a plain ampersand
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

}  // namespace

QStringList WithMnemonics(const QStringList& texts) {
  // All given mnemonics are collected before any is added, so an earlier entry can't take a later
  // one's letter: "Open" and "&Off" become "O&pen" and "&Off".
  QSet<QChar> used;
  for (const QString& text : texts) {
    const QChar mnemonic = Mnemonic(text);
    if (!mnemonic.isNull()) used.insert(mnemonic);
  }
  QStringList out;
  for (const QString& text : texts) {
    QString result = text;
    if (Mnemonic(text).isNull()) {
      const qsizetype tab = text.indexOf(QLatin1Char('\t'));
      const qsizetype end = tab < 0 ? text.size() : tab;
      for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i].toLower();
        if (text[i] == QLatin1Char('&')) {
          ++i;  // the second half of "&&"
          continue;
        }
        if (!c.isLetterOrNumber() || used.contains(c)) continue;
        used.insert(c);
        // The index found in text also fits result, because this is the only insertion and the
        // loop ends right after it.
        result.insert(i, QLatin1Char('&'));
        break;
      }
    }
    out.append(result);
  }
  return out;
}

void KeepMnemonics(QMenu* menu) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    QList<QAction*> entries;
    QStringList texts;
    for (QAction* action : menu->actions()) {
      // Separators are left out of both lists, so entries[i] and texts[i] belong to the same
      // action.
      if (action->isSeparator()) continue;
      entries.append(action);
      texts.append(action->text());
    }
    const QStringList given = WithMnemonics(texts);
    for (qsizetype i = 0; i < entries.size(); ++i) {
      // A text set here already has its mnemonic at the next opening and comes back unchanged, so
      // letters stay put and setText() isn't called again.
      if (given[i] != texts[i]) entries[i]->setText(given[i]);
    }
  });
}

}  // namespace kelvaro::ui
