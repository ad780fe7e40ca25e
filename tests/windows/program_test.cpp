// SPDX-License-Identifier: GPL-3.0-or-later
// The whole Windows program (under Wine in scripts/test.sh): kelvaro.exe with
// its demo input opens a project whose cues name the tests' own Win32 window
// by class and title, and types into it; the firing is written down in the
// trigger log under %LOCALAPPDATA%\Kelvaro. Then the same program hears a
// desk on the network, by Art-Net and by sACN, over loopback only.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "crafted_packets.h"
#include "key_target_process.h"
#include "loopback_send.h"
#include "project/project_file.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path = fs::path(temp) / (L"kelvaro-program-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Channels 0 and 1 of the chase (the first two it raises) each type a letter.
void WriteProject(const fs::path& file, const project::ProjectExtras& extras = {}) {
  MappingTable table;
  const std::pair<int, int> cues[] = {{0, 'K'}, {1, 'L'}};
  for (const auto& [channel, key] : cues) {
    auto record = std::make_unique<Mapping>();
    record->dmxChannel = channel;
    record->appName = u"Cue target";
    record->appClass = u"KelvaroKeyTarget";
    record->keys = {{key, false}, {key, true}};
    table.Add(std::move(record));
  }
  ASSERT_TRUE(project::SaveProject(file, table, 24, extras).ok());
}

