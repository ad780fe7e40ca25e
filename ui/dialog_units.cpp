// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

namespace kelvaro::ui {

// Measures a font once and scales dialog units to pixels with it; SetUpDialog() applies the shared
// font, sizes the dialog and returns the units for its controls.
DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // An alphabet 338 pixels wide gives 338 / 26 = 13, then 14 / 2 = 7, for an average of 6.5.
  baseX_ = (alphabet / 26 + 1) / 2;  // the average over 52 letters, rounded
  baseY_ = metrics.height();
  if (baseX_ < 1) baseX_ = 1;
  if (baseY_ < 1) baseY_ = 1;
}

// Integer division truncates, so half the divisor is added away from zero: with base 6, 7 gives 44
// / 4 = 11 and -7 gives -11.
int DialogUnits::X(int du) const { return (du * baseX_ + (du >= 0 ? 2 : -2)) / 4; }
int DialogUnits::Y(int du) const { return (du * baseY_ + (du >= 0 ? 4 : -4)) / 8; }

DialogUnits SetUpDialog(QWidget& dialog, int id, const QString& caption, int width, int height) {
  dialog.setObjectName(QString::number(id));
  dialog.setWindowTitle(caption);
  dialog.setFont(DialogFont());
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  // Measured after setFont(), so the units match the font the controls inherit.
  const DialogUnits du(dialog.font());
  dialog.setFixedSize(du.Size(width, height));
  return du;
}

QFont DialogFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

}  // namespace kelvaro::ui
