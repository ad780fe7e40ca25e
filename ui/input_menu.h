// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > DMX Input: an entry per kind of input, the one read now checked;
// the universe dialogs behind the Art-Net, sACN and OLA entries; the switch to
// the input chosen, with the boxes its start-up shows; and, for an OLA
// universe chosen by hand, the offer to patch an input port of olad to it.
#pragma once

#include <QObject>
#include <cstdint>

#include "dmx/input_choice.h"
#include "dmx/net/universe_scan.h"
#include "ui/input_session.h"

class QMenu;
class QWidget;

namespace kelvaro::ui {

// The boxes an input's start-up shows for Open's result, owned by `owner`.
void ShowOpenMessages(QWidget* owner, const InputChoice& source, const OpenResult& opened);

class InputMenu : public QObject {
  Q_OBJECT
 public:
  // Adds the submenu to `tools`; its boxes and dialogs belong to `owner`.
  InputMenu(QMenu* tools, InputSession& session, QWidget* owner);

  // Checks the entry of the input read now; a session that cannot switch
  // offers no choice.
  void ShowChoice();
  // Switches the session to `choice` (InputSession::Switch). After the
  // start-up, the boxes say what the new input's start-up found. False when
  // the input cannot be made (a box says why; nothing changes) or the session
  // reads an input it does not own.
  bool Switch(const InputChoice& choice);
  // olad's RPC port for the patch offer (9010 unless olad was started with another).
  void SetOlaPort(std::uint16_t port) { olaPort_ = port; }

 signals:
  // The user chose `choice` in the menu, and it is the input read now.
  void chosen(const InputChoice& choice);

 private:
  // The choice an entry stands for: the same input again goes on as it is.
  void Choose(const InputChoice& choice);
  void ChooseOlaUniverse();
  void ChooseNetworkUniverse(net::Protocol protocol);
  void OfferOlaPatch(unsigned universe);

  InputSession& session_;
  QWidget* owner_;
  QMenu* menu_ = nullptr;
  std::uint16_t olaPort_ = 9010;
};

}  // namespace kelvaro::ui
