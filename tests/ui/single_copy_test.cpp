// SPDX-License-Identifier: GPL-3.0-or-later
// One Kelvaro per input: the real program started twice (each test with a
// runtime folder of its own, no display), the claim of a window that
// switches its input, the unsaved-changes question and an open dialog in
// the way of a hand-over, and what the socket does with garbage.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/mapping_table.h"
#include "program_run.h"
#include "project/project_file.h"
#include "ui/ids.h"
#include "ui/input_maker.h"
#include "ui/main_window.h"
#include "ui/single_copy.h"
#include "ui/status_texts.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::SingleCopy;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A show whose mappings fire on every step of the demo chase (channels 1 to
// 24), into a window that is not there: each firing is still written down
// in the trigger log, with the process and the show that fired it.
void WriteShow(const fs::path& path, const std::optional<std::string>& input = std::nullopt) {
  MappingTable table;
  for (int channel = 0; channel < 24; ++channel) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = channel;
    mapping->appName = u"No such window for the one-copy test";
    mapping->keys = {{'A', false}, {'A', true}};
    table.Add(std::move(mapping));
  }
  project::ProjectExtras extras;
  extras.input = input;
  ASSERT_TRUE(project::SaveProject(path, table, 24, extras).ok());
}

// A user session of the tests' own: runtime folder (the claims), state (the
// trigger log), settings and home, and no display.
class Session {
 public:
  explicit Session(const std::string& name) : dir_(test::RunFolder() / name) {
    for (const char* sub : {"run", "state", "config", "home"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Session() {
    for (const pid_t pid : started_) {
      if (waitpid(pid, nullptr, WNOHANG) == 0) test::StopProgram(pid);
    }
  }
  const fs::path& dir() const { return dir_; }
  fs::path Log(const std::string& name) const { return dir_ / (name + ".log"); }
  fs::path TriggerLog() const { return dir_ / "state" / "kelvaro" / "triggers.jsonl"; }
  // Where the program keeps its claims here (its runtime folder, no display).
  fs::path Claims() const { return dir_ / "run" / "kelvaro" / "no-display"; }

  // The program with `options`, standard error into Log(name).
  pid_t Start(const std::string& name, const std::vector<std::string>& options) {
    test::ProgramEnvironment environment;
    environment.set = {"XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "XDG_STATE_HOME=" + (dir_ / "state").string(),
                       "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "HOME=" + (dir_ / "home").string()};
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    environment.stderrFile = Log(name).string();
    const pid_t pid = test::StartProgram(KELVARO_PROGRAM, options, environment);
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  // This test process in the same session, for a window of its own.
  void Join() const {
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }

 private:
  fs::path dir_;
  std::vector<pid_t> started_;
};

// True once the program has claimed an input: its socket is listening.
bool Listening(const Session& session, std::size_t sockets = 1) {
  return test::WaitFor(
      [&] {
        std::error_code error;
        std::size_t found = 0;
        for (const auto& entry : fs::directory_iterator(session.Claims(), error)) {
          found += entry.path().extension() == ".socket" && entry.is_socket(error) ? 1 : 0;
        }
        return found >= sockets;
      },
      60s);
}

// The wait status once the program has ended, pumping this process's events
// meanwhile (a window here may be the one it talks to); -1 when it still runs.
int WaitEnded(pid_t pid, std::chrono::milliseconds limit = 60s) {
  int status = -1;
  test::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  return status;
}

bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// A second start: the program with `options` ends by itself, with success.
::testing::AssertionResult HandsOver(Session& session, const std::string& name, const std::vector<std::string>& options) {
  const pid_t pid = session.Start(name, options);
  if (pid <= 0) return ::testing::AssertionFailure() << "not started";
  const int status = WaitEnded(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " ended with wait status " << status << " (-1: runs still)\n"
                                       << ReadAll(session.Log(name));
}

// A firing in the trigger log by process `pid` from `show`.
bool FiredFrom(const Session& session, pid_t pid, const fs::path& show, std::chrono::milliseconds limit = 60s) {
  const std::string mark = "\"pid\": " + std::to_string(pid) + ", \"project\": \"" + show.string() + "\"";
  return test::WaitFor([&] { return ReadAll(session.TriggerLog()).find(mark) != std::string::npos; }, limit);
}

bool AnyLineBy(const Session& session, pid_t pid) {
  return ReadAll(session.TriggerLog()).find("\"pid\": " + std::to_string(pid) + ",") != std::string::npos;
}

TEST(InputClaimName, OneNamePerInputThatTwoCopiesWouldBothRead) {
  const fs::path dir = test::RunFolder() / "claim-names";
  fs::create_directories(dir);
  std::ofstream(dir / "ttyUSB7").put('\n');
  std::error_code ignored;
  fs::create_symlink(dir / "ttyUSB7", dir / "usb-FTDI_Interface_A1B2-if00-port0", ignored);

  const std::optional<std::string> none;
  const struct {
    InputChoice a, b;
    std::optional<std::string> deviceA, deviceB;
    bool same;
  } pairs[] = {
      {InputChoice::Usb(), InputChoice::Usb(), none, none, true},
      // udev's by-id link and its tty are one interface; another tty is another.
      {InputChoice::Usb(), InputChoice::Usb(), (dir / "usb-FTDI_Interface_A1B2-if00-port0").string(),
       (dir / "ttyUSB7").string(), true},
      {InputChoice::Usb(), InputChoice::Usb(), (dir / "ttyUSB7").string(), (dir / "ttyUSB8").string(), false},
      {InputChoice::Ola(2), InputChoice::Ola(2), none, none, true},
      {InputChoice::Ola(2), InputChoice::Ola(3), none, none, false},
      // A universe heard on every card includes the one heard on a single card.
      {InputChoice::ArtNet(1, "eth0"), InputChoice::ArtNet(1), none, none, true},
      {InputChoice::ArtNet(1), InputChoice::ArtNet(2), none, none, false},
      {InputChoice::Sacn(1, "10.0.0.2"), InputChoice::Sacn(1, "eth1"), none, none, true},
      {InputChoice::Sacn(1), InputChoice::ArtNet(1), none, none, false},
      {InputChoice::Sacn(1), InputChoice::Ola(1), none, none, false},
      // The demo's two plays type into the same windows.
      {InputChoice::Demo(DemoMode::Chase), InputChoice::Demo(DemoMode::Sweep), none, none, true},
      {InputChoice::Demo(), InputChoice::Usb(), none, none, false},
  };
  for (const auto& pair : pairs) {
    const std::string a = ui::InputClaimName(pair.a, pair.deviceA);
    const std::string b = ui::InputClaimName(pair.b, pair.deviceB);
    EXPECT_EQ(a == b, pair.same) << a << " / " << b;
  }
  EXPECT_EQ(ui::InputClaimName(InputChoice::Ola(7), none), "ola:7");
  EXPECT_EQ(ui::InputClaimName(InputChoice::Usb(), none), "usb");
}

TEST(HandOverMessage, OnlyAWholeWellFormedRequestIsTaken) {
  const QByteArray good = ui::handover::Request("/shows/tonight.keys");
  QByteArray path;
  // Arriving byte by byte, it is never taken early.
  for (qsizetype n = 0; n < good.size(); ++n) {
    EXPECT_EQ(ui::handover::ReadRequest(good.left(n), path), ui::handover::Parse::Incomplete) << n;
  }
  ASSERT_EQ(ui::handover::ReadRequest(good, path), ui::handover::Parse::Complete);
  EXPECT_EQ(path, "/shows/tonight.keys");
  ASSERT_EQ(ui::handover::ReadRequest(ui::handover::Request({}), path), ui::handover::Parse::Complete);
  EXPECT_TRUE(path.isEmpty());

  QByteArray tooLong = QByteArrayLiteral("KVHO\x01");
  tooLong += QByteArray("\x00\x01\x00\x01", 4);  // 65537 bytes announced
  QByteArray otherVersion = good;
  otherVersion[4] = 2;
  const struct {
    const char* what;
    QByteArray bytes;
  } bad[] = {
      {"another protocol", QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n")},
      {"another version", otherVersion},
      {"an over-long path announced", tooLong},
      {"bytes after the path", good + "x"},
      {"a relative path", ui::handover::Request("show.keys")},
      {"a NUL in the path", ui::handover::Request(QByteArray("/a\0b.keys", 9))},
  };
  for (const auto& c : bad) EXPECT_EQ(ui::handover::ReadRequest(c.bytes, path), ui::handover::Parse::Bad) << c.what;
}

// The running copy's socket meets garbage, silence and a flood of
// connections: it takes nothing from them and still takes a real request.
TEST(HandOverSocket, GarbageIsClosedAndARealRequestStillGoesThrough) {
  Session session("garbage");
  SingleCopy copies(QString::fromStdString((session.dir() / "claims").string()), std::nullopt);
  ASSERT_EQ(copies.Start(InputChoice::Demo(), {}).outcome, SingleCopy::Outcome::Claimed);
  QSignalSpy handed(&copies, &SingleCopy::handedOver);
  const QString name = copies.SocketName(InputChoice::Demo());

  QByteArray huge(200000, 'x');
  const QByteArray garbage[] = {QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n"), ui::handover::Request("relative.keys"),
                                ui::handover::Request("/a.keys") + "trailing", QByteArrayLiteral("KVHO\x01") + huge};
  for (const QByteArray& bytes : garbage) {
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(bytes);
    socket.flush();
    EXPECT_TRUE(test::WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 60s))
        << bytes.left(20).toStdString();
    EXPECT_EQ(socket.readAll(), QByteArray());
  }
  // Connections that say nothing, more than are served at once: closed in time.
  std::vector<std::unique_ptr<QLocalSocket>> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(std::make_unique<QLocalSocket>());
    silent.back()->connectToServer(name);
  }
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return std::all_of(silent.begin(), silent.end(),
                           [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; });
      },
      60s));
  test::Spin(50ms);
  EXPECT_EQ(handed.count(), 0);

  // A second start, after all that.
  const fs::path show = session.dir() / "after garbage.keys";
  WriteShow(show);
  // The answer comes from this thread's event loop: the request runs on another.
  SingleCopy::StartResult result;
  std::thread knock([&] {
    SingleCopy other(QString::fromStdString((session.dir() / "claims").string()), std::nullopt);
    result = other.Start(InputChoice::Demo(DemoMode::Sweep), QByteArray::fromStdString(show.string()), 60s);
  });
  EXPECT_TRUE(test::WaitFor([&] { return handed.count() == 1; }, 60s));
  knock.join();
  EXPECT_EQ(result.outcome, SingleCopy::Outcome::HandedOver);
  EXPECT_EQ(result.holder, QCoreApplication::applicationPid());
  ASSERT_EQ(handed.count(), 1);
  EXPECT_EQ(handed.at(0).at(0).toByteArray().toStdString(), show.string());
}

TEST(SecondStart, OnTheSameInputHandsItsShowToTheRunningCopyAndEnds) {
  Session session("same-input");
  const fs::path show = session.dir() / "second show.keys";
  WriteShow(show);
  const pid_t first = session.Start("first", {"--input=demo"});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Listening(session));

  // A show runs for hours: a lock that old is not stale while its copy lives.
  for (const auto& entry : fs::directory_iterator(session.Claims())) {
    if (entry.path().extension() == ".lock") fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 3h);
  }
  // The sweep is the demo too: the second start ends with success.
  const pid_t second = session.Start("second", {"--input=demo:sweep", show.string()});
  ASSERT_GT(second, 0);
  const int status = WaitEnded(second);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(session.Log("second"));
  // The first copy plays the show now; the second never fired a cue.
  EXPECT_TRUE(FiredFrom(session, first, show)) << ReadAll(session.TriggerLog());
  EXPECT_FALSE(AnyLineBy(session, second));
  EXPECT_TRUE(Running(first));
  EXPECT_NE(ReadAll(session.Log("second")).find("already reads the demo"), std::string::npos)
      << ReadAll(session.Log("second"));
}

