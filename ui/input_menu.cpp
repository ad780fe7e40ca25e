// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/input_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QInputDialog>
#include <QMenu>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/dialog_units.h"
#include "ui/ids.h"
#include "ui/message_box.h"
#include "ui/network_input_dialog.h"
#include "ui/status_texts.h"
#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_patch.h"
#include "ui/ola_patch_dialog.h"
#endif

namespace kelvaro::ui {

void ShowOpenMessages(QWidget* owner, const InputChoice& source, const OpenResult& opened) {
  // The first box says what to do next, below its own text.
  const QStringList openMessages = status::OpenMessages(source, opened);
  for (qsizetype k = 0; k < openMessages.size(); ++k) {
    BoxExtras extras;
    if (k == 0) extras.details = status::OpenNextSteps(source, opened);
    ShowMessage(owner, openMessages[k], {}, BoxIcon::None, false, extras);
  }
}

InputMenu::InputMenu(QMenu* tools, InputSession& session, QWidget* owner)
    : QObject(owner), session_(session), owner_(owner) {
  menu_ = tools->addMenu(QStringLiteral("DMX Input"));
  menu_->setObjectName(QString::number(ids::InputMenu));
  auto* group = new QActionGroup(menu_);
  auto add = [&](int id, const char* text, std::function<void()> handler) {
    QAction* action = Numbered(menu_->addAction(QString::fromUtf8(text)), id);
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, std::move(handler));
  };
  add(ids::CmdInputUsb, "USB interface", [this] { Choose(InputChoice::Usb()); });
#ifdef KELVARO_HAVE_OLA
  add(ids::CmdInputOla, "OLA universe...", [this] { ChooseOlaUniverse(); });
#endif
  add(ids::CmdInputArtNet, "Art-Net universe...", [this] { ChooseNetworkUniverse(net::Protocol::ArtNet); });
  add(ids::CmdInputSacn, "sACN universe...", [this] { ChooseNetworkUniverse(net::Protocol::Sacn); });
  add(ids::CmdInputDemo, "Demo chase", [this] { Choose(InputChoice::Demo(DemoMode::Chase)); });
  add(ids::CmdInputDemoSweep, "Demo sweep", [this] { Choose(InputChoice::Demo(DemoMode::Sweep)); });
  ShowChoice();
}

void InputMenu::ShowChoice() {
  const InputChoice& current = session_.current();
  // A window that reads from an input it does not own offers no choice.
  const bool owned = session_.CanSwitch();
  menu_->setEnabled(owned);
  auto entry = [&](int id) { return menu_->findChild<QAction*>(QString::number(id)); };
  auto check = [&](int id, bool checked) {
    if (QAction* action = entry(id)) action->setChecked(owned && checked);
  };
  check(ids::CmdInputUsb, current.kind == InputKind::Usb);
  check(ids::CmdInputOla, current.kind == InputKind::Ola);
  check(ids::CmdInputArtNet, current.kind == InputKind::ArtNet);
  check(ids::CmdInputSacn, current.kind == InputKind::Sacn);
  check(ids::CmdInputDemo, current.kind == InputKind::Demo && current.demo == DemoMode::Chase);
  check(ids::CmdInputDemoSweep, current.kind == InputKind::Demo && current.demo == DemoMode::Sweep);
  if (QAction* ola = entry(ids::CmdInputOla)) {
    ola->setText(owned && current.kind == InputKind::Ola ? QStringLiteral("OLA universe %1...").arg(current.universe)
                                                          : QStringLiteral("OLA universe..."));
  }
}

void InputMenu::ChooseNetworkUniverse(net::Protocol protocol) {
  const InputChoice current = session_.current();
  const bool artNet = protocol == net::Protocol::ArtNet;
  const InputKind kind = artNet ? InputKind::ArtNet : InputKind::Sacn;
  const bool same = current.kind == kind;
  const unsigned universe = same ? current.universe : (artNet ? 0 : 1);
  std::optional<std::string> card;
  if (same && !current.networkInterface.empty()) card = current.networkInterface;
  // The universes seen: the running input of the protocol lists them itself;
  // otherwise a scan listens while the dialog is open.
  NetworkInputDialog::SeenList seen;
  std::unique_ptr<net::UniverseScan> scan;
  const net::NetworkInput* running = same ? AsNetworkInput(session_.input()) : nullptr;
  if (running) {
    seen = [running] { return running->SeenUniverses(); };
  } else {
    scan = std::make_unique<net::UniverseScan>(protocol, std::nullopt);
    if (scan->Start()) seen = [s = scan.get()] { return s->Seen(); };
  }
  NetworkInputDialog dialog(protocol, universe, card, net::SystemNetwork()->Interfaces(), seen, owner_);
  const int answer = dialog.exec();
  // The port is the input's from here on.
  scan.reset();
  if (answer != QDialog::Accepted) {
    ShowChoice();
    return;
  }
  const std::string chosenCard = dialog.interface().value_or(std::string());
  Choose(artNet ? InputChoice::ArtNet(dialog.universe(), chosenCard)
                : InputChoice::Sacn(dialog.universe(), chosenCard));
}

void InputMenu::ChooseOlaUniverse() {
  const InputChoice& current = session_.current();
  QInputDialog dialog(owner_);
  dialog.setObjectName(QStringLiteral("olaUniverseDialog"));
  dialog.setWindowTitle(QStringLiteral("OLA universe"));
  dialog.setLabelText(QStringLiteral("Receive DMX from OLA universe:"));
  dialog.setInputMode(QInputDialog::IntInput);
  dialog.setIntRange(0, static_cast<int>(MaxOlaUniverse));
  dialog.setIntValue(current.kind == InputKind::Ola ? static_cast<int>(current.universe) : 1);
  if (dialog.exec() != QDialog::Accepted) {
    ShowChoice();
    return;
  }
  Choose(InputChoice::Ola(static_cast<unsigned>(dialog.intValue())));
}

void InputMenu::Choose(const InputChoice& choice) {
  if (session_.current() != choice && !Switch(choice)) {
    ShowChoice();
    return;
  }
  emit chosen(choice);
  // Offered only here, when the user has just chosen the universe (again:
  // olad may have come up since), never for a show file or the command line,
  // which may name one that a program on this machine feeds without any
  // input port. Without olad there is nothing to offer.
  if (choice.kind == InputKind::Ola) OfferOlaPatch(choice.universe);
}

bool InputMenu::Switch(const InputChoice& choice) {
  const InputSession::SwitchResult result = session_.Switch(choice);
  if (!result.switched) {
    if (!result.error.isEmpty()) {
      Warn(owner_, status::InputNotMade(QString::fromStdString(InputName(choice)), result.error));
    }
    return false;
  }
  if (result.opened) ShowOpenMessages(owner_, session_.current(), *result.opened);
  return true;
}

void InputMenu::OfferOlaPatch([[maybe_unused]] unsigned universe) {
#ifdef KELVARO_HAVE_OLA
  const OlaInputPorts ports = FetchOlaInputPorts(universe, olaPort_);
  if (!ports.answered || ports.universeFed) return;
  if (ports.network.empty()) {
    ShowMessage(owner_, status::OlaNothingToPatch(universe), {}, BoxIcon::None);
    return;
  }
  OlaPatchDialog dialog(universe, ports.network, owner_);
  if (dialog.exec() != QDialog::Accepted || !dialog.chosen()) return;
  const std::string error = PatchOlaInputPort(*dialog.chosen(), universe, olaPort_);
  if (!error.empty()) Warn(owner_, status::OlaPatchFailed(universe, QString::fromStdString(error)));
#endif
}

}  // namespace kelvaro::ui
