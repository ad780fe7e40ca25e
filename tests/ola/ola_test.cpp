// SPDX-License-Identifier: GPL-3.0-or-later
// The OLA input against a real olad, in a network namespace of the test's own
// (tests/ola/in_netns.sh), typing into a real xterm on the test X display.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QRadioButton>
#include <QStatusBar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "dmx/ola_input.h"
#include "dmx/ola_patch.h"
#include "ui/ids.h"
#include "ui/input_maker.h"
#include "ui/ola_patch_dialog.h"
#include "ui/status_texts.h"
#include "project/project_file.h"
#include "desktop/x11/x11_desktop.h"
#include "ui/main_window.h"
#include "program_run.h"
#include "ui_test_support.h"
#include "x11_keys.h"
#include "x11_target.h"

extern char** environ;

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::XtermTarget;

int RunCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// olad as the olad user with a configuration of our own: every plugin off
// except Art-Net, bound to loopback.
class Olad {
 public:
  Olad() {
    char pattern[] = "/tmp/kelvaro-olad-XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* plugin : {"dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst",
                               "opendmx", "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet",
                               "spi", "stageprofi", "uartdmx", "usbdmx", "usbpro", "usbserial", "dmx4linux",
                               "nanoleaf", "e133"}) {
      std::ofstream(dir_ / ("ola-" + std::string(plugin) + ".conf")) << "enabled = false\n";
    }
    std::ofstream(dir_ / "ola-artnet.conf") << "enabled = true\nip = 127.0.0.1\nuse_loopback = true\n"
                                               "always_broadcast = false\nuse_limited_broadcast = false\n";
    RunCommand({"chown", "-R", "olad", dir_.string()});
  }
  ~Olad() {
    Kill();
    fs::remove_all(dir_);
  }
  // Starts olad and patches Art-Net input port 0 to universe 2 (universe 7
  // stays unpatched).
  bool Start() {
    std::vector<std::string> args = {"setpriv", "--reuid=olad", "--regid=nogroup", "--clear-groups", "olad",
                                     "-c", dir_.string(), "--no-http", "--no-register-with-dns-sd", "-l", "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "setpriv", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Ready when it answers on its RPC port.
    // (Bounded for a loaded machine; it ends when olad answers.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool answers = OlaDaemonAnswers();
    while (!answers && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      answers = OlaDaemonAnswers();
    }
    return answers && RunCommand({"ola_patch", "-d", "1", "-p", "0", "-i", "-u", "2"}) == 0;
  }
  // A test that failed half way may have left olad stopped: every test starts
  // from one that runs.
  bool EnsureRunning() {
    if (pid_ > 0) {
      int status = 0;
      const bool alive = waitpid(pid_, &status, WNOHANG) == 0;
      if (alive && OlaDaemonAnswers()) return true;
      if (alive) {
        Kill();
      } else {
        pid_ = -1;  // reaped just now
      }
    }
    return Start();
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

// An ArtDmx packet for Art-Net port address `address`, to the node on 127.0.0.1,
// from another loopback address (a node ignores packets from its own).
void SendArtDmx(std::uint8_t address, std::uint8_t sequence, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> packet = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, sequence, 0, address, 0,
                                      static_cast<std::uint8_t>(data.size() >> 8),
                                      static_cast<std::uint8_t>(data.size() & 0xFF)};
  packet.insert(packet.end(), data.begin(), data.end());
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(6454);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// ola_streaming_client reading lines of levels from a pipe. A client that died
// makes writes fail, never the test (SIGPIPE is ignored in the OLA tests).
class StreamingClient {
 public:
  explicit StreamingClient(unsigned universe)
      : pipe_(popen(("ola_streaming_client -u " + std::to_string(universe)).c_str(), "w")) {}
  ~StreamingClient() { Close(); }
  bool ok() const { return pipe_ != nullptr; }
  // One universe update, e.g. "0,255"; false when the client is gone.
  bool Send(const std::string& levels) {
    if (!pipe_) return false;
    return std::fprintf(pipe_, "%s\n", levels.c_str()) > 0 && std::fflush(pipe_) == 0;
  }
  // The client's exit status.
  int Close() {
    if (!pipe_) return -1;
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    return status;
  }

 private:
  FILE* pipe_;
};

// Waits for characters in the xterm while the event loop serves the hand-off.
std::string Received(XtermTarget& target, std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
  test::WaitFor([&] { return target.Received().size() >= count; }, limit);
  return target.Received();
}

struct OlaRig {
  explicit OlaRig(unsigned universe, const char* title) : input(universe), target(title, "kola", "KOla") {
    input.retryPause = std::chrono::milliseconds(200);
  }
  void Start(int channel, const char16_t* title) {
    ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
    ASSERT_TRUE(target.WaitReady(desktop));
    window = std::make_unique<ui::MainWindow>(input, desktop);
    window->Initialise();
    window->show();
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = channel;
    mapping->appName = title;
    mapping->keys = {{'Q', false}, {'Q', true}};
    window->table().Add(std::move(mapping));
  }
  ~OlaRig() {
    if (window) window->OnExit();
    window.reset();
    input.Stop();
    input.WaitStopped(std::chrono::seconds(3));
  }
  OlaInput input;
  desktop::X11Desktop desktop;
  XtermTarget target;
  test::ModalScript script;
  std::unique_ptr<ui::MainWindow> window;
};

class OlaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    olad = new Olad;
  }
  static void TearDownTestSuite() {
    delete olad;
    olad = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(test::HaveDisplay()) << "run through scripts/test.sh";
    ASSERT_TRUE(olad->EnsureRunning()) << "olad did not answer";
  }
  static Olad* olad;
};
Olad* OlaTest::olad = nullptr;

