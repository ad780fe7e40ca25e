// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/input_choice.h"

#include <charconv>

namespace kelvaro {

namespace {

// Up to nine digits, nothing else.
std::optional<unsigned> Digits(std::string_view text) {
  // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so from_chars below cannot
  // overflow and its result needs no check. A sign or a blank gives nullopt; leading zeros pass,
  // so "007" reads as 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A dotted quad: four numbers of one to three digits, each at most 255.
bool IsIpv4Address(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    // The last part takes all the text that is left, so "1.2.3.4.5" leaves "4.5" for it, and
    // Digits refuses the dot.
    const std::size_t end = part < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return false;
    const std::string_view number = text.substr(0, end);
    const std::optional<unsigned> value = number.size() <= 3 ? Digits(number) : std::nullopt;
    if (!value || *value > 255) return false;
    text = part < 3 ? text.substr(end + 1) : std::string_view();
  }
  return true;
}

// An interface's name (any printable bytes: Windows names hold blanks and
// letters beyond ASCII) or, when it is made of digits and dots alone, an IPv4
// address. Whether the machine has it is for the input to find out.
bool IsInterface(std::string_view text) {
  if (text.empty() || text.size() > MaxInterfaceName) return false;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test for control
    // characters; the cast lets UTF-8 names through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  if (text.find_first_not_of("0123456789.") == std::string_view::npos) return IsIpv4Address(text);
  return true;
}

InputNameParse Fail(InputNameError error) { return {std::nullopt, error}; }

// "N" or "N@IFACE" after "artnet:" or "sacn:".
InputNameParse Network(InputKind kind, std::string_view rest, unsigned lowest, unsigned highest) {
  const std::size_t at = rest.find('@');
  // Without an '@', at is npos and substr takes the whole rest. "@eth0" gives an empty number and
  // so BadNumber, before the interface is looked at.
  const std::optional<unsigned> number = Digits(rest.substr(0, at));
  if (!number) return Fail(InputNameError::BadNumber);
  if (*number < lowest || *number > highest) return Fail(InputNameError::NumberOutOfRange);
  InputChoice choice{kind, *number, DemoMode::Chase, {}};
  // An '@' with nothing after it is an error: "1@" gives BadInterface, while "1" leaves the
  // interface empty.
  if (at != std::string_view::npos) {
    const std::string_view networkInterface = rest.substr(at + 1);
    if (!IsInterface(networkInterface)) return Fail(InputNameError::BadInterface);
    choice.networkInterface = std::string(networkInterface);
  }
  return {choice, {}};
}

// substr stops at the end of a short text, which then simply compares unequal.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

// Writes one form per choice, so the parser's shorthands come back changed: "ola" as "ola:1",
// "demo:chase" as "demo". Ranges are not checked here; a choice built with sACN universe 0 gives a
// name that ParseInputName refuses.
std::string InputName(const InputChoice& choice) {
  const std::string at = choice.networkInterface.empty() ? std::string() : "@" + choice.networkInterface;
  switch (choice.kind) {
    case InputKind::Ola:
      return "ola:" + std::to_string(choice.universe);
    case InputKind::ArtNet:
      return "artnet:" + std::to_string(choice.universe) + at;
    case InputKind::Sacn:
      return "sacn:" + std::to_string(choice.universe) + at;
    case InputKind::Demo:
      return choice.demo == DemoMode::Sweep ? "demo:sweep" : "demo";
    case InputKind::Usb:
      break;
  }
  return "usb";
}

InputNameParse ParseInputName(std::string_view name) {
  if (name == "usb") return {InputChoice::Usb(), {}};
  if (name == "demo" || name == "demo:chase") return {InputChoice::Demo(DemoMode::Chase), {}};
  if (name == "demo:sweep") return {InputChoice::Demo(DemoMode::Sweep), {}};
  if (name == "ola") return {InputChoice::Ola(1), {}};
  if (StartsWith(name, "ola:")) {
    const std::optional<unsigned> universe = Digits(name.substr(4));
    if (!universe) return Fail(InputNameError::BadNumber);
    // No range check is needed: the nine digits that Digits allows end exactly at MaxOlaUniverse.
    return {InputChoice::Ola(*universe), {}};
  }
  // Unlike "ola", these kinds have no default universe, so the bare word is a missing number, not
  // an unknown kind.
  if (name == "artnet" || name == "sacn") return Fail(InputNameError::BadNumber);
  if (StartsWith(name, "artnet:")) return Network(InputKind::ArtNet, name.substr(7), 0, MaxArtNetPortAddress);
  if (StartsWith(name, "sacn:")) return Network(InputKind::Sacn, name.substr(5), MinSacnUniverse, MaxSacnUniverse);
  return Fail(InputNameError::UnknownKind);
}

std::chrono::milliseconds SignalLossTime(InputKind kind) {
  switch (kind) {
    case InputKind::Sacn:
      return std::chrono::milliseconds(2500);
    case InputKind::ArtNet:
    case InputKind::Ola:
      return std::chrono::milliseconds(4500);
    case InputKind::Usb:
    case InputKind::Demo:
      break;
  }
  return std::chrono::milliseconds(1000);
}

}  // namespace kelvaro
