// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog units to pixels, the way dialog templates are laid out: the
// horizontal base unit is the dialog font's average character width, the
// vertical one its height; x = du * base / 4, y = du * base / 8.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace kelvaro::ui {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int du) const;
  int Y(int du) const;
  QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

// The dialog font: the platform's sans-serif UI font at 8 points.
QFont DialogFont();

// Sets up one of the program's fixed-size dialogs: its number, caption, the
// dialog font, a caption bar with a close box, and its size in dialog units.
// Returns the units to lay its controls out with.
DialogUnits SetUpDialog(QWidget& dialog, int id, const QString& caption, int width, int height);

// Sets `id` as the widget's object name (the number tests look for).
template <class W>
W* Numbered(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace kelvaro::ui
