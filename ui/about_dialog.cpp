// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_dialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "ui/dialog_units.h"
#include "kelvaro_version.h"
#include "ui/ids.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {
// Bars of a lighting desk's faders, the last one pushed past half way.
void DrawFaders(QPainter& painter, const QRectF& area, int count) {
  // The area is cut into count * 2 + 1 equal columns, a gap on each side of every bar: 6 bars in a
  // width of 64 give 13 columns of about 4.9. `count` must not be negative.
  const double width = area.width() / (count * 2 + 1);
  for (int i = 0; i < count; ++i) {
    // The levels climb in steps of 0.12 and start again after four bars: six bars stand at 0.2,
    // 0.32, 0.44, 0.56, 0.2 and 0.85.
    const double level = (i == count - 1) ? 0.85 : 0.2 + 0.12 * (i % 4);
    const QRectF track(area.left() + width * (2 * i + 1), area.top(), width, area.height());
    painter.fillRect(track, QColor(40, 44, 52));
    // y grows downwards, so the lit part starts above the bottom by its own height: at 0.85 in a
    // track 60 high it is 51 high.
    const QRectF lit(track.left(), track.bottom() - track.height() * level, width, track.height() * level);
    painter.fillRect(lit, i == count - 1 ? QColor(255, 176, 32) : QColor(90, 160, 230));
  }
}
}  // namespace

QImage AboutPicture() {
  QImage image(160, 80, QImage::Format_RGB888);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 80);
  sky.setColorAt(0, QColor(18, 22, 38));
  sky.setColorAt(1, QColor(52, 30, 74));
  // A new QImage holds undefined pixels; the gradient covers all of them before anything else is
  // drawn.
  painter.fillRect(image.rect(), sky);
  // The bars end at x = 68, just left of the texts, which start at 70.
  DrawFaders(painter, QRectF(4, 10, 64, 60), 6);
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(18);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(255, 214, 120));
  painter.drawText(QRectF(70, 14, 88, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kelvaro"));
  font.setPixelSize(10);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(QColor(200, 205, 220));
  painter.drawText(QRectF(70, 44, 88, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("DMX to keys"));
  return image;
}

QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  // The corners outside the rounded square keep this transparency, which needs the alpha channel
  // of ARGB32.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(30, 34, 52));
  painter.setPen(Qt::NoPen);
  // Every measure is a share of `size`, so the icon keeps its proportions: at 64 the corner radius
  // is about 11.5.
  painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
  DrawFaders(painter, QRectF(size * 0.1, size * 0.15, size * 0.8, size * 0.7), 3);
  return image;
}

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
  // Has to come first: the returned `du` converts the positions of all the controls below.
  const DialogUnits du = SetUpDialog(*this, ids::AboutDialog, QStringLiteral("About"), 179, 142);
  auto* ok = Numbered(new QPushButton(QStringLiteral("OK"), this), ids::Ok);
  ok->setGeometry(du.Rect(116, 115, 50, 14));
  ok->setDefault(true);
  auto* picture = Numbered(new QLabel(this), ids::AboutBitmap);
  picture->setGeometry(du.Rect(34, 9, 107, 49));
  picture->setPixmap(QPixmap::fromImage(AboutPicture()));
  picture->setAlignment(Qt::AlignCenter);
  // The version macro has to be a string literal, because it is joined to the name at compile
  // time.
  auto* name = new QLabel(QStringLiteral("Kelvaro " KELVARO_VERSION_SHORT), this);
  name->setObjectName(QStringLiteral("productName"));
  name->setGeometry(du.Rect(24, 69, 132, 38));
  name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The licence, in the lower part of the name's field.
  auto* licence = new QLabel(status::Words(status::AboutLicence), this);
  licence->setObjectName(QStringLiteral("licence"));
  // Overlaps the name's field, which runs from 69 to 107. The name is aligned to the top and so
  // stays above this text.
  licence->setGeometry(du.Rect(14, 80, 152, 30));
  licence->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  licence->setWordWrap(true);
  connect(ok, &QPushButton::clicked, this, &AboutDialog::accept);
}

}  // namespace kelvaro::ui