TEST_F(OlaTest, LevelsFromOlasOwnClientFireAMapping) {
  OlaRig rig(1, "Kelvaro OLA One");
  rig.Start(4, u"Kelvaro OLA One");
  EXPECT_TRUE(rig.script.boxes().empty());
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "0,0,0,0,255"}), 0);
  EXPECT_EQ(Received(rig.target, 1), "q");
  EXPECT_EQ(rig.window->frames().frameLevels[4], 255);
  EXPECT_EQ(rig.window->frames().frameLevels[5], 0);  // beyond the short universe

  // A shorter universe after it: the slots it no longer has are 0, so the
  // mapping's level falls and the next rise fires it again.
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "0,0"}), 0);
  ASSERT_TRUE(test::WaitFor([&] { return rig.window->frames().frameLevels[4] == 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(rig.window->table().at(0).state, TriggerState::Armed);
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "0,0,0,0,255"}), 0);
  EXPECT_EQ(Received(rig.target, 2), "qq");
}

TEST_F(OlaTest, ArtNetPacketsThroughOlaFireAMapping) {
  OlaRig rig(2, "Kelvaro OLA ArtNet");
  rig.Start(2, u"Kelvaro OLA ArtNet");
  // The input port patched to OLA universe 2 listens to Art-Net port address 2.
  std::vector<std::uint8_t> levels(512, 0);
  levels[2] = 200;
  for (std::uint8_t seq = 1; seq < 50 && rig.target.Received().empty(); ++seq) {
    SendArtDmx(2, seq, levels);
    test::WaitFor([&] { return !rig.target.Received().empty(); }, std::chrono::milliseconds(100));
  }
  EXPECT_EQ(rig.target.Received(), "q");
}

TEST_F(OlaTest, AnUnpatchedUniverseFiresNothingAndFailsNothing) {
  OlaRig rig(7, "Kelvaro OLA Seven");
  rig.Start(0, u"Kelvaro OLA Seven");
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "255,255"}), 0);
  SendArtDmx(7, 1, std::vector<std::uint8_t>(512, 255));  // no port listens to address 7
  test::Spin(std::chrono::milliseconds(500));
  EXPECT_EQ(rig.target.Received(), "");
  EXPECT_TRUE(rig.script.boxes().empty());
}

TEST_F(OlaTest, ReconnectsAfterOladRestarts) {
  OlaRig rig(1, "Kelvaro OLA Restart");
  rig.Start(6, u"Kelvaro OLA Restart");
  auto pane = [&] { return test::Pane0(*rig.window).toStdString(); };
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "0,0,0,0,0,0,255"}), 0);
  ASSERT_EQ(Received(rig.target, 1), "q");

  olad->Kill();
  ASSERT_TRUE(test::WaitFor([&] { return pane().find("olad stopped") != std::string::npos; },
                            std::chrono::seconds(10)))
      << pane();
  ASSERT_TRUE(olad->Start());
  ASSERT_TRUE(test::WaitFor([&] { return pane().find("connected") != std::string::npos; }, std::chrono::seconds(10)))
      << pane();
  // A fresh olad starts the universe from zero: the level falls, then rises again.
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "0,0,0,0,0,0,0"}), 0);
  test::Spin(std::chrono::milliseconds(200));
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "0,0,0,0,0,0,255"}), 0);
  EXPECT_EQ(Received(rig.target, 2), "qq");
}

