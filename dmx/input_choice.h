// SPDX-License-Identifier: GPL-3.0-or-later
// Which DMX input to read: the one choice that the command line (--input),
// Tools > DMX Input and a project file name, with its one name form and its
// one parser.
//
//   usb                      the USB-DMX512 interface
//   ola[:N]                  universe N (default 1) of the local olad
//   artnet:N[@IFACE]         Art-Net Port-Address N, 0..32767 (Net, Sub-Net, Universe)
//   sacn:N[@IFACE]           sACN (E1.31) universe N, 1..63999
//   demo, demo:chase         the built-in chase over channels 1-24
//   demo:sweep               channel 1 stepped through ten levels and back
//
// IFACE is a network interface's name or one of its IPv4 addresses; without
// it a network input listens on every IPv4 interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

enum class InputKind { Usb, Ola, ArtNet, Sacn, Demo };

enum class DemoMode { Chase, Sweep };

inline constexpr unsigned MaxArtNetPortAddress = 32767;  // 15 bits
inline constexpr unsigned MinSacnUniverse = 1;
inline constexpr unsigned MaxSacnUniverse = 63999;
inline constexpr unsigned MaxOlaUniverse = 999999999;  // as many digits as the name allows
// Bytes of an interface name or address; the longest name then still fits a
// project file's 255 bytes.
inline constexpr std::size_t MaxInterfaceName = 200;

struct InputChoice {
  InputKind kind = InputKind::Usb;
  unsigned universe = 0;            // Ola, ArtNet (the Port-Address), Sacn
  DemoMode demo = DemoMode::Chase;  // Demo
  std::string networkInterface;     // ArtNet, Sacn: empty = every IPv4 interface

  static InputChoice Usb() { return {}; }
  static InputChoice Ola(unsigned universe) { return {InputKind::Ola, universe, DemoMode::Chase, {}}; }
  static InputChoice ArtNet(unsigned portAddress, std::string networkInterface = {}) {
    return {InputKind::ArtNet, portAddress, DemoMode::Chase, std::move(networkInterface)};
  }
  static InputChoice Sacn(unsigned universe, std::string networkInterface = {}) {
    return {InputKind::Sacn, universe, DemoMode::Chase, std::move(networkInterface)};
  }
  static InputChoice Demo(DemoMode mode = DemoMode::Chase) { return {InputKind::Demo, 0, mode, {}}; }

  bool IsDemo() const { return kind == InputKind::Demo; }
  bool IsNetwork() const { return kind == InputKind::ArtNet || kind == InputKind::Sacn; }
  bool operator==(const InputChoice&) const = default;
};

// Why a name is not a choice.
enum class InputNameError {
  UnknownKind,      // not one of the forms above
  BadNumber,        // no number, or not digits
  NumberOutOfRange, // digits, beyond the kind's range
  BadInterface,     // an empty, over-long or unprintable interface, or a malformed IPv4 address
};

struct InputNameParse {
  std::optional<InputChoice> choice;
  InputNameError error = InputNameError::UnknownKind;  // when there is no choice
};

// The name of a choice, which ParseInputName reads back as the same choice:
// "usb", "ola:7", "artnet:0", "sacn:1@eth0", "demo", "demo:sweep".
std::string InputName(const InputChoice& choice);
InputNameParse ParseInputName(std::string_view name);

// How long a source of the kind may stay silent before its signal counts as
// lost. A USB line (and the demo on its simulated one) sends continuously.
// Network senders may repeat unchanged levels only every few seconds: sACN at
// least every 2.5 s (its own loss time); Art-Net senders typically every 3 to
// 4 s, and olad passes on what they send.
std::chrono::milliseconds SignalLossTime(InputKind kind);

}  // namespace kelvaro
