// SPDX-License-Identifier: GPL-3.0-or-later
// The Art-Net and sACN inputs against senders nobody here wrote, on a desk
// machine of the test's own (tests/dmx/net/in_two_netns.sh): olad's Art-Net
// and E1.31 output plugins, and an sACN desk made of the npm `sacn` package
// (tests/dmx/net/sacn_sender.js). Frames go through the engine's frame
// handler to a recording desktop, as in the program: a cue fires on a rise of
// channel 1 to 128 or more, and a lost signal makes the next level no rise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/recording_desktop.h"
#include "dmx/net/artnet_input.h"
#include "dmx/net/sacn_input.h"
#include "engine/frame_handler.h"

extern char** environ;

namespace kelvaro::net {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
constexpr auto Limit = seconds(20);

std::string DeskNamespace() {
  const char* ns = std::getenv("KELVARO_DESK_NETNS");
  return ns ? ns : "";
}

// A program run in the desk's namespace, its standard input and output piped.
class DeskProgram {
 public:
  explicit DeskProgram(std::vector<std::string> args, std::vector<std::string> env = {}) {
    std::vector<std::string> all = {"ip", "netns", "exec", DeskNamespace(), "env"};
    all.insert(all.end(), env.begin(), env.end());
    all.insert(all.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = fdopen(in[1], "w");
    output_ = fdopen(out[0], "r");
  }
  ~DeskProgram() {
    if (input_) std::fclose(input_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (output_) std::fclose(output_);
  }
  bool ok() const { return pid_ > 0 && input_ && output_; }
  // One line to the program; false when it is gone.
  bool Say(const std::string& line) {
    return input_ && std::fprintf(input_, "%s\n", line.c_str()) > 0 && std::fflush(input_) == 0;
  }
  // The program's next line (blocking; the program answers every line).
  std::string Hear() {
    char line[512] = {};
    if (!output_ || !std::fgets(line, sizeof line, output_)) return "";
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

int RunInDesk(std::vector<std::string> args, std::string* output = nullptr) {
  std::string command = "ip netns exec " + DeskNamespace();
  for (const auto& a : args) command += " '" + a + "'";
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  std::string text;
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  if (output) *output = text;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sACN desk of the npm package.
class NpmDesk {
 public:
  NpmDesk()
      : program_({"node", KELVARO_SOURCE_DIR "/tests/dmx/net/sacn_sender.js", "10.99.0.1"},
                 {"NODE_PATH=" + NodeModules()}) {
    ready_ = program_.ok() && program_.Hear() == "ready";
  }
  static std::string NodeModules() {
    const char* dir = std::getenv("KELVARO_NPM_DIR");
    return std::string(dir ? dir : "/var/cache/kelvaro/npm") + "/node_modules";
  }
  bool ready() const { return ready_; }
  // Sends one packet (see sacn_sender.js); true once it left.
  bool Send(const std::string& json) { return program_.Say(json) && program_.Hear() == "ok"; }
  // Universe 7 from `source` with channel 1 at `ch1` and channel 2 at `ch2`.
  bool Levels(const std::string& source, int ch1, int ch2 = 0, int priority = 100, const std::string& extra = "") {
    std::ostringstream json;
    json << R"({"source":")" << source << R"(","universe":7,"priority":)" << priority << R"(,"levels":[)" << ch1
         << "," << ch2 << "]" << extra << "}";
    return Send(json.str());
  }

 private:
  DeskProgram program_;
  bool ready_ = false;
};

// The engine's side of the program: the frame handler with one mapping on
// channel 1, and the reaction to a lost signal. Frames and states come on
// the input's threads; everything here is under one mutex.
class CueRig : public FrameSink, public FireListener, public StatusPane {
 public:
  explicit CueRig(DmxInput& input) : input_(input), handler_(table_, desktop_, *this, nullptr) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = 0;  // channel 1
    mapping->keys = {{'Q', false}};
    table_.Add(std::move(mapping));
    handler_.SetFireListener(this);
    input.SetStateListener([this](InputState state) {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
      if (state == InputState::Lost) handler_.OnSourceLost();
      changed_.notify_all();
    });
  }
  ~CueRig() override {
    input_.Stop();
    input_.WaitStopped(Limit);
    input_.SetFrameSink(nullptr);
    input_.SetStateListener(nullptr);
  }
  void HandleFrame(const DmxLevels& levels) override {
    std::lock_guard lock(mutex_);
    handler_.OnDmxFrame(levels);
    last_ = levels;
    ++frames_;
    changed_.notify_all();
  }
  void Fired(int, const Mapping&, std::uint8_t, const FireResult&) override { ++fired_; }
  void ShowReception(ReceptionStatus) override {}

  // Waits until a handled frame has channel 2 at `level` (the tests' marker:
  // everything sent before it has been handled).
  bool WaitMarker(int level) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return last_[1] == level; });
  }
  bool WaitFired(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] { return fired_ >= count; });
  }
  bool WaitState(InputState state, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Limit, [&] {
      return std::count(states_.begin(), states_.end(), state) >= static_cast<std::ptrdiff_t>(count);
    });
  }
  int fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  DmxInput& input_;
  std::mutex mutex_;
  std::condition_variable changed_;
  MappingTable table_;
  desktop::RecordingDesktop desktop_;
  FrameHandler handler_;
  DmxLevels last_{};
  std::uint64_t frames_ = 0;
  int fired_ = 0;
  std::vector<InputState> states_;
};

class SacnDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DeskNamespace().empty()) << "run through tests/dmx/net/in_two_netns.sh";
    ASSERT_TRUE(desk.ready()) << "the npm sacn package is missing from " << NpmDesk::NodeModules()
                              << " (scripts/deps.sh installs it)";
    input.SetFrameSink(std::shared_ptr<FrameSink>(&rig, [](FrameSink*) {}));
    ASSERT_TRUE(input.Open().ok());
  }
  SacnInput input{7, "veth-kelvaro"};
  CueRig rig{input};
  NpmDesk desk;
};

TEST_F(SacnDesk, PerAddressPriorityAndPreviewFireNothing) {
  ASSERT_TRUE(desk.Levels("A", 0));
  ASSERT_TRUE(desk.Levels("A", 200, 200, 100, R"(,"startCode":221)"));  // 0xDD: every slot a priority
  ASSERT_TRUE(desk.Levels("A", 255, 0, 100, R"(,"options":128)"));       // preview
  ASSERT_TRUE(desk.Levels("A", 0, 1));
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 0);
  ASSERT_TRUE(desk.Levels("A", 255, 2));
  EXPECT_TRUE(rig.WaitFired(1)) << "start code 0 fires";
}

TEST_F(SacnDesk, HigherPriorityTakesOver) {
  ASSERT_TRUE(desk.Levels("low", 0, 0, 100));
  ASSERT_TRUE(desk.Levels("high", 255, 0, 150));
  ASSERT_TRUE(rig.WaitFired(1));
  // The low source's rise counts for nothing while the high one sends.
  ASSERT_TRUE(desk.Levels("high", 0, 0, 150));
  ASSERT_TRUE(desk.Levels("low", 255, 0, 100));
  ASSERT_TRUE(desk.Levels("high", 0, 1, 150));
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 1);
  // Equal priorities merge: the highest level wins.
  ASSERT_TRUE(desk.Levels("other", 0, 0, 150));
  ASSERT_TRUE(desk.Levels("other", 255, 2, 150));
  EXPECT_TRUE(rig.WaitFired(2));
}

TEST_F(SacnDesk, TerminatedSourceIsLossAndItsReturnFiresOnlyOnARealRise) {
  ASSERT_TRUE(desk.Levels("A", 255));
  ASSERT_TRUE(rig.WaitFired(1));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(desk.Levels("A", 255, 0, 100, R"(,"options":64)"));
  ASSERT_TRUE(rig.WaitState(InputState::Lost));
  // Back at the same level: no rise seen.
  ASSERT_TRUE(desk.Levels("A", 255, 1));
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 1);
  ASSERT_TRUE(desk.Levels("A", 0, 2));
  ASSERT_TRUE(rig.WaitMarker(2));  // the input hands on the newest frame: the fall must be seen first
  ASSERT_TRUE(desk.Levels("A", 255, 3));
  EXPECT_TRUE(rig.WaitFired(2));
}

