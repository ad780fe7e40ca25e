// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/input_maker.h"

#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_input.h"
#endif
#include "dmx/demo_input.h"
#include "dmx/net/artnet_input.h"
#include "dmx/net/sacn_input.h"
#include "dmx/usb_dmx_receiver.h"
#ifdef _WIN32
#include "dmx/serial/windows_serial.h"
#else
#include "dmx/serial/tty_serial.h"
#endif
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

std::optional<std::string> Interface(const InputChoice& choice) {
  if (choice.networkInterface.empty()) return std::nullopt;
  return choice.networkInterface;
}

}  // namespace

InputMaker SystemInputMaker(std::optional<std::string> device) {
  return [device](const InputChoice& choice, QString& error) -> std::unique_ptr<DmxInput> {
    switch (choice.kind) {
      case InputKind::Usb:
#ifdef _WIN32
        return std::make_unique<UsbDmxReceiver>(dmx::serial::MakeWindowsSerialLayer(device));
#else
        return std::make_unique<UsbDmxReceiver>(std::make_unique<dmx::serial::TtySerialLayer>(device));
#endif
      case InputKind::Demo:
        return std::make_unique<DemoInput>(choice.demo, DemoInput::DefaultStep(choice.demo));
      case InputKind::Ola:
#ifdef KELVARO_HAVE_OLA
        return std::make_unique<OlaInput>(choice.universe);
#else
        break;
#endif
      case InputKind::ArtNet:
        return std::make_unique<net::ArtNetInput>(static_cast<std::uint16_t>(choice.universe), Interface(choice));
      case InputKind::Sacn:
        return std::make_unique<net::SacnInput>(static_cast<std::uint16_t>(choice.universe), Interface(choice));
    }
    error = status::InputNotInThisBuild(choice.kind);
    return nullptr;
  };
}

const net::NetworkInput* AsNetworkInput(const DmxInput& input) {
  return dynamic_cast<const net::NetworkInput*>(&input);
}

net::NetworkInput* AsNetworkInput(DmxInput& input) { return dynamic_cast<net::NetworkInput*>(&input); }

}  // namespace kelvaro::ui