TEST(SecondStart, OnAnotherInputRunsBesideTheFirstAndTakesItsOwnSecondStarts) {
  Session session("another-input");
  const fs::path show = session.dir() / "demo show.keys";
  const fs::path later = session.dir() / "sacn show.keys";
  WriteShow(show);
  // A show opens with the input it names, whatever the command line's.
  WriteShow(later, "sacn:7");
  const pid_t sacn = session.Start("sacn", {"--input=sacn:7@127.0.0.1"});
  ASSERT_GT(sacn, 0);
  ASSERT_TRUE(Listening(session));

  // The demo is another input: this copy plays its own show.
  const pid_t demo = session.Start("demo", {"--input=demo", show.string()});
  ASSERT_GT(demo, 0);
  EXPECT_TRUE(FiredFrom(session, demo, show)) << ReadAll(session.Log("demo"));
  EXPECT_TRUE(Running(sacn));

  // A second start with a show on sACN universe 7 goes to the first copy,
  // not to the demo's (and the USB interface it would start on is not opened).
  EXPECT_TRUE(HandsOver(session, "again", {later.string()}));
  EXPECT_TRUE(test::WaitFor([&] { return ReadAll(session.Log("sacn")).find(later.string()) != std::string::npos; }, 60s))
      << ReadAll(session.Log("sacn"));
  EXPECT_EQ(ReadAll(session.Log("demo")).find(later.string()), std::string::npos);
  EXPECT_TRUE(Running(demo));
  EXPECT_TRUE(Running(sacn));
}

