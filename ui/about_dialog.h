// SPDX-License-Identifier: GPL-3.0-or-later
// "About": the product name and version with a picture.
#pragma once

#include <QDialog>
#include <QImage>

namespace kelvaro::ui {

// Our own 160 x 80 picture in 24-bit colour.
QImage AboutPicture();
// The application icon, drawn at the given size.
QImage AppIconImage(int size);

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* owner);
};

}  // namespace kelvaro::ui
