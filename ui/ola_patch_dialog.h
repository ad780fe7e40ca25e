// SPDX-License-Identifier: GPL-3.0-or-later
// "Patch OLA universe N": offered when the OLA universe chosen has no input
// port. The user picks the protocol (Art-Net or sACN / E1.31) and one of
// olad's input ports of it, each named by its device, which says the network
// card it listens on; OK patches it to the universe.
#pragma once

#include <QDialog>
#include <optional>
#include <vector>

#include "dmx/ola_patch.h"

class QRadioButton;
class QTreeWidget;

namespace kelvaro::ui {

class OlaPatchDialog : public QDialog {
  Q_OBJECT
 public:
  OlaPatchDialog(unsigned universe, std::vector<OlaNetworkPort> ports, QWidget* parent);

  // The ports listed now (those of the protocol chosen), in list order.
  const std::vector<OlaNetworkPort>& shown() const { return shown_; }
  // Lists the ports of this protocol.
  void ShowProtocol(OlaProtocol protocol);
  // The port chosen with OK; none before.
  const std::optional<OlaNetworkPort>& chosen() const { return chosen_; }

  void accept() override;

 private:
  std::vector<OlaNetworkPort> ports_;
  std::vector<OlaNetworkPort> shown_;
  std::optional<OlaNetworkPort> chosen_;
  QRadioButton* artNet_;
  QRadioButton* e131_;
  QTreeWidget* list_;
};

}  // namespace kelvaro::ui