TEST_F(OlaTest, AStopBetweenSettingUpTheLoopAndRunningItIsNotLost) {
  OlaInput input(1);
  std::atomic<bool> hooked{false};
  // The stop arrives from another thread just before the input's loop runs.
  input.beforeLoop = [&] {
    if (!hooked.exchange(true)) std::thread([&] { input.Stop(); }).join();
  };
  ASSERT_TRUE(input.Open().ok());
  ASSERT_TRUE(test::WaitFor([&] { return hooked.load(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(input.WaitStopped(std::chrono::seconds(3)));
}

// A sink that is busy with the first frame until the test lets it go (ten
// seconds at most), as a window playing a long key sequence is, and notes
// slot 0 of every frame it is given.
class BusySink : public FrameSink {
 public:
  void HandleFrame(const DmxLevels& levels) override {
    {
      std::lock_guard lock(mutex);
      seen.push_back(levels[0]);
    }
    if (seen.size() == 1) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!released && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  std::vector<int> Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<int> seen;
  std::atomic<bool> released{false};
};

TEST_F(OlaTest, WhileTheWindowIsBusyOnlyTheNewestFrameWaits) {
  OlaInput input(1);
  auto sink = std::make_shared<BusySink>();
  input.SetFrameSink(sink);
  ASSERT_TRUE(input.Open().ok());
  test::Spin(std::chrono::milliseconds(300));  // registered for the universe
  ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", "1"}), 0);
  ASSERT_TRUE(test::WaitFor([&] { return !sink->Seen().empty(); }, std::chrono::seconds(5)));
  // Ten changes while the first frame is still being handled.
  for (int level = 10; level <= 100; level += 10) {
    ASSERT_EQ(RunCommand({"ola_set_dmx", "-u", "1", "-d", std::to_string(level)}), 0);
  }
  // Time for the last change to reach the input while the sink is still busy.
  test::Spin(std::chrono::milliseconds(300));
  sink->released = true;
  ASSERT_TRUE(test::WaitFor([&] { return sink->Seen().back() == 100; }, std::chrono::seconds(5)));
  test::Spin(std::chrono::milliseconds(300));
  const std::vector<int> seen = sink->Seen();
  // The busy frame, then the newest; none of the changes in between queued up.
  EXPECT_LE(seen.size(), 3u);
  EXPECT_EQ(seen.back(), 100);
  input.SetFrameSink(nullptr);
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(std::chrono::seconds(3)));
}

// A frame read while an earlier cue's keys still play waits for them; the
// trigger log counts that wait in its latency, from the read, not from the
// moment the frame was handed over.
TEST_F(OlaTest, ALatencyInTheTriggerLogCountsTheWaitBehindAnEarlierCue) {
  OlaInput input(1);
  desktop::RecordingDesktop desktop;
  desktop.realPauses = true;  // every key event takes its 10 ms: twenty take 200 ms
  test::ModalScript script;
  ui::MainWindow window(input, desktop);
  window.Initialise();
  window.show();
  auto longCue = std::make_unique<Mapping>();
  longCue->dmxChannel = 0;
  for (int j = 0; j < MaxKeys; ++j) longCue->keys.push_back({'L', j % 2 != 0});
  window.table().Add(std::move(longCue));
  auto shortCue = std::make_unique<Mapping>();
  shortCue->dmxChannel = 1;
  shortCue->keys = {{'S', false}, {'S', true}};
  window.table().Add(std::move(shortCue));

  StreamingClient sender(1);
  ASSERT_TRUE(sender.ok());
  // The second cue's frame goes out as the first cue's first key is played.
  bool secondSent = false;
  desktop.onCall = [&](const desktop::RecordingDesktop::Call& call) {
    if (call.kind != desktop::RecordingDesktop::Kind::Key || secondSent) return;
    secondSent = true;
    sender.Send("255,255");
  };
  test::Spin(std::chrono::milliseconds(300));  // registered for the universe
  ASSERT_TRUE(sender.Send("255"));
  ASSERT_TRUE(test::WaitFor([&] { return window.triggerLog().NewestFirst().size() >= 2; }, std::chrono::seconds(5)));
  desktop.onCall = nullptr;
  const TriggerRecord& second = window.triggerLog().NewestFirst()[0];
  const TriggerRecord& first = window.triggerLog().NewestFirst()[1];
  ASSERT_EQ(first.channel, 0);
  ASSERT_EQ(second.channel, 1);
  ASSERT_TRUE(first.latencyMs && second.latencyMs);
  EXPECT_GE(*first.latencyMs, 200.0);
  // Read a few ms into the first cue's 200 ms of keys, then its own 20 ms;
  // measured from its hand-off it would be about 20 ms.
  EXPECT_GE(*second.latencyMs, 80.0) << "the wait behind the first cue is missing";
  window.OnExit();
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(std::chrono::seconds(3)));
}

// A short soak: 24 mappings, every channel toggling on every frame at 44
// frames a second through olad, each mapping typing a letter. The reader keeps
// only the newest universe, so nothing piles up while keys play.
TEST_F(OlaTest, AFloodOfChangesKeepsTheConnectionAndLeavesNoKeyHeld) {
  OlaRig rig(1, "Kelvaro OLA Soak");
  rig.Start(0, u"Kelvaro OLA Soak");
  for (int channel = 1; channel < MaxMappings; ++channel) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = channel;
    mapping->appName = u"Kelvaro OLA Soak";
    mapping->keys = {{'A' + channel, false}, {'A' + channel, true}};
    rig.window->table().Add(std::move(mapping));
  }
  StreamingClient sender(1);
  ASSERT_TRUE(sender.ok());
  std::string on, off;
  for (int channel = 0; channel < MaxMappings; ++channel) {
    on += channel ? ",255" : "255";
    off += channel ? ",0" : "0";
  }
  auto pane = [&] { return test::Pane0(*rig.window).toStdString(); };
  bool lost = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int frame = 0; std::chrono::steady_clock::now() < end; ++frame) {
    ASSERT_TRUE(sender.Send(frame % 2 ? off : on)) << "ola_streaming_client ended";
    test::Spin(std::chrono::milliseconds(1000 / 44));
    lost |= pane().find("olad stopped") != std::string::npos;
  }
  EXPECT_TRUE(sender.Send(off));
  EXPECT_EQ(sender.Close(), 0);
  test::Spin(std::chrono::milliseconds(1000));  // the last sequences end
  EXPECT_FALSE(lost);
  EXPECT_NE(pane().find("receiving"), std::string::npos) << pane();
  EXPECT_GT(rig.target.Received().size(), 100u);  // keys kept arriving
  EXPECT_TRUE(rig.desktop.HeldKeys().empty());
  for (int channel = 0; channel < MaxMappings; ++channel) {
    EXPECT_FALSE(test::KeyIsDown(static_cast<std::uint32_t>('a' + channel))) << channel;
  }
}

// The real program on OLA universe 1 with a project of three cues on one
// fader, each with a settle time, and one on the fader's bottom.
TEST_F(OlaTest, TheProgramFiresTheCueOfTheRangeWhereTheFaderStops) {
  desktop::X11Desktop desktop;
  ASSERT_TRUE(desktop.Available()) << desktop.Diagnostic();
  XtermTarget target("Kelvaro OLA Cues", "kcues", "KCues");
  ASSERT_TRUE(target.WaitReady(desktop));
  const fs::path dir = fs::temp_directory_path() / ("kelvaro-ola-cues-" + std::to_string(getpid()));
  fs::create_directories(dir);
  MappingTable table;
  const struct {
    int channel, from, to, settleMs;
    char key;
  } cues[] = {{0, 128, 255, 0, 'S'},                                       // start-up check
              {3, 20, 60, 300, 'A'}, {3, 100, 150, 300, 'B'}, {3, 200, 255, 300, 'C'},
              {3, 0, 5, 0, 'Z'}};
  for (const auto& cue : cues) {
    auto record = std::make_unique<Mapping>();
    record->dmxChannel = cue.channel;
    record->appName = u"Kelvaro OLA Cues";
    record->keys = {{cue.key, false}, {cue.key, true}};
    SetTrigger(*record, static_cast<std::uint8_t>(cue.from), static_cast<std::uint8_t>(cue.to), cue.settleMs);
    table.Add(std::move(record));
  }
  const fs::path path = dir / "cues.keys";
  ASSERT_TRUE(project::SaveProject(path, table, 24).ok());

  const pid_t pid = test::StartProgram(KELVARO_PROGRAM, {"--input=ola:1", path.string()});
  ASSERT_GT(pid, 0);

  FILE* fader = popen("ola_streaming_client -u 1", "w");
  ASSERT_NE(fader, nullptr);
  const auto send = [&](const char* levels) {
    std::fprintf(fader, "%s\n", levels);
    std::fflush(fader);
  };
  // Once the program has registered the universe, channel 1 at full types "s".
  // The bottom cue sees only 0 meanwhile: it must not fire.
  for (int attempt = 0; attempt < 40 && target.Received().empty(); ++attempt) {
    send("255,0,0,0");
    test::WaitFor([&] { return !target.Received().empty(); }, std::chrono::milliseconds(250));
    send("0,0,0,0");
  }
  ASSERT_EQ(Received(target, 1), "s");

  // Pushed through 20 % and 50 % to full in 120 ms, then left there: only the
  // full cue fires, after its settle time, with no further update from OLA.
  send("0,0,0,40");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  send("0,0,0,120");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  send("0,0,0,230");
  EXPECT_EQ(Received(target, 2), "sc");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(target.Received(), "sc");

  // Down to the bottom in one step: the bottom cue, armed by the levels it saw.
  send("0,0,0,0");
  EXPECT_EQ(Received(target, 3), "scz");

  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last release goes out
  EXPECT_EQ(pclose(fader), 0);
  test::StopProgram(pid);
  fs::remove_all(dir);
  EXPECT_EQ(target.Received(), "scz");
}

// Tools > DMX Input > OLA universe 11, which no input port feeds: the window
// offers olad's Art-Net and sACN input ports, patches the one chosen, and the
// desk's Art-Net universe 11 then fires a mapping. No web page involved. The
// universe was first chosen while olad was not running yet: choosing it again
// once olad runs brings the offer.
TEST_F(OlaTest, ChoosingAnUnfedUniverseOffersToPatchAnInputPortToIt) {
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  const ui::InputMaker maker = ui::SystemInputMaker(std::nullopt);
  QString error;
  auto window = std::make_unique<ui::MainWindow>(maker(InputChoice::Demo(), error), maker, desktop);
  window->Initialise();
  window->table().Add(test::MappingOn(3, {{0x51, false}, {0x51, true}}));
  auto typeUniverse = [&] {
    script.OnDialog([](QDialog* dialog) {
      auto* ask = qobject_cast<QInputDialog*>(dialog);
      ASSERT_NE(ask, nullptr);
      ask->setIntValue(11);
      ask->accept();
    });
  };

  olad->Kill();
  typeUniverse();
  window->Command(ids::CmdInputOla)->trigger();
  EXPECT_EQ(window->CurrentInput(), InputChoice::Ola(11));
  ASSERT_EQ(script.boxes().size(), 1u);  // olad is not running: nothing to patch yet
  EXPECT_NE(script.boxes()[0].text.indexOf("olad"), -1);
  ASSERT_TRUE(olad->Start());
  ASSERT_TRUE(test::WaitFor([&] { return test::Pane0(*window).contains("connected"); }, std::chrono::seconds(10)))
      << test::Pane0(*window).toStdString();
  script.Clear();

  const OlaInputPorts before = FetchOlaInputPorts(11);
  ASSERT_TRUE(before.answered);
  ASSERT_FALSE(before.universeFed);
  // The fixture's olad runs Art-Net alone: its input ports, port 0 feeding universe 2.
  ASSERT_FALSE(before.network.empty());
  for (const OlaNetworkPort& port : before.network) EXPECT_EQ(port.protocol, OlaProtocol::ArtNet);

  // The same universe again.
  std::optional<OlaNetworkPort> chosen;
  typeUniverse();
  script.OnDialog([&](QDialog* dialog) {
    auto* patch = qobject_cast<ui::OlaPatchDialog*>(dialog);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->windowTitle(), "Patch OLA universe 11");
    // No sACN plugin in this olad: that choice is offered greyed.
    EXPECT_FALSE(test::ById<QRadioButton>(patch, ids::OlaPatchE131)->isEnabled());
    EXPECT_TRUE(test::ById<QRadioButton>(patch, ids::OlaPatchArtNet)->isChecked());
    ASSERT_FALSE(patch->shown().empty());
    // Free ports come first; the one feeding universe 2 is last.
    EXPECT_FALSE(patch->shown().front().universe.has_value());
    EXPECT_EQ(patch->shown().back().universe, std::optional<unsigned>(2));
    EXPECT_NE(patch->shown().front().deviceName.find("127.0.0.1"), std::string::npos)
        << patch->shown().front().deviceName;
    patch->accept();
    chosen = patch->chosen();
  });
  window->Command(ids::CmdInputOla)->trigger();
  EXPECT_TRUE(script.boxes().empty());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(window->CurrentInput(), InputChoice::Ola(11));

  const OlaInputPorts after = FetchOlaInputPorts(11);
  EXPECT_TRUE(after.universeFed);
  std::vector<std::uint8_t> levels(24, 0);
  levels[3] = 255;
  std::uint8_t seq = 1;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        SendArtDmx(11, seq++, levels);
        test::Spin(std::chrono::milliseconds(20));
        return !desktop.KeyLog().empty();
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(desktop.KeyLog(), (std::vector<std::string>{"+51", "-51"}));
  window->table().RemoveAll();
  window.reset();
  // Left as the other tests expect it: universe 11 unfed.
  EXPECT_TRUE(RunCommand({"ola_patch", "-d", std::to_string(chosen->device), "-p", std::to_string(chosen->port),
                          "-i", "-r", "-u", "11"}) == 0);
}

