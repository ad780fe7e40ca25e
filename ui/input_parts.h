// The DMX input the main window reads from, owned together with what it reads
// through (the serial layer under the USB receiver, the demo chase that plays
// into the simulated line), and the names --input and a project file give it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dmx/demo_chase.h"
#include "dmx/dmx_input.h"
#include "dmx/serial/serial_port.h"

namespace kelvaro::ui {

struct InputChoice {
  SourceKind kind = SourceKind::UsbInterface;
  unsigned universe = 1;  // OlaUniverse only
  bool sweep = false;     // Demo only: the sweep on channel 1 instead of the chase
  bool operator==(const InputChoice&) const = default;
};

// "usb", "ola:N", "demo", "demo:sweep": as --input names it.
std::string InputName(const InputChoice& choice);
// The choice a name stands for ("ola" is universe 1, "demo:chase" is "demo");
// none for anything else.
std::optional<InputChoice> ParseInputName(std::string_view name);

struct InputParts {
  InputChoice choice;
  // Declared in this order so that they go in the reverse one: the chase
  // stops before the receiver, the receiver before the layer it reads through.
  std::unique_ptr<dmx::serial::SerialLayer> layer;
  std::unique_ptr<DmxInput> input;
  std::unique_ptr<DemoChase> chase;
};

// Makes the input for a choice, not yet opened; null with `error` set when
// this build cannot (no OLA on Windows or without libola).
using InputMaker = std::function<std::unique_ptr<InputParts>(const InputChoice& choice, std::string& error)>;

// The inputs of this build; `device`: the tty or COM port of --device.
InputMaker SystemInputMaker(std::optional<std::string> device);

// Stops the input (and its chase) and frees it once its threads have ended,
// looked at from the event loop. One whose thread does not end (blocked in a
// device) is left to the end of the process, never waited for.
void Retire(std::unique_ptr<InputParts> parts);

}  // namespace kelvaro::ui
