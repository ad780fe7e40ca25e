// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/network_input_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dmx/net/artnet_packet.h"
#include "dmx/net/sacn_packet.h"
#include "ui/ids.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

// Builds a form for picking a universe and a network card, with a list of the universes that the
// `seen` callback reports. The spin box and the card box hold the answer: picking a list row only
// writes its number into the spin box, and universe() and interface() read the two widgets back. A
// timer calls Refresh, which asks the callback again and refills the list when its contents
// differ.
NetworkInputDialog::NetworkInputDialog(net::Protocol protocol, unsigned universe, std::optional<std::string> interface,
                                       std::vector<net::NetInterface> interfaces, SeenList seen, QWidget* parent)
    : QDialog(parent), protocol_(protocol), interfaces_(std::move(interfaces)), seen_(std::move(seen)) {
  const bool artNet = protocol == net::Protocol::ArtNet;
  setObjectName(QString::number(ids::NetworkInputDialog));
  setWindowTitle(status::NetworkInputTitle(artNet));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  universe_ = new QSpinBox(this);
  universe_->setObjectName(QString::number(ids::NetworkUniverseEdit));
  // The range comes before the value because QSpinBox clamps setValue to the range it has: with
  // its default of 0 to 99, universe 300 would become 99.
  universe_->setRange(artNet ? 0 : net::sacn::MinUniverse, artNet ? net::artnet::MaxPortAddress : net::sacn::MaxUniverse);
  universe_->setValue(static_cast<int>(universe));
  form->addRow(status::NetworkUniverseLabel(artNet), universe_);
  card_ = new QComboBox(this);
  card_->setObjectName(QString::number(ids::NetworkCardCombo));
  // Index 0 stands for all cards and carries no data; interface() relies on this position.
  card_->addItem(status::AllNetworkCards());
  for (const net::NetInterface& i : interfaces_) {
    card_->addItem(status::NetworkCard(QString::fromStdString(i.name), QString::fromStdString(net::FormatAddress(i.address))),
                   QString::fromStdString(i.name));
    // The start choice may be a card's name or its address, so both are compared. A card that is
    // not in the list matches nothing, and the box stays on all cards.
    if (interface && (i.name == *interface || net::FormatAddress(i.address) == *interface)) {
      card_->setCurrentIndex(card_->count() - 1);
    }
  }
  form->addRow(status::NetworkCardLabel(), card_);
  layout->addLayout(form);
  auto* numbering = new QLabel(status::UniverseNumbering(artNet), this);
  numbering->setObjectName(QString::number(ids::NetworkNumberingNote));
  numbering->setWordWrap(true);
  layout->addWidget(numbering);

  layout->addWidget(new QLabel(status::UniversesSeenLabel(), this));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(ids::NetworkSeenList));
  list_->setColumnCount(3);
  list_->setHeaderLabels(status::UniversesSeenColumns());
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  layout->addWidget(list_);
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // Without a current row the spin box keeps its number.
    if (item) universe_->setValue(item->data(0, Qt::UserRole).toInt());
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Written again here because the spin box may have been edited since the row became current,
    // and a double click on the current row signals no change.
    universe_->setValue(item->data(0, Qt::UserRole).toInt());
    accept();
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  timer_ = new QTimer(this);
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, &NetworkInputDialog::Refresh);
  timer_->start();
  Refresh();
  resize(520, 400);
}

unsigned NetworkInputDialog::universe() const { return static_cast<unsigned>(universe_->value()); }

std::optional<std::string> NetworkInputDialog::interface() const {
  // An address given at the start comes back as the card's name, since that is what the entry's
  // data holds.
  if (card_->currentIndex() <= 0) return std::nullopt;
  return card_->currentData().toString().toStdString();
}

void NetworkInputDialog::Refresh() {
  if (!seen_) return;
  const std::vector<net::SeenUniverse> seen = seen_();
  // Rebuilt only when it changed, so a selection stays.
  if (list_->topLevelItemCount() == static_cast<int>(seen.size())) {
    bool same = true;
    // Row k is compared with entry k, so the same universes in another order count as a change.
    for (int k = 0; k < list_->topLevelItemCount() && same; ++k) {
      const QTreeWidgetItem* item = list_->topLevelItem(k);
      same = item->data(0, Qt::UserRole).toInt() == seen[static_cast<std::size_t>(k)].universe &&
             item->text(2) == QString::fromStdString(net::FormatAddress(seen[static_cast<std::size_t>(k)].address)) &&
             item->text(1) == QString::fromStdString(seen[static_cast<std::size_t>(k)].source);
    }
    if (same) return;
  }
  list_->clear();
  for (const net::SeenUniverse& u : seen) {
    // Giving the list as parent appends the item and hands its ownership to the list.
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::number(u.universe));
    item->setData(0, Qt::UserRole, static_cast<int>(u.universe));
    item->setText(1, QString::fromStdString(u.source));
    item->setText(2, QString::fromStdString(net::FormatAddress(u.address)));
  }
}

}  // namespace kelvaro::ui
