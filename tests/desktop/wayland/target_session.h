// SPDX-License-Identifier: GPL-3.0-or-later
// The session the Wayland family tests share, started once for a test
// binary inside its compositor: the program's desktop (one connection for the
// whole run, as in the program) and two terminal windows, A and B, to type
// into. CueTest<Session> reaches them through the static members.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kelvaro::test {

template <typename Desktop, typename Target>
class TargetSession : public ::testing::Environment {
 public:
  // `runner`: the script that starts the compositor around the binary;
  // `startA`, `startB`: start the terminals (they come up while the other starts).
  TargetSession(std::string runner, std::function<std::unique_ptr<Target>()> startA,
                std::function<std::unique_ptr<Target>()> startB)
      : runner_(std::move(runner)), startA_(std::move(startA)), startB_(std::move(startB)) {}

  void SetUp() override {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run this through " << runner_ << " (ctest does)";
    desktop = std::make_unique<Desktop>();
    ASSERT_TRUE(desktop->Available()) << desktop->Diagnostic();
    if (!WithTargets()) return;
    a = startA_();
    b = startB_();
    ASSERT_TRUE(a->WaitReady(*desktop)) << a->title() << " did not come up";
    ASSERT_TRUE(b->WaitReady(*desktop)) << b->title() << " did not come up";
    Settle();
  }
  void TearDown() override {
    a.reset();
    b.reset();
    desktop.reset();
  }

  static inline std::unique_ptr<Desktop> desktop;
  static inline std::unique_ptr<Target> a, b;

 protected:
  // False: this run has no targets (their tests skip).
  virtual bool WithTargets() const { return true; }
  // What the compositor needs before the first test, once the targets are up.
  virtual void Settle() {}

 private:
  std::string runner_;
  std::function<std::unique_ptr<Target>()> startA_, startB_;
};

}  // namespace kelvaro::test