TEST(SecondStart, AKilledCopyLeavesNothingThatBlocksTheNext) {
  Session session("killed");
  const fs::path show = session.dir() / "after the crash.keys";
  WriteShow(show);
  const pid_t crashed = session.Start("crashed", {"--input=demo"});
  ASSERT_GT(crashed, 0);
  ASSERT_TRUE(Listening(session));
  kill(crashed, SIGKILL);
  const int killed = WaitEnded(crashed);
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
  // Its lock and its socket are still there.
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(session.Claims())) left += entry.is_directory() ? 0 : 1;
  ASSERT_EQ(left, 2u);

  const pid_t next = session.Start("next", {"--input=demo", show.string()});
  ASSERT_GT(next, 0);
  EXPECT_TRUE(FiredFrom(session, next, show)) << ReadAll(session.Log("next"));
  // And it answers second starts itself.
  EXPECT_TRUE(HandsOver(session, "again", {"--input=demo", show.string()}));
  EXPECT_TRUE(Running(next));
}

// A copy that holds the input but answers nothing (stopped here by SIGSTOP):
// the second start gives up after its patience, says so and types nothing;
// it never reads the input beside it.
TEST(SecondStart, ACopyThatDoesNotAnswerIsNotJoinedByASecond) {
  Session session("frozen");
  const fs::path show = session.dir() / "while frozen.keys";
  WriteShow(show);
  const pid_t frozen = session.Start("frozen", {"--input=demo"});
  ASSERT_GT(frozen, 0);
  ASSERT_TRUE(Listening(session));
  kill(frozen, SIGSTOP);
  const pid_t second = session.Start("second", {"--input=demo", show.string()});
  ASSERT_GT(second, 0);
  const std::string said = "(process " + std::to_string(frozen) + ") holds the demo and does not answer";
  EXPECT_TRUE(test::WaitFor([&] { return ReadAll(session.Log("second")).find(said) != std::string::npos; }, 60s))
      << ReadAll(session.Log("second"));
  // Its box waits for the user; meanwhile nothing of it fired.
  EXPECT_FALSE(AnyLineBy(session, second));
  const int status = test::StopProgram(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  kill(frozen, SIGCONT);
}

// A window of this process's own in the tests' session, with its claim and
// the hand-overs it takes, as the program's App sets them up.
struct ClaimingWindow {
  explicit ClaimingWindow(Session& session) {
    session.Join();
    copies = std::make_unique<SingleCopy>(SingleCopy::SessionFolder(), std::nullopt);
    started = copies->Start(InputChoice::Demo(), {}).outcome;
    const ui::InputMaker maker = ui::SystemInputMaker(std::nullopt);
    QString error;
    window = std::make_unique<ui::MainWindow>(maker(InputChoice::Demo(), error), maker, desktop);
    window->session().SetClaims(copies.get());
    ui::MainWindow* target = window.get();
    queue = std::make_unique<ui::HandOverQueue>(
        target, [target](const fs::path& project) { target->OpenHandedOver(project); });
    QObject::connect(copies.get(), &SingleCopy::handedOver, queue.get(), &ui::HandOverQueue::Take);
    window->Initialise();
    window->show();
  }
  test::ModalScript script;
  desktop::RecordingDesktop desktop;
  std::unique_ptr<SingleCopy> copies;
  SingleCopy::Outcome started{};
  std::unique_ptr<ui::MainWindow> window;
  std::unique_ptr<ui::HandOverQueue> queue;
};

std::vector<std::string> Held(const SingleCopy& copies) { return copies.held(); }

TEST(SecondStart, TheClaimFollowsTheWindowsInputAndAnInputAnotherCopyReadsIsRefused) {
  Session session("switching");
  const fs::path show = session.dir() / "handed to the switched window.keys";
  WriteShow(show);
  const pid_t other = session.Start("other", {"--input=sacn:7@127.0.0.1"});
  ASSERT_GT(other, 0);
  ASSERT_TRUE(Listening(session));
  ClaimingWindow here(session);
  ASSERT_EQ(here.started, SingleCopy::Outcome::Claimed);

  // Universe 7 is the other copy's: refused with a box, nothing changes.
  here.script.Clear();
  EXPECT_FALSE(here.window->SwitchInput(InputChoice::Sacn(7, "127.0.0.1")));
  EXPECT_EQ(here.window->CurrentInput(), InputChoice::Demo());
  ASSERT_EQ(here.script.boxes().size(), 1u);
  EXPECT_TRUE(here.script.boxes()[0].text.contains(status::InputReadByAnotherCopy(other))) << here.script.boxes()[0].text.toStdString();
  EXPECT_EQ(Held(*here.copies), std::vector<std::string>{"demo"});

  // Universe 8 is free: the claim moves with the input.
  ASSERT_TRUE(here.window->SwitchInput(InputChoice::Sacn(8, "127.0.0.1")));
  EXPECT_EQ(Held(*here.copies), std::vector<std::string>{"sacn:8"});
  // The demo it left is free for a program of its own, which stays.
  const pid_t demo = session.Start("demo", {"--input=demo"});
  ASSERT_TRUE(Listening(session, 3));
  EXPECT_TRUE(Running(demo));
  // A second start on universe 8 comes to this window.
  EXPECT_TRUE(HandsOver(session, "again", {"--input=sacn:8", show.string()}));
  EXPECT_TRUE(test::WaitFor([&] { return here.window->document().path() == QString::fromStdString(show.string()); }, 60s))
      << here.window->document().path().toStdString();
  EXPECT_TRUE(Running(demo));
}

TEST(SecondStart, AHandedOverShowWaitsForAnOpenDialogAndAsksBeforeUnsavedWorkGoes) {
  Session session("guard");
  const fs::path show = session.dir() / "handed over.keys";
  WriteShow(show);
  ClaimingWindow here(session);
  ASSERT_EQ(here.started, SingleCopy::Outcome::Claimed);
  auto unsaved = std::make_unique<Mapping>();
  unsaved->keys = {{0x51, false}, {0x51, true}};
  unsaved->appName = u"Unsaved";
  unsaved->dmxChannel = 3;
  here.window->table().Add(std::move(unsaved));
  ASSERT_TRUE(here.window->document().IsModified());
  const QString wanted = QString::fromStdString(show.string());

  // While Tools > Set max. DMX channels is open, a second start hands its show over:
  // the program ends at once, the show waits for the dialog.
  bool openMeanwhile = true;
  here.script.OnDialog([&](QDialog* dialog) {
    EXPECT_TRUE(HandsOver(session, "during-dialog", {"--input=demo", show.string()}));
    EXPECT_TRUE(test::WaitFor([&] { return here.queue->waiting(); }, 60s));
    test::Spin(300ms);
    openMeanwhile = here.window->document().path() == wanted || here.window->table().size() != 1;
    dialog->reject();
  });
  // Then the unsaved-changes question: Cancel keeps the work.
  here.script.AnswerBox(QMessageBox::Cancel);
  here.window->OnSetMaxChannels();
  EXPECT_FALSE(openMeanwhile);
  ASSERT_TRUE(test::WaitFor([&] { return !here.queue->waiting(); }, 60s));
  EXPECT_TRUE(test::WaitFor([&] {
    for (const QString& text : here.script.Texts()) {
      if (text == status::UnsavedQuestion({})) return true;
    }
    return false;
  }));
  EXPECT_EQ(here.window->table().size(), 1);
  EXPECT_NE(here.window->document().path(), wanted);

  // Another start, Discard: the show opens.
  here.script.AnswerBox(QMessageBox::Discard);
  EXPECT_TRUE(HandsOver(session, "discard", {"--input=demo", show.string()}));
  EXPECT_TRUE(test::WaitFor([&] { return here.window->document().path() == wanted; }, 60s));
  EXPECT_EQ(here.window->table().size(), 24);
}

}  // namespace
}  // namespace kelvaro
