// SPDX-License-Identifier: GPL-3.0-or-later
// Made-up backends for the tests of the desktop choice, and one check of a
// choice against what a table row expects of it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/desktop_choice.h"
#include "desktop/recording_desktop.h"

namespace kelvaro::desktop::test {

// A made-up backend: its name, and Available() and Diagnostic() as given
// (available unless the state is Unavailable).
class NamedDesktop : public RecordingDesktop {
 public:
  NamedDesktop(std::string name, DesktopDiagnostic diagnostic)
      : name_(std::move(name)), diagnostic_(std::move(diagnostic)) {}
  std::string Name() const override { return name_; }
  bool Available() override { return diagnostic_.state != DesktopState::Unavailable; }
  DesktopDiagnostic Diagnostic() override { return diagnostic_; }

 private:
  std::string name_;
  DesktopDiagnostic diagnostic_;
};

// A backend that fails with `why` (and the hint its real one gives).
inline DesktopDiagnostic Unavailable(std::string why, DesktopWarning hint = DesktopWarning::None) {
  return {DesktopState::Unavailable, std::move(why), hint};
}

// Makes a NamedDesktop, counting the backends made in `starts` when given.
inline DesktopMaker Maker(std::string name, DesktopDiagnostic diagnostic = {}, int* starts = nullptr) {
  return [name, diagnostic, starts] {
    if (starts) ++*starts;
    return std::make_unique<NamedDesktop>(name, diagnostic);
  };
}

inline bool HasNote(const DesktopChoice& choice, std::string_view part) {
  return std::any_of(choice.notes.begin(), choice.notes.end(),
                     [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

// What a choice must come to.
struct Expected {
  std::string backend;  // the Name() of the desktop chosen
  bool honoured = true;
  DesktopWarning warning = DesktopWarning::None;
  std::vector<std::string> notesWith;  // parts some note must contain
};

// The choice made by ChooseDesktop(forced, env, backends) is the expected
// one; its last note names the backend; only X11 through XWayland says that
// only X11 windows can be reached; a warning carries its backend's reason.
inline void ExpectChoice(std::string_view forced, const DesktopEnvironment& env, const DesktopBackends& backends,
                         const Expected& expected) {
  const DesktopChoice choice = ChooseDesktop(forced, env, backends);
  ASSERT_TRUE(choice.desktop);
  EXPECT_EQ(choice.desktop->Name(), expected.backend);
  EXPECT_EQ(choice.forcedHonoured, expected.honoured);
  ASSERT_FALSE(choice.notes.empty());
  EXPECT_EQ(choice.notes.back().rfind("desktop: " + expected.backend, 0), 0u) << choice.notes.back();
  for (const std::string& part : expected.notesWith) EXPECT_TRUE(HasNote(choice, part)) << part;
  const bool throughXWayland = expected.backend == "X11" && !env.waylandDisplay.empty() && env.sessionType != "x11";
  EXPECT_EQ(HasNote(choice, "only X11 windows"), throughXWayland);
  EXPECT_EQ(choice.warning, expected.warning);
  EXPECT_EQ(choice.warningReason.empty(), expected.warning == DesktopWarning::None) << choice.warningReason;
}

}  // namespace kelvaro::desktop::test
