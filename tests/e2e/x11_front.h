// SPDX-License-Identifier: GPL-3.0-or-later
// The X window manager's view of the front, for the end-to-end tests: whose
// window is active, and a pager's request to activate one.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace kelvaro::test {

class Front {
 public:
  Front();
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;
  // The process id of the active window's program (0: none, or not said).
  long ActivePid() const;
  // As a pager asks for it (the window manager obeys a pager).
  void Activate(std::uint64_t window) const;

 private:
  long Property(unsigned long window, const char* name, unsigned long type) const;
  _XDisplay* display_;
};

}  // namespace kelvaro::test
