// SPDX-License-Identifier: GPL-3.0-or-later
// "Art-Net universe..." and "sACN universe...": the universe to listen to,
// the network card (all, or one from the list with its address), and the
// universes seen on the network lately to pick from (refreshed while the
// dialog is open; double-click one to take it).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dmx/net/network.h"
#include "dmx/net/universe_directory.h"
#include "dmx/net/universe_scan.h"

class QComboBox;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace kelvaro::ui {

class NetworkInputDialog : public QDialog {
  Q_OBJECT
 public:
  using SeenList = std::function<std::vector<net::SeenUniverse>()>;
  // `universe`, `interface`: the choice shown first. `seen`: asked every half
  // second for the universes on the network.
  NetworkInputDialog(net::Protocol protocol, unsigned universe, std::optional<std::string> interface,
                     std::vector<net::NetInterface> interfaces, SeenList seen, QWidget* parent);

  unsigned universe() const;
  // The network card chosen by name; none for all.
  std::optional<std::string> interface() const;
  // Reads the seen universes again (the timer calls it).
  void Refresh();

 private:
  net::Protocol protocol_;
  std::vector<net::NetInterface> interfaces_;
  SeenList seen_;
  QSpinBox* universe_;
  QComboBox* card_;
  QTreeWidget* list_;
  QTimer* timer_;
};

}  // namespace kelvaro::ui