TEST_F(SacnDesk, SilentSourceIsLossAndItsReturnFiresOnlyOnARealRise) {
  ASSERT_TRUE(desk.Levels("A", 255));
  ASSERT_TRUE(rig.WaitFired(1));
  ASSERT_TRUE(rig.WaitState(InputState::Lost));  // 2.5 s later
  ASSERT_TRUE(desk.Levels("A", 255, 1));
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 1);
  ASSERT_TRUE(desk.Levels("A", 0, 2));
  ASSERT_TRUE(rig.WaitMarker(2));  // the input hands on the newest frame: the fall must be seen first
  ASSERT_TRUE(desk.Levels("A", 255, 3));
  EXPECT_TRUE(rig.WaitFired(2));
}

TEST_F(SacnDesk, OutOfOrderPacketsAreDropped) {
  ASSERT_TRUE(desk.Levels("A", 0, 0, 100, R"(,"sequence":10)"));
  ASSERT_TRUE(desk.Levels("A", 255, 0, 100, R"(,"sequence":9)"));   // late
  ASSERT_TRUE(desk.Levels("A", 255, 0, 100, R"(,"sequence":10)"));  // repeated
  ASSERT_TRUE(desk.Levels("A", 0, 1, 100, R"(,"sequence":11)"));
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 0);
  ASSERT_TRUE(desk.Levels("A", 255, 2, 100, R"(,"sequence":12)"));
  EXPECT_TRUE(rig.WaitFired(1));
}

TEST_F(SacnDesk, UniverseComesFromThePacketNotTheGroup) {
  ASSERT_TRUE(desk.Levels("A", 0));
  // Universe 8 in the group of universe 7, and by unicast.
  ASSERT_TRUE(desk.Send(R"({"source":"B","universe":8,"groupOf":7,"levels":[255]})"));
  ASSERT_TRUE(desk.Send(R"({"source":"C","universe":8,"to":"10.99.0.2","levels":[255]})"));
  ASSERT_TRUE(desk.Levels("A", 0, 1));
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 0);
  // Universe 7 by unicast is taken.
  ASSERT_TRUE(desk.Send(R"({"source":"A","universe":7,"to":"10.99.0.2","levels":[255,2]})"));
  EXPECT_TRUE(rig.WaitFired(1));
  bool seen8 = false;
  for (const SeenUniverse& u : input.SeenUniverses()) seen8 |= u.universe == 8 && (u.source == "B" || u.source == "C");
  EXPECT_TRUE(seen8);
}

// olad in the desk's namespace with one plugin on, bound to the desk's address.
class DeskOlad {
 public:
  explicit DeskOlad(const std::string& plugin) {
    char pattern[] = "/tmp/kelvaro-desk-olad-XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* p : {"artnet", "e131", "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst",
                          "opendmx", "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                          "stageprofi", "uartdmx", "usbdmx", "usbpro", "usbserial", "dmx4linux", "nanoleaf", "e133"}) {
      if (p != plugin) std::ofstream(dir_ / ("ola-" + std::string(p) + ".conf")) << "enabled = false\n";
    }
    std::ofstream conf(dir_ / ("ola-" + plugin + ".conf"));
    conf << "enabled = true\nip = 10.99.0.1\n";
    if (plugin == "artnet") conf << "always_broadcast = false\nuse_limited_broadcast = false\n";
    if (plugin == "e131") conf << "cid = 4b656c76-6172-6f00-0000-000000000001\n";
    conf.close();
    std::system(("chown -R olad " + dir_.string()).c_str());
    program_ = std::make_unique<DeskProgram>(std::vector<std::string>{
        "setpriv", "--reuid=olad", "--regid=nogroup", "--clear-groups", "olad", "-c", dir_.string(), "--no-http",
        "--no-register-with-dns-sd", "-l", "1"});
    for (int k = 0; k < 500 && !answers_; ++k) {
      answers_ = RunInDesk({"ola_dev_info"}) == 0;
      if (!answers_) std::this_thread::sleep_for(milliseconds(50));
    }
  }
  ~DeskOlad() {
    program_.reset();
    fs::remove_all(dir_);
  }
  bool answers() const { return answers_; }

 private:
  fs::path dir_;
  std::unique_ptr<DeskProgram> program_;
  bool answers_ = false;
};

// ola_streaming_client feeding olad's universe in the desk's namespace.
class StreamingClient {
 public:
  explicit StreamingClient(unsigned universe)
      : program_({"ola_streaming_client", "-u", std::to_string(universe)}) {}
  bool Levels(int ch1, int ch2 = 0) {
    return program_.Say(std::to_string(ch1) + "," + std::to_string(ch2));
  }

