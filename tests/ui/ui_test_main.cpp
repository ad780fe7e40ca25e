#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  // Real widgets, no screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Every main window writes a trigger log: keep the tests' firings out of the
  // user's own.
  std::string state = (std::filesystem::temp_directory_path() / "kelvaro-ui-state-XXXXXX").string();
  const bool madeState = mkdtemp(state.data()) != nullptr;
  // The same for the settings (recent projects, the last folder used).
  if (madeState) {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_CONFIG_HOME", state.c_str(), 1);
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (madeState) {
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
  }
  return result;
}