class Program {
 public:
  Program(const std::wstring& arguments, const fs::path& localAppData) {
    // The program's own environment: the trigger log goes to our folder.
    SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData.c_str());
    std::wstring command = L"\"" + fs::path(KELVARO_PROGRAM).wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
  }
  ~Program() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }
  // The exit code once it has ended within `limit`; none while it runs.
  std::optional<DWORD> Wait(std::chrono::milliseconds limit) const {
    if (!started_ || WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return {};
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

std::string ReadLog(const fs::path& log) {
  std::ifstream in(log);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first firing in the trigger log, within the writer's tenth of a second
// (a few seconds' patience); empty when none came.
std::string FireLine(const fs::path& log) {
  for (int i = 0; i < 100; ++i) {
    std::istringstream lines(ReadLog(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"event\": \"fire\"") != std::string::npos) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

struct Start {
  const char* what;
  const wchar_t* arguments;       // before the project's path
  std::optional<std::string> input;  // the input the project file names
};

class WindowsProgram : public testing::TestWithParam<Start> {};

// The demo input chosen on the command line, for a plain show and for one an
// earlier version saved with the demo as its input (a show never starts the
// demo by itself; the box that says so stays open while the cues fire).
INSTANTIATE_TEST_SUITE_P(Inputs, WindowsProgram,
                         testing::Values(Start{"CommandLine", L"--input=demo", std::nullopt},
                                         Start{"ShowNamesTheDemo", L"--input=demo", std::string("demo")}),
                         [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.what); });

TEST_P(WindowsProgram, TheDemoInputTypesACueIntoTheWindowItNames) {
  Folder folder;
  const fs::path project = folder.path / L"show \u00e9t\u00e9.keys";
  project::ProjectExtras extras;
  extras.input = GetParam().input;
  WriteProject(project, extras);
  test::KeyTargetProcess target(fs::path(KELVARO_KEY_TARGET), L"Cue target");
  ASSERT_TRUE(target.Ready());

  Program kelvaro(std::wstring(GetParam().arguments) + L" \"" + project.wstring() + L"\"", folder.path);
  ASSERT_TRUE(kelvaro.started());
  // The chase raises channel 0, then 1, and comes round again every 36 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (target.Typed().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string typed = target.Typed();
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(typed.find_first_not_of("kl"), std::string::npos) << typed;

  // The firing in the trigger log.
  const std::string line = FireLine(folder.path / "Kelvaro" / "triggers.jsonl");
  EXPECT_NE(line.find("\"event\": \"fire\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"title\": \"Cue target\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"outcome\": \"typed\""), std::string::npos) << line;
}

using ::kelvaro::test::SendToLoopback;

struct Desk {
  const char* what;
  const wchar_t* input;
  std::uint16_t port;
  // A frame with channel 1 at `level`, the packet's sequence number `n`.
  std::vector<std::uint8_t> (*frame)(std::uint8_t level, std::uint8_t n);
};

std::vector<std::uint8_t> Levels(std::uint8_t level) {
  std::vector<std::uint8_t> levels(512, 0);
  levels[0] = level;
  return levels;
}

class WindowsNetworkProgram : public testing::TestWithParam<Desk> {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

INSTANTIATE_TEST_SUITE_P(
    Desks, WindowsNetworkProgram,
    testing::Values(Desk{"ArtNet", L"--input=artnet:1@127.0.0.1", 6454,
                         [](std::uint8_t level, std::uint8_t) { return net::test::ArtDmx(1, Levels(level)); }},
                    Desk{"Sacn", L"--input=sacn:1@127.0.0.1", 5568,
                         [](std::uint8_t level, std::uint8_t n) {
                           net::test::E131Fields f;
                           f.universe = 1;
                           f.sequence = n;
                           f.levels = Levels(level);
                           return net::test::E131(f);
                         }}),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.what); });

// Channel 1 rises from 0 to full: the program types the cue's letter into the
// window it names, and the trigger log has the firing.
TEST_P(WindowsNetworkProgram, ADeskOnTheNetworkFiresACue) {
  Folder folder;
  const fs::path project = folder.path / L"network show.keys";
  WriteProject(project);
  test::KeyTargetProcess target(fs::path(KELVARO_KEY_TARGET), L"Cue target");
  ASSERT_TRUE(target.Ready());
  Program kelvaro(std::wstring(GetParam().input) + L" \"" + project.wstring() + L"\"", folder.path);
  ASSERT_TRUE(kelvaro.started());
  // The program hears nothing until it has opened its input: the desk sends
  // the rise again until a letter arrives (a desk repeats its levels anyway).
  std::uint8_t n = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (target.Typed().empty() && std::chrono::steady_clock::now() < deadline) {
    SendToLoopback(GetParam().port, GetParam().frame(0, ++n));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendToLoopback(GetParam().port, GetParam().frame(255, ++n));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const std::string typed = target.Typed();
  ASSERT_FALSE(typed.empty()) << "no cue from " << GetParam().what;
  EXPECT_EQ(typed.find_first_not_of('k'), std::string::npos) << typed;

  const std::string line = FireLine(folder.path / "Kelvaro" / "triggers.jsonl");
  EXPECT_NE(line.find("\"channel\": 0,"), std::string::npos) << line;  // counted from 0
  EXPECT_NE(line.find("\"outcome\": \"typed\""), std::string::npos) << line;
}

// A show opened while Kelvaro runs on the same input, as Explorer opens a
// double-clicked one: the running copy takes it over the local socket and
// types its cues; the second start ends at once, with success.
TEST(WindowsSecondStart, AShowStartedOnTheSameInputGoesToTheRunningCopy) {
  Folder folder;
  const fs::path project = folder.path / L"second show.keys";
  WriteProject(project);
  test::KeyTargetProcess target(fs::path(KELVARO_KEY_TARGET), L"Cue target");
  ASSERT_TRUE(target.Ready());

  Program first(L"--input=demo", folder.path);
  ASSERT_TRUE(first.started());
  // Its claim of the demo, beside the trigger log.
  const fs::path claims = folder.path / "Kelvaro" / "copies";
  bool claimed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!claimed && std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(claims, error)) claimed = claimed || entry.path().extension() == ".lock";
    if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(target.Typed().empty());  // no show yet: nothing to type

  Program second(L"--input=demo \"" + project.wstring() + L"\"", folder.path);
  ASSERT_TRUE(second.started());
  const std::optional<DWORD> code = second.Wait(std::chrono::seconds(90));
  ASSERT_TRUE(code.has_value()) << "the second start still runs";
  EXPECT_EQ(*code, 0u);

  // The first copy plays the show now.
  while (target.Typed().empty() && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string typed = target.Typed();
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(typed.find_first_not_of("kl"), std::string::npos) << typed;
  const fs::path log = folder.path / "Kelvaro" / "triggers.jsonl";
  std::string lines;
  for (int i = 0; i < 100 && lines.find("\"pid\": ") == std::string::npos; ++i) {
    lines = ReadLog(log);
    if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(lines.find("\"pid\": " + std::to_string(first.pid()) + ","), std::string::npos) << lines;
  EXPECT_EQ(lines.find("\"pid\": " + std::to_string(second.pid()) + ","), std::string::npos) << lines;
}

}  // namespace
}  // namespace kelvaro
