// SPDX-License-Identifier: GPL-3.0-or-later
// Making the DMX input for a choice: the one place that names the concrete
// inputs of this build.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dmx/dmx_input.h"
#include "dmx/net/network_input.h"

namespace kelvaro::ui {

// Makes the input for a choice, not yet opened; null with `error` set (a
// reason for status::InputNotMade) when this build cannot.
using InputMaker = std::function<std::unique_ptr<DmxInput>(const InputChoice& choice, QString& error)>;

// The inputs of this build; `device`: the tty or COM port of --device.
InputMaker SystemInputMaker(std::optional<std::string> device);

// An Art-Net or sACN input's own view (its sources, the universes it saw);
// null for every other input.
const net::NetworkInput* AsNetworkInput(const DmxInput& input);
net::NetworkInput* AsNetworkInput(DmxInput& input);

}  // namespace kelvaro::ui
