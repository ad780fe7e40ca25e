// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up wires to the chosen desktop: the event watch that follows the
// desktop's descriptor across a lost and remade connection, and the words of
// the start-up box for what the choice asks the user to do.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/recording_desktop.h"
#include "ui/desktop_events.h"
#include "ui/status_texts.h"

namespace kelvaro {
namespace {

// A desktop whose window system speaks through a socket pair: the test writes
// at the far end, ProcessEvents reads. Lose() breaks the connection as a
// compositor that went away does; Reconnect() makes a new one, as the next cue
// does, and says so.
class SocketDesktop : public desktop::RecordingDesktop {
 public:
  SocketDesktop() { Connect(); }
  ~SocketDesktop() override { CloseEnds(); }
  int EventFd() const override { return lost_ ? -1 : ends_[0]; }
  bool DoProcessEvents() override {
    if (lost_) return false;
    char buffer[64];
    const ssize_t n = read(ends_[0], buffer, sizeof buffer);
    if (n <= 0) {
      lost_ = true;
      EventFdChanged();
      return false;
    }
    received += static_cast<int>(n);
    return true;
  }
  void Lose() {
    close(ends_[1]);  // the far end goes: the descriptor reads end-of-file for ever
    ends_[1] = -1;
  }
  // reuseNumbers: the old descriptors close first, so the new ones most
  // likely get their numbers; else the new ones are made while the old are open.
  void Reconnect(bool reuseNumbers) {
    const int old[2] = {ends_[0], ends_[1]};
    if (reuseNumbers) CloseEnds();
    Connect();
    if (!reuseNumbers) {
      for (int end : old) {
        if (end >= 0) close(end);
      }
    }
    EventFdChanged();
  }
  void Send() const { ASSERT_EQ(write(ends_[1], "x", 1), 1); }

  int received = 0;  // bytes ProcessEvents read

 private:
  void Connect() {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    lost_ = false;
  }
  void CloseEnds() {
    for (int& end : ends_) {
      if (end >= 0) close(end);
      end = -1;
    }
  }
  int ends_[2] = {-1, -1};
  bool lost_ = false;
};

bool WaitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 2000);
}

TEST(DesktopEvents, FollowTheDescriptorAcrossALostAndRemadeConnection) {
  SocketDesktop desktop;
  ui::DesktopEvents events(desktop);
  EXPECT_EQ(events.WatchedFd(), desktop.EventFd());
  desktop.Send();
  ASSERT_TRUE(WaitFor([&] { return desktop.received == 1; }));

  // Connected again, on a new descriptor with the old number or another one:
  // what the window system sends on it is read.
  for (bool reuseNumbers : {true, false, false}) {
    SCOPED_TRACE(reuseNumbers);
    // Lost: read once (end-of-file), then no longer watched, so a descriptor
    // that stays readable does not spin the event loop.
    const int lost = desktop.EventFd();
    desktop.Lose();
    ASSERT_TRUE(WaitFor([&] { return events.WatchedFd() == -1; }));
    const int readsBefore = desktop.received;
    QTest::qWait(30);
    EXPECT_EQ(desktop.received, readsBefore);

    desktop.Reconnect(reuseNumbers);
    if (!reuseNumbers) {
      EXPECT_NE(desktop.EventFd(), lost);
    }
    EXPECT_EQ(events.WatchedFd(), desktop.EventFd());
    desktop.Send();
    EXPECT_TRUE(WaitFor([&] { return desktop.received == readsBefore + 1; }));
  }
}

TEST(DesktopEvents, ADesktopWithNothingToWatchIsLeftAlone) {
  desktop::RecordingDesktop desktop;
  ui::DesktopEvents events(desktop);
  EXPECT_EQ(events.WatchedFd(), -1);
}

TEST(DesktopStartUpBox, SaysWhatToDoWithTheBackendsReason) {
  using desktop::DesktopWarning;
  EXPECT_TRUE(status::DesktopWarningText(DesktopWarning::None, "").isEmpty());

  const QString kde = status::DesktopWarningText(
      DesktopWarning::KwinGlobalsWithheld,
      "the Wayland compositor does not offer org_kde_kwin_fake_input org_kde_plasma_window_management to this program");
  EXPECT_TRUE(kde.startsWith("Kelvaro cannot type into KDE Plasma's windows (the Wayland compositor does not offer "
                             "org_kde_kwin_fake_input org_kde_plasma_window_management to this program). "))
      << kde.toStdString();
  EXPECT_TRUE(kde.contains("desktop entry")) << kde.toStdString();
  EXPECT_TRUE(kde.contains("start the installed /") && kde.contains("/bin/kelvaro (or Kelvaro from the menu)"))
      << kde.toStdString();

  const QString gnome = status::DesktopWarningText(DesktopWarning::GnomeExtensionOff, "no answer");
  // Both forms of the extension, each with the Shell versions it is for.
  EXPECT_TRUE(gnome.contains("gnome-extensions enable window-finder@kelvaro.invalid (GNOME 43, 44)") &&
              gnome.contains("gnome-extensions enable window-finder-45@kelvaro.invalid (GNOME 45 and later), "
                             "then log out and in"))
      << gnome.toStdString();
}

}  // namespace
}  // namespace kelvaro
