// SPDX-License-Identifier: GPL-3.0-or-later
// What the Wayland base does for every family, checked by each family's test
// binary on its own real compositor, with its own kind of terminal window.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/text_utf.h"
#include "desktop/desktop_choice.h"
#include "desktop/wayland/wayland_desktop.h"

namespace kelvaro::test {

// A window that closes while Focus waits for it: the wait ends when the close
// is read, not at the bound (a window that is gone never takes the focus).
template <typename Target>
void ExpectFocusGivesUpWhenTheWindowCloses(desktop::wayland::WaylandDesktop& desktop, Target& other,
                                           const std::string& title) {
  Target closing(title);
  ASSERT_TRUE(closing.WaitReady(desktop));
  const desktop::WindowId window = closing.window();
  ASSERT_TRUE(desktop.Focus(other.window()));
  closing.Close();  // gone at the compositor; the desktop has not read that yet
  const auto bound = desktop.focusWait;
  desktop.focusWait = std::chrono::seconds(20);
  const auto start = std::chrono::steady_clock::now();
  const bool focused = desktop.Focus(window);
  const auto took = std::chrono::steady_clock::now() - start;
  desktop.focusWait = bound;
  EXPECT_FALSE(focused);
  EXPECT_LT(took, std::chrono::seconds(10)) << "the focus wait ran out its bound for a window that had closed";
  EXPECT_TRUE(desktop.FocusInside(other.window()));
}

// A lost connection (the compositor's end closes) is said to the watcher of
// the descriptor (-1); the next call connects again and names the new
// descriptor, which is the one the window changes arrive on.
template <typename Desktop, typename Target>
void ExpectALostConnectionIsMadeAgain(const std::string& existingTitle, const std::string& newTitle) {
  Desktop desktop;
  std::vector<int> told;
  desktop.OnEventFdChange([&](int fd) { told.push_back(fd); });
  ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  const int first = desktop.EventFd();
  ASSERT_GE(first, 0);
  EXPECT_EQ(told, std::vector<int>{first});

  ASSERT_EQ(shutdown(first, SHUT_RDWR), 0);
  EXPECT_FALSE(desktop.ProcessEvents());
  EXPECT_EQ(desktop.EventFd(), -1);
  EXPECT_EQ(told, (std::vector<int>{first, -1}));

  // The next cue's lookup connects again.
  EXPECT_NE(desktop.FindTopLevel(u"", common::Utf8ToU16(existingTitle)), desktop::NoWindow);
  const int again = desktop.EventFd();
  ASSERT_GE(again, 0);
  EXPECT_EQ(told, (std::vector<int>{first, -1, again}));
  EXPECT_TRUE(desktop.ProcessEvents());

  // A new window is announced on the new descriptor.
  Target added(newTitle);
  pollfd readable{again, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 10000), 1);
  bool listed = false;
  for (int i = 0; i < 500 && !listed; ++i) {
    EXPECT_TRUE(desktop.ProcessEvents());
    listed = desktop.FindTopLevel(u"", common::Utf8ToU16(newTitle)) != desktop::NoWindow;
    if (!listed) desktop.Pause(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listed);
}

// The program's own choice on this compositor is `name`, connected (its
// descriptor watched), with `warning`.
inline void ExpectTheChoicePicks(const std::string& name,
                                 desktop::DesktopWarning warning = desktop::DesktopWarning::None) {
  desktop::DesktopChoice choice = desktop::ChooseDesktop("auto", desktop::DesktopEnvironment::FromProcess());
  ASSERT_TRUE(choice.desktop);
  EXPECT_EQ(choice.desktop->Name(), name);
  ASSERT_FALSE(choice.notes.empty());
  EXPECT_EQ(choice.notes.back(), "desktop: " + name);
  EXPECT_EQ(choice.warning, warning);
  EXPECT_GE(choice.desktop->EventFd(), 0);
  EXPECT_TRUE(choice.desktop->ProcessEvents());  // the connection is there
}

}  // namespace kelvaro::test
