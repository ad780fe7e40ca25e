// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal a Wayland test binary types into, as its build says:
// weston-terminal with KELVARO_WESTON_TARGET (on KWin, where foot does not
// run), foot otherwise.
#pragma once

#ifdef KELVARO_WESTON_TARGET
#include "weston_target.h"
namespace kelvaro::test {
using Terminal = WestonTarget;
}  // namespace kelvaro::test
#else
#include "foot_target.h"
namespace kelvaro::test {
using Terminal = FootTarget;
}  // namespace kelvaro::test
#endif
