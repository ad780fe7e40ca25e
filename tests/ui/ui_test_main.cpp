// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui_test_support.h"

int main(int argc, char** argv) {
  // Real widgets, no screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // One folder for the run, removed at its end: the tests' files, and the
  // trigger log every main window writes, kept out of the user's own.
  setenv("XDG_STATE_HOME", (kelvaro::test::RunFolder() / "state").c_str(), 1);
  // The settings too (recent projects, the last folder used).
  setenv("XDG_CONFIG_HOME", (kelvaro::test::RunFolder() / "config").c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  kelvaro::test::RemoveRunFolder();
  return result;
}
