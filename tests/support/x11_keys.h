// SPDX-License-Identifier: GPL-3.0-or-later
// The key state of the X server, for tests that check no key stays down.
#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::test {

// True when the key that carries this keysym (XK_...) is down on $DISPLAY.
bool KeyIsDown(std::uint32_t keysym);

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
  // WM_NAME as `bytes` of the type named `encoding` ("COMPOUND_TEXT",
  // "UTF8_STRING", "STRING"), as a toolkit without _NET_WM_NAME sets it.
  void RenameEncoded(const std::string& encoding, const std::string& bytes);
  unsigned long id() const { return window_; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace kelvaro::test
