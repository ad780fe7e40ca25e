// SPDX-License-Identifier: GPL-3.0-or-later
// A foot terminal as a target window on a Wayland desktop (see TerminalTarget).
#pragma once

#include <string>

#include "terminal_target.h"

namespace kelvaro::test {

class FootTarget : public TerminalTarget {
 public:
  // Starts `foot [--app-id=appId] -T title`. Empty appId: foot's own ("foot").
  explicit FootTarget(std::string title, std::string appId = {});
  const std::string& appId() const { return appId_; }

 private:
  std::string appId_;
};

}  // namespace kelvaro::test
