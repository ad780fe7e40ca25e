// SPDX-License-Identifier: GPL-3.0-or-later
// The guardian's side of the window system: a connection of its own, made at
// start-up, over which it lets go of keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/guardian/guard_record.h"

namespace kelvaro::desktop::guardian {

class Releaser {
 public:
  virtual ~Releaser() = default;
  // A descriptor the window system writes to (its events must be read so
  // they do not pile up), -1 for none; HandleEvents reads what has come.
  virtual int EventFd() const { return -1; }
  virtual void HandleEvents() {}
  // Lets go of the keys, in the order given; true when the window system has
  // taken the releases.
  virtual bool Release(const std::vector<GuardKey>& keys) = 0;
};

// Null, with the reason in `error`, when the window system cannot be reached.
std::unique_ptr<Releaser> MakeX11Releaser(const std::string& display, std::string& error);
std::unique_ptr<Releaser> MakeKdeReleaser(const std::string& display, std::string& error);
std::unique_ptr<Releaser> MakeWindowsReleaser(std::string& error);

}  // namespace kelvaro::desktop::guardian
