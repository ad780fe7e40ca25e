// SPDX-License-Identifier: GPL-3.0-or-later
// The key state of the X server, for tests that check no key stays down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvaro::test {

// True when the key that carries this keysym (XK_...) is down on $DISPLAY.
bool KeyIsDown(std::uint32_t keysym);

// Gives a window of any client a new title (WM_NAME and, in UTF-8,
// _NET_WM_NAME), as the program that owns it would; set when this returns.
void Retitle(unsigned long window, const std::string& title);

// Sets WM_NAME alone (no _NET_WM_NAME) in the encoding an Xlib program
// chooses: "STRING" (Latin-1), "UTF8_STRING" or "COMPOUND_TEXT"; `title` is
// UTF-8. False when Xlib cannot encode it so.
bool SetWmName(unsigned long window, const std::string& title, const std::string& encoding);

// A plain top-level window of this process on $DISPLAY, with _NET_WM_PID set
// as toolkits set it; mapped until destroyed.
class OwnWindow {
 public:
  explicit OwnWindow(const std::string& title);
  ~OwnWindow();
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  // A new title (WM_NAME), set on the server when this returns.
  void Rename(const std::string& title);
  // The process id (_NET_WM_PID) and the client leader (WM_CLIENT_LEADER)
  // it names, as another toolkit or program would set them; none removes
  // the property. Set on the server when this returns.
  void SetPid(std::optional<unsigned long> pid);
  void SetLeader(std::optional<unsigned long> leader);
  // Asks the window manager, as a pager would (_NET_RESTACK_WINDOW), to put
  // it above or below every other window; Unmap withdraws it. Each returns
  // once the request is on the server, not once it is carried out.
  void Restack(bool top);
  void Unmap();
  unsigned long window() const { return window_; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace kelvaro::test