// A desk may repeat unchanged levels only every few seconds (Art-Net senders
// refresh every 3 to 4 s): through olad that is no loss of signal. When the
// desk really stops, the trigger log says so once, and the status bar's text
// and colour say there is no signal.
TEST_F(OlaTest, ASparseSenderIsNoLossAndARealLossIsSaidOnce) {
  OlaInput input(2);  // olad's Art-Net input port 0 feeds universe 2
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  ui::MainWindow window(input, desktop);
  window.Initialise();
  window.show();
  auto losses = [&] {
    int n = 0;
    for (const TriggerRecord& record : window.triggerLog().NewestFirst()) n += record.event == TriggerEvent::SignalLost;
    return n;
  };
  std::vector<std::uint8_t> levels(24, 0);
  levels[0] = 90;
  // Until the input has registered the universe with olad.
  std::uint8_t seq = 1;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        SendArtDmx(2, seq++, levels);
        test::Spin(std::chrono::milliseconds(50));
        return input.Counts().frames > 0;
      },
      std::chrono::seconds(10)));
  const std::uint64_t first = input.Counts().frames;
  // The same levels every 3 s for 12 s; the event loop runs meanwhile.
  for (int i = 0; i < 4; ++i) {
    test::Spin(std::chrono::seconds(3));
    SendArtDmx(2, seq++, levels);
  }
  ASSERT_TRUE(test::WaitFor([&] { return input.Counts().frames >= first + 4; }, std::chrono::seconds(3)))
      << "olad passed on " << input.Counts().frames - first << " of 4 repeated frames";
  test::Spin(std::chrono::milliseconds(500));
  EXPECT_EQ(losses(), 0);
  EXPECT_TRUE(test::Pane0(window).contains("receiving")) << test::Pane0(window).toStdString();

  // Silence: one loss.
  ASSERT_TRUE(test::WaitFor([&] { return losses() > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(test::Pane0(window), " OLA universe 2: connected. No signal input.");
  auto* bar = test::ById<QStatusBar>(&window, ids::StatusBar);
  EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(235, 200, 90));
  EXPECT_EQ(status::SignalWords(window.triggerLog().NewestFirst().front()), "signal lost: no frame for 4.5 s");
  test::Spin(std::chrono::seconds(1));
  EXPECT_EQ(losses(), 1);
  window.OnExit();
}

TEST(OlaNotRunning, StartUpSaysSoOnceAndRunsOn) {
  ASSERT_TRUE(test::HaveDisplay());
  OlaInput input(1, 9019);  // nobody there
  input.retryPause = std::chrono::milliseconds(100);
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  {
    ui::MainWindow window(input, desktop);
    window.Initialise();
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_NE(script.boxes()[0].text.indexOf("olad"), -1);
    EXPECT_NE(test::Pane0(window).indexOf("olad is not running"), -1);
    test::Spin(std::chrono::milliseconds(300));  // retries without a busy loop or a box
    EXPECT_EQ(script.boxes().size(), 1u);
    window.OnExit();
  }
  input.Stop();
  EXPECT_TRUE(input.WaitStopped(std::chrono::seconds(3)));
}

}  // namespace
}  // namespace kelvaro
