// The desktop as the key player needs it: find a top-level window, bring it
// forward, and inject key presses and releases by Windows virtual-key code.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace kelvaro::platform {

using WindowId = std::uint64_t;
inline constexpr WindowId NoWindow = 0;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-level window whose whole class name and whole title equal the given
  // ones; an empty string matches any. NoWindow when there is none.
  virtual WindowId FindTopLevel(std::u16string_view className, std::u16string_view title) = 0;
  // Brings the window to the foreground; the result is not relied on.
  virtual void Raise(WindowId window) = 0;
  // Gives the window the keyboard focus; the result is not relied on.
  virtual void Focus(WindowId window) = 0;
  // Joins a press or release of the virtual key to the keyboard input.
  virtual void SendKey(std::uint8_t virtualKey, bool keyUp) = 0;
  // Pauses the calling thread.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

}  // namespace kelvaro::platform