 private:
  DeskProgram program_;
};

TEST(OladArtNet, FiresACueAndListsKelvaroAsANode) {
  ASSERT_FALSE(DeskNamespace().empty());
  // olad gives an output port patched to its universe 3 the Port-Address 3
  // (Net 0, Sub-Net 0, Universe 3).
  ArtNetInput input(3, std::nullopt);
  input.SetProjectName("Desk test");
  CueRig rig(input);
  input.SetFrameSink(std::shared_ptr<FrameSink>(&rig, [](FrameSink*) {}));
  ASSERT_TRUE(input.Open().ok());
  DeskOlad olad("artnet");
  ASSERT_TRUE(olad.answers());
  ASSERT_EQ(RunInDesk({"ola_patch", "-d", "1", "-p", "0", "-u", "3"}), 0);
  StreamingClient client(3);
  // olad polls the network and sends ArtDmx to the nodes that answered for
  // the universe (and broadcasts while none has).
  std::string nodes;
  bool listed = false;
  for (int k = 0; k < 120 && !listed; ++k) {
    ASSERT_TRUE(client.Levels(0, 1));
    RunInDesk({"ola_artnet", "-d", "1", "-u", "3"}, &nodes);
    listed = nodes.find("10.99.0.2") != std::string::npos;
    if (!listed) std::this_thread::sleep_for(milliseconds(500));
  }
  EXPECT_TRUE(listed) << "olad's node list for the universe: " << nodes;
  ASSERT_TRUE(rig.WaitMarker(1));
  EXPECT_EQ(rig.fired(), 0);
  ASSERT_TRUE(client.Levels(255, 2));
  EXPECT_TRUE(rig.WaitFired(1));
  // Another universe of olad's is another Port-Address: nothing.
  ASSERT_EQ(RunInDesk({"ola_patch", "-d", "1", "-p", "1", "-u", "4"}), 0);
  StreamingClient other(4);
  ASSERT_TRUE(client.Levels(0, 3));
  ASSERT_TRUE(rig.WaitMarker(3));
  ASSERT_TRUE(other.Levels(255, 4));
  ASSERT_TRUE(client.Levels(0, 5));
  ASSERT_TRUE(rig.WaitMarker(5));
  EXPECT_EQ(rig.fired(), 1);
}

TEST(OladE131, FiresACuePreviewFiresNothingAndUnpatchingIsLoss) {
  ASSERT_FALSE(DeskNamespace().empty());
  SacnInput input(5, std::nullopt);
  CueRig rig(input);
  input.SetFrameSink(std::shared_ptr<FrameSink>(&rig, [](FrameSink*) {}));
  ASSERT_TRUE(input.Open().ok());
  DeskOlad olad("e131");
  ASSERT_TRUE(olad.answers());
  // olad's E1.31 output port 4 sends universe 5 (port n: universe n + 1).
  ASSERT_EQ(RunInDesk({"ola_patch", "-d", "1", "-p", "4", "-u", "5"}), 0);
  StreamingClient client(5);
  ASSERT_TRUE(client.Levels(0, 1));
  ASSERT_TRUE(rig.WaitMarker(1));
  ASSERT_TRUE(client.Levels(255, 2));
  ASSERT_TRUE(rig.WaitFired(1));
  ASSERT_TRUE(client.Levels(0, 3));
  ASSERT_TRUE(rig.WaitMarker(3));
  // Preview data: meant for a visualiser, never a cue.
  ASSERT_EQ(RunInDesk({"ola_e131", "-d", "1", "-p", "4", "--preview-mode", "on"}), 0);
  ASSERT_TRUE(client.Levels(255, 4));
  ASSERT_EQ(RunInDesk({"ola_e131", "-d", "1", "-p", "4", "--preview-mode", "off"}), 0);
  ASSERT_TRUE(client.Levels(0, 5));
  ASSERT_TRUE(rig.WaitMarker(5));
  EXPECT_EQ(rig.fired(), 1);
  // Unpatched, olad ends its stream: the signal is lost at once.
  ASSERT_EQ(RunInDesk({"ola_patch", "-d", "1", "-p", "4", "-u", "5", "-r"}), 0);
  EXPECT_TRUE(rig.WaitState(InputState::Lost));
}

}  // namespace
}  // namespace kelvaro::net
