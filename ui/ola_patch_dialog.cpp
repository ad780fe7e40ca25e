// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ola_patch_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ids.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

// Offers the input ports of one protocol at a time and keeps a copy of the one confirmed.
// ShowProtocol filters ports_ into shown_ and adds one list row for each entry in the same order,
// so a row's index is also its index in shown_. The radio buttons call ShowProtocol; OK and a
// double click lead to accept(), which copies the current row's port into chosen_. The dialog
// patches nothing itself.
OlaPatchDialog::OlaPatchDialog(unsigned universe, std::vector<OlaNetworkPort> ports, QWidget* parent)
    : QDialog(parent), ports_(std::move(ports)) {
  setObjectName(QString::number(ids::OlaPatchDialog));
  setWindowTitle(QStringLiteral("Patch OLA universe %1").arg(universe));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(status::OlaPatchIntro(universe), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* protocols = new QHBoxLayout;
  artNet_ = new QRadioButton(QStringLiteral("Art-Net"), this);
  e131_ = new QRadioButton(QStringLiteral("sACN (E1.31)"), this);
  artNet_->setObjectName(QString::number(ids::OlaPatchArtNet));
  e131_->setObjectName(QString::number(ids::OlaPatchE131));
  protocols->addWidget(artNet_);
  protocols->addWidget(e131_);
  protocols->addStretch(1);
  layout->addLayout(protocols);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(ids::OlaPatchList));
  list_->setColumnCount(3);
  list_->setHeaderLabels({QStringLiteral("Device (network card)"), QStringLiteral("Input port"),
                          QStringLiteral("Feeds now")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(false);
  layout->addWidget(list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Patch"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &OlaPatchDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OlaPatchDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &OlaPatchDialog::accept);
  // When the choice moves, toggled comes from both buttons, with false from the one released; only
  // the one switched on refills the list.
  connect(artNet_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ShowProtocol(OlaProtocol::ArtNet);
  });
  connect(e131_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ShowProtocol(OlaProtocol::E131);
  });
  auto has = [&](OlaProtocol protocol) {
    return std::any_of(ports_.begin(), ports_.end(), [&](const OlaNetworkPort& p) { return p.protocol == protocol; });
  };
  // A protocol without ports cannot be picked. With no ports at all both buttons are disabled, and
  // sACN is checked over an empty list.
  artNet_->setEnabled(has(OlaProtocol::ArtNet));
  e131_->setEnabled(has(OlaProtocol::E131));
  // Art-Net first when olad has it, as most desks send it.
  (has(OlaProtocol::ArtNet) ? artNet_ : e131_)->setChecked(true);
  ShowProtocol(has(OlaProtocol::ArtNet) ? OlaProtocol::ArtNet : OlaProtocol::E131);
  resize(640, 300);
}

// Called from code, this also moves the radio button, whose toggled signal runs the method once
// more inside setChecked. The nested call finds the button already checked, so it ends there. The
// lists are cleared after that, which keeps rows from appearing twice.
void OlaPatchDialog::ShowProtocol(OlaProtocol protocol) {
  (protocol == OlaProtocol::ArtNet ? artNet_ : e131_)->setChecked(true);
  list_->clear();
  shown_.clear();
  // Free ports first: patching one that feeds another universe moves it.
  for (bool free : {true, false}) {
    for (const OlaNetworkPort& port : ports_) {
      // Having a universe equal to `free` means the port belongs to the other pass. With A feeding
      // universe 3 and B and C free, the first pass adds B and C, the second A.
      if (port.protocol != protocol || port.universe.has_value() == free) continue;
      shown_.push_back(port);
      list_->addTopLevelItem(new QTreeWidgetItem(
          {QString::fromStdString(port.deviceName),
           QStringLiteral("%1: %2").arg(port.port).arg(QString::fromStdString(port.description)),
           port.universe ? QStringLiteral("universe %1").arg(*port.universe) : QStringLiteral("-")}));
    }
  }
  // A preselected row lets OK work at once, on a free port if there is one.
  if (!shown_.empty()) list_->setCurrentItem(list_->topLevelItem(0));
}

void OlaPatchDialog::accept() {
  // With no current row the index is -1, and the dialog stays open with chosen_ unchanged.
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  chosen_ = shown_[static_cast<std::size_t>(row)];
  QDialog::accept();
}

}  // namespace kelvaro::ui
