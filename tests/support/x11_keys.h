// The key state of the X server, for tests that check no key stays down.
#pragma once

#include <cstdint>

namespace kelvaro::test {

// True when the key that carries this keysym (XK_...) is down on $DISPLAY.
bool KeyIsDown(std::uint32_t keysym);

}  // namespace kelvaro::test
