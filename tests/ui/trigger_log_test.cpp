// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QListWidget>

#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QApplication>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx/demo_input.h"
#include "engine/trigger_log.h"
#include "ui/ids.h"
#include "ui/status_texts.h"
#include "ui/trigger_log_window.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::Rig;
using ui::TriggerLogWindow;

// Points XDG_STATE_HOME at `folder` (a fresh one by default) while it lives.
class StateHome {
 public:
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
  // rather than a constant. After that the variable is redirected to the new folder.
  StateHome() {
    std::string pattern = (fs::temp_directory_path() / "kelvaro-state-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    Point(root_);
  }
  // Puts the variable back as it was, then removes the folder with its contents. The tests declare
  // this object before their Rig, and locals are destroyed in reverse order, so the window is gone
  // before its state folder disappears.
  ~StateHome() {
    if (old_) {
      setenv("XDG_STATE_HOME", old_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    // The overload taking an error code reports failure without throwing, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Changes only the environment variable. `root_` stays, so root() and LogFile() still refer to
  // the object's own folder after pointing somewhere else, and that folder is the one removed at
  // the end.
  void Point(const fs::path& folder) {
    // The constructor makes the first call, so the user's value is recorded before it is
    // overwritten, and later calls can't record a test folder in its place. The flag is needed
    // because an empty `old_` also means that the variable was unset.
    if (!saved_) {
      if (const char* old = getenv("XDG_STATE_HOME")) old_ = old;
      saved_ = true;
    }
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  const fs::path& root() const { return root_; }
  fs::path LogFile() const { return root_ / "kelvaro" / "triggers.jsonl"; }

 private:
  fs::path root_;
  std::optional<std::string> old_;
  bool saved_ = false;
};

// A file that can't be opened gives an empty list. A newline at the very end adds no empty entry,
// so the number of lines equals the number of records written.
std::vector<std::string> FileLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `events` key events on `channel`, press and release of A, B, ...
std::unique_ptr<Mapping> Keys(int channel, std::u16string title, int events) {
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = channel;
  mapping->appName = std::move(title);
  // Two consecutive events share a key, and the odd one is the release. Four events give 0x41
  // down, 0x41 up, 0x42 down, 0x42 up; an odd count would leave the last key without its release.
  for (int j = 0; j < events; ++j) mapping->keys.push_back({0x41 + j / 2, j % 2 != 0});
  return mapping;
}

QStringList Row(QTableWidget* table, int row) {
  QStringList cells;
  for (int column = 0; column < table->columnCount(); ++column) {
    QTableWidgetItem* item = table->item(row, column);
    // A cell without an item becomes an empty string instead of being skipped, so an index into
    // the result is still the column number.
    cells << (item ? item->text() : QString());
  }
  return cells;
}

// Joins the cells with '|' and looks for the text anywhere in the row, not just at its start. The
// tests poll this through WaitFor until a row turns up.
bool AnyRowSays(QTableWidget* table, const QString& start) {
  for (int row = 0; row < table->rowCount(); ++row) {
    if (Row(table, row).join('|').contains(start)) return true;
  }
  return false;
}

TEST(TriggerLogWindowTest, FollowsTheToolsMenusOwnItems) {
  StateHome home;
  Rig rig;
  QMenu* tools = nullptr;
  for (QAction* top : rig.window->findChild<QMenuBar*>()->actions()) {
    if (top->text() == "&Tools") tools = top->menu();
  }
  ASSERT_NE(tools, nullptr);
  QStringList texts;
  for (QAction* action : tools->actions()) texts << action->text();
  // The comparison is exact, including order, mnemonic ampersands and the trailing space of the
  // stop item.
  EXPECT_EQ(texts, (QStringList{"&Virtual Key Codes", "DMX Received &Graph", "Set &max. DMX channels",
                                "&Stop DMX Receiving ", "Trigger &Log", "DMX Input"}));
  // Compares pointers: the fifth entry must be the very action that Command() returns, since the
  // other tests trigger the log through that action.
  EXPECT_EQ(tools->actions()[4], rig.window->Command(ids::CmdTriggerLog));
}

TEST(TriggerLogWindowTest, EveryOutcomeIsListedNewestFirstAndWrittenToTheFile) {
  StateHome home;
  Rig rig;
  rig.Start();
  rig.desktop.AddWindow(u"", u"Slides");
  const auto other = rig.desktop.AddWindow(u"", u"Terminal");
  // One mapping per outcome, on channels 2 to 6. Those on channels 5 and 6 get four events,
  // because being interrupted partway needs a second key left to type after the first.
  rig.window->table().Add(Keys(2, u"Slides", 2));
  rig.window->table().Add(Keys(3, u"Missing", 2));
  rig.window->table().Add(Keys(4, u"Slides", 2));
  rig.window->table().Add(Keys(5, u"Slides", 4));
  rig.window->table().Add(Keys(6, u"Slides", 4));

  // Frame() sends 0 for the slots it isn't given, apart from its fixed slot 22. Each frame
  // therefore raises one mapped channel and drops the one before it, so one mapping fires per
  // frame.
  ASSERT_TRUE(rig.Frame({{2, 255}}));  // typed
  ASSERT_TRUE(rig.Frame({{3, 200}}));  // no such window
  // Opened midway: it lists what came before and takes what follows.
  rig.window->Command(ids::CmdTriggerLog)->trigger();
  TriggerLogWindow* log = rig.window->triggerLogWindow();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->isVisible());
  EXPECT_FALSE(log->isModal());
  rig.desktop.refuseFocus = true;
  ASSERT_TRUE(rig.Frame({{4, 130}}));  // the focus never arrives
  rig.desktop.refuseFocus = false;
  int keys = 0;
  // Only key calls are counted, as the kind is tested before the increment. The first one, the
  // press of A, moves the focus to the other window; A's release still follows, so two of the four
  // events are typed.
  rig.desktop.onCall = [&](const desktop::RecordingDesktop::Call& call) {
    if (call.kind == desktop::RecordingDesktop::Kind::Key && ++keys == 1) rig.desktop.SetFocused(other);
  };
  ASSERT_TRUE(rig.Frame({{5, 255}}));  // a click elsewhere after the first key (its tap goes whole)
  rig.desktop.onCall = nullptr;
  // The previous step left the focus on the other window. It goes back to Slides so that the next
  // firing can fail only through the undeliverable key.
  rig.desktop.SetFocused(rig.desktop.FindTopLevel(u"", u"Slides"));
  // 0x42 is the B key. A's press and release go through before B's press is refused, which gives
  // the count of 2 expected for channel 6.
  rig.desktop.undeliverable = {0x42};
  ASSERT_TRUE(rig.Frame({{6, 255}}));  // the desktop did not deliver the B press
  rig.desktop.undeliverable.clear();

  // The main window shows which mappings typed nothing the last time they fired.
  auto* mappings = rig.window->findChild<QListWidget*>(QString::number(ids::MappingList));
  // Indexed by row of the mapping list, which follows channels 2 to 5 here, the opposite direction
  // to the log table below. An empty entry means that the mapping typed its keys and must have no
  // tip.
  const QString tips[] = {"", "target not found", "focus not confirmed: nothing typed", "cut short: focus left"};
  for (int row = 0; row < 4; ++row) {
    const QString tip = mappings->item(row)->toolTip();
    if (tips[row].isEmpty()) {
      EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
    } else {
      EXPECT_TRUE(tip.endsWith(tips[row])) << row << ": " << tip.toStdString();
    }
  }

  QTableWidget* table = log->table();
  ASSERT_EQ(table->rowCount(), 5);
  // Newest first, so the frames sent above appear from the last to the first. The cells are
  // channel, title, level, level range, outcome and number of key events typed.
  const QStringList expected[] = {
      {"6", "Slides", "255", "128-255", "not delivered", "2"},
      {"5", "Slides", "255", "128-255", "cut short: focus left", "2"},
      {"4", "Slides", "130", "128-255", "focus not confirmed: nothing typed", "0"},
      {"3", "Missing", "200", "128-255", "target not found", "0"},
      {"2", "Slides", "255", "128-255", "typed", "2"},
  };
  const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
  for (int row = 0; row < 5; ++row) {
    const QStringList cells = Row(table, row);
    // Takes the six cells starting at the channel. Time and latency differ from run to run, so
    // they are checked by form instead.
    EXPECT_EQ(cells.mid(TriggerLogWindow::ChannelColumn, 6), expected[row]) << row;
    EXPECT_TRUE(clock.match(cells[TriggerLogWindow::TimeColumn]).hasMatch()) << cells.join('|').toStdString();
    bool number = false;
    EXPECT_GE(cells[TriggerLogWindow::LatencyColumn].toDouble(&number), 0.0);
    EXPECT_TRUE(number) << "latency: " << cells[TriggerLogWindow::LatencyColumn].toStdString();
  }

  // The file is read straight afterwards, so pending records have to be written out first.
  rig.window->triggerLog().file()->Flush();
  const std::vector<std::string> lines = FileLines(home.LogFile());
  ASSERT_EQ(lines.size(), 5u);
  // The head is anchored at the start of the line and the tail at its end. Together with the
  // fields between them they must match the whole line, so an extra or reordered field fails the
  // test.
  const std::string head = R"(^\{"time": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d", "event": "fire", )";
  // Each line names the Kelvaro that wrote it: its process and project (none here).
  const std::string tail = R"(, "latency_ms": \d+\.\d\d, "level_from": 128, "level_to": 255, "pid": )" +
                           std::to_string(getpid()) + R"(, "project": ""\})" + "$";
  // The file is in order of firing, the reverse of the table, and it names outcomes by fixed codes
  // such as "no_focus" instead of the words shown to the user.
  const std::string fields[] = {
      R"("channel": 2, "level": 255, "title": "Slides", "class": "", "outcome": "typed", "keys": 2)",
      R"("channel": 3, "level": 200, "title": "Missing", "class": "", "outcome": "not_found", "keys": 0)",
      R"("channel": 4, "level": 130, "title": "Slides", "class": "", "outcome": "no_focus", "keys": 0)",
      R"("channel": 5, "level": 255, "title": "Slides", "class": "", "outcome": "cut_short", "keys": 2)",
      R"("channel": 6, "level": 255, "title": "Slides", "class": "", "outcome": "not_delivered", "keys": 2)",
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const QRegularExpression line(QString::fromStdString(head + fields[i] + tail));
    EXPECT_TRUE(line.match(QString::fromStdString(lines[i])).hasMatch()) << lines[i];
  }
}

// A frame read while the window is busy elsewhere waits in the hand-off; its
// latency runs from the read, so the log shows that wait.
TEST(TriggerLogWindowTest, ALatencyRunsFromTheFramesReadNotFromWhenTheWindowTookIt) {
  StateHome home;
  Rig rig;
  rig.Start();
  rig.desktop.AddWindow(u"", u"Slides");
  rig.window->table().Add(Keys(2, u"Slides", 2));
  // Built by hand because Rig::Frame() runs the event loop while it waits, which would let the
  // window take the frame at once. Slot 22 has the same job as there: without it the frame could
  // be dropped as shifted.
  std::vector<std::uint8_t> levels(24, 0);
  levels[2] = 255;
  levels[22] = 17;
  // Read before sending, so the loop below can't miss the increase however fast the receiver is.
  const std::uint64_t before = rig.receiver->Counts().frames;
  rig.line->SendFrame(0, levels);
  // No events handled meanwhile: the receiver has read the frame and waits
  // for the window to take it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Yields without running Qt events, so the receiver's count can rise while the window's side
  // stands still. The deadline keeps a dead receiver from hanging the test.
  while (rig.receiver->Counts().frames == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_GT(rig.receiver->Counts().frames, before);
  // The window busy for 150 ms (not a wait: the frame is read, and waits).
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // WaitFor runs the event loop, and only now can the window take the frame and fire the mapping.
  ASSERT_TRUE(test::WaitFor([&] { return rig.window->triggerLog().NewestFirst().size() == 1; }));
  const TriggerRecord& fired = rig.window->triggerLog().NewestFirst().front();
  ASSERT_TRUE(fired.latencyMs.has_value());
  // The sleep began after the frame was read and lasts at least 150 ms, so a latency counted from
  // the read can't be smaller.
  EXPECT_GE(*fired.latencyMs, 150.0) << "the latency starts when the window took the frame";
}

TEST(TriggerLogWindowTest, SignalLostAfterAQuietSecondAndBackWithItsGap) {
  StateHome home;
  Rig rig;
  rig.Start();
  rig.window->OnTriggerLog();
  QTableWidget* table = rig.window->triggerLogWindow()->table();
  // A first frame is needed so that there is a signal to lose. No mapping exists, so the rows
  // counted below come from the signal alone.
  ASSERT_TRUE(rig.Frame({{1, 1}}));
  // No frame is sent while this waits, and the three seconds leave room beyond the one quiet
  // second that has to pass.
  ASSERT_TRUE(test::WaitFor([&] { return AnyRowSays(table, "signal lost"); }, std::chrono::seconds(3)));
  EXPECT_EQ(table->rowCount(), 1);
  // The main window's status bar says so too, until the signal is back.
  auto* statusBar = rig.window->findChild<QStatusBar*>();
  ASSERT_NE(statusBar, nullptr);
  EXPECT_TRUE(statusBar->toolTip().startsWith("No DMX signal: no frame for a second")) << statusBar->toolTip().toStdString();
  // Its text and colour agree: no "receiving" while nothing comes.
  EXPECT_EQ(test::Pane0(*rig.window), QString::fromUtf16(status::Connected));
  EXPECT_EQ(statusBar->palette().color(QPalette::Window), QColor(235, 200, 90));
  EXPECT_EQ(Row(table, 0)[TriggerLogWindow::ChannelColumn], "signal lost: no frame for a second");
  ASSERT_TRUE(rig.Frame({{1, 2}}));
  ASSERT_TRUE(test::WaitFor([&] { return AnyRowSays(table, "signal back after"); }, std::chrono::seconds(3)));
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_TRUE(statusBar->toolTip().isEmpty());
  EXPECT_TRUE(test::Pane0(*rig.window).startsWith(" Interface connect. Recieving")) << test::Pane0(*rig.window).toStdString();
  EXPECT_EQ(statusBar->palette().color(QPalette::Window), QColor(180, 180, 180));
  EXPECT_TRUE(Row(table, 0)[TriggerLogWindow::ChannelColumn].startsWith("signal back after"));

  rig.window->triggerLog().file()->Flush();
  const std::vector<std::string> lines = FileLines(home.LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("event": "signal_lost", "pid": )"), std::string::npos) << lines[0];
  // Captures the gap in milliseconds. The loss is announced only after a second without frames, so
  // the gap reported on return must be at least 1000.
  const QRegularExpressionMatch gap =
      QRegularExpression(R"("event": "signal_back", "gap_ms": (\d+), "pid": \d+, "project": ""\}$)")
          .match(QString::fromStdString(lines[1]));
  ASSERT_TRUE(gap.hasMatch()) << lines[1];
  EXPECT_GE(gap.captured(1).toInt(), 1000);
}

TEST(TriggerLogWindowTest, ADesktopWarningStopsNothingAndIsInTheStatusBarAndTheLog) {
  StateHome home;
  Rig rig;
  rig.Start();
  rig.desktop.AddWindow(u"", u"Slides");
  rig.window->table().Add(Keys(2, u"Slides", 2));
  const QString text = status::DesktopWarningText(desktop::DesktopWarning::GnomeExtensionOff, "no answer");
  // The three arguments surface in different places, checked in turn below: the whole text in the
  // box and as the pane's tip, the brief text in the pane, and the code in the log file.
  rig.window->ShowDesktopWarning(text, status::DesktopWarningBrief(desktop::DesktopWarning::GnomeExtensionOff),
                                 desktop::DesktopWarningCode(desktop::DesktopWarning::GnomeExtensionOff));
  // The box shows, and blocks nothing: nobody answers it, and frames fire.
  QMessageBox* notice = nullptr;
  // The rig's script answers only the active modal window, so this non-modal box stays open until
  // the test closes it.
  ASSERT_TRUE(test::WaitFor([&] {
    notice = rig.window->findChild<QMessageBox*>(QStringLiteral("notice"));
    return notice && notice->isVisible();
  }));
  EXPECT_EQ(notice->text(), text);
  EXPECT_FALSE(notice->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(rig.Frame({{2, 255}}));
  // A press and a release of key 0x41: the mapping typed in full with the notice still open.
  EXPECT_EQ(rig.desktop.KeyLog(), (std::vector<std::string>{"+41", "-41"}));
  // A pane of the status bar says it in short, the whole text as its tip.
  bool paneSays = false;
  for (QLabel* label : rig.window->findChildren<QStatusBar*>().front()->findChildren<QLabel*>()) {
    paneSays |= label->text() == "No keys: GNOME extension off" && label->toolTip() == text;
  }
  EXPECT_TRUE(paneSays);
  rig.window->OnTriggerLog();
  QTableWidget* table = rig.window->triggerLogWindow()->table();
  EXPECT_TRUE(AnyRowSays(table, "desktop: Kelvaro's GNOME Shell extension is off"));
  rig.window->triggerLog().file()->Flush();
  const std::vector<std::string> lines = FileLines(home.LogFile());
  // The warning comes first and the firing second, in the order they happened.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("event": "desktop_warning", "warning": "gnome_extension_off", "pid": )"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"("outcome": "typed")"), std::string::npos) << lines[1];
  notice->close();
}

TEST(TriggerLogWindowTest, HeaderShowsSourceRateDroppedBrokenAndTheLastFrame) {
  StateHome home;
  Rig rig;
  rig.Start();
  rig.window->OnTriggerLog();
  TriggerLogWindow* log = rig.window->triggerLogWindow();
  QLabel* health = test::ById<QLabel>(log, ids::TriggerLogHealth);
  ASSERT_EQ(health, log->health());
  EXPECT_TRUE(health->text().contains("Source: USB interface")) << health->text().toStdString();
  EXPECT_TRUE(health->text().contains("no frame yet"));

  rig.line->SendFrame(0xCC, std::vector<std::uint8_t>(24, 1));  // wrong start code
  // With every slot at the same level, a frame looks exactly like its predecessor moved by one
  // slot. The first is accepted and the second counts as shifted.
  const std::vector<std::uint8_t> lit(24, 255);
  rig.line->SendFrame(0, lit);
  rig.line->SendFrame(0, lit);  // looks shifted: dropped
  ASSERT_TRUE(test::WaitFor([&] { return rig.line->Idle(); }));
  // Its own timer brings the header up to date.
  ASSERT_TRUE(test::WaitFor([&] { return health->text().contains("broken: 1"); }, std::chrono::seconds(2)))
      << health->text().toStdString();
  EXPECT_TRUE(health->text().contains("dropped (shifted): 1")) << health->text().toStdString();
  EXPECT_TRUE(health->text().contains(QRegularExpression("last frame \\d+\\.\\d s ago")))
      << health->text().toStdString();
  EXPECT_TRUE(health->text().contains(QRegularExpression("\\d+\\.\\d frames/s")));
}

TEST(TriggerLogWindowTest, SourceNamesAndTheDemoNeverWordedAsAnInterface) {
  EXPECT_EQ(status::SourceName(InputChoice::Usb()), "USB interface");
  EXPECT_EQ(status::SourceName(InputChoice::Ola(3)), "OLA universe 3");
  EXPECT_EQ(status::SourceName(InputChoice::ArtNet(0)), "Art-Net universe 0");
  EXPECT_EQ(status::SourceName(InputChoice::Sacn(9, "eth1")), "sACN universe 9 (eth1)");
  EXPECT_EQ(status::SourceName(InputChoice::Demo()), "demo");
  // Whatever the demo's state, its words say "Demo" and never what a real
  // interface says.
  for (const InputChoice& demo : {InputChoice::Demo(DemoMode::Chase), InputChoice::Demo(DemoMode::Sweep)}) {
    // Ten texts per mode: three states with and without the extra flag, three reception states and
    // one window title. Each must name its own mode.
    std::vector<QString> texts;
    for (InputState state : {InputState::NotFound, InputState::Connected, InputState::Lost}) {
      texts.push_back(status::StateText(demo, state));
      texts.push_back(status::StateText(demo, state, true));
    }
    for (ReceptionStatus reception :
         {ReceptionStatus::Receiving, ReceptionStatus::ReceivingSteady, ReceptionStatus::Stopped}) {
      texts.push_back(status::ReceptionText(demo, reception));
    }
    texts.push_back(status::WindowTitle("show.keys", true, true, demo));
    for (const QString& text : texts) {
      EXPECT_TRUE(text.contains(demo.demo == DemoMode::Sweep ? "Demo sweep (no real input)" : "Demo chase (no real input)"))
          << text.toStdString();
      EXPECT_FALSE(text.contains("Interface")) << text.toStdString();
      EXPECT_FALSE(text.contains("Recieving")) << text.toStdString();
    }
  }
  EXPECT_EQ(status::WindowTitle("show.keys", false, false, InputChoice::Usb()), "show.keys - Kelvaro");
  // Without a file name the title starts with the program's name. The star comes from the first
  // flag and "(stopped)" from the second, and the demo is named here while the USB title above
  // names no source.
  EXPECT_EQ(status::WindowTitle("", true, true, InputChoice::Demo()), "*Kelvaro - Demo chase (no real input) (stopped)");
  EXPECT_EQ(DemoInput().Source().kind, InputKind::Demo);
}

TEST(TriggerLogWindowTest, KeepsTheLatestThousandRows) {
  StateHome home;
  Rig rig;
  rig.window->OnTriggerLog();
  TriggerLogWindow* log = rig.window->triggerLogWindow();
  TriggerRecord record;
  record.title = u"Slides";
  // Channels 0 to 1002 are added straight to the window, 1003 in all. With room for 1000 the
  // oldest three, 0 to 2, go, leaving 1002 at the top and 3 in the last row.
  for (int i = 0; i < 1003; ++i) {
    record.channel = i;
    log->Add(record);
  }
  ASSERT_EQ(log->table()->rowCount(), 1000);
  EXPECT_EQ(log->table()->item(0, TriggerLogWindow::ChannelColumn)->text(), "1002");
  EXPECT_EQ(log->table()->item(999, TriggerLogWindow::ChannelColumn)->text(), "3");
}

TEST(TriggerLogWindowTest, AWriteFailureIsReportedOnceWhileFiringGoesOn) {
  StateHome home;
  // The temporary stream closes at the end of the statement, so the file exists before the
  // variable points at it. Both steps come before the Rig, whose window opens the log.
  std::ofstream(home.root() / "plain-file") << "not a folder";
  home.Point(home.root() / "plain-file");  // the log's folder would be under a regular file
  Rig rig;
  rig.Start();
  rig.desktop.AddWindow(u"", u"Slides");
  rig.window->table().Add(Keys(2, u"Slides", 2));
  testing::internal::CaptureStderr();
  // The level returns to 0 between the high ones, so the mapping's range is entered afresh each
  // time: five frames, three firings.
  for (int level : {255, 0, 255, 0, 255}) {
    ASSERT_TRUE(rig.Frame({{2, level}}));
    // Flushing after each frame makes every firing's write fail separately, so a message repeated
    // per failure would show up in the captured output.
    rig.window->triggerLog().file()->Flush();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string said = "kelvaro: cannot write the trigger log " + (home.root() / "plain-file").string();
  const std::size_t first = err.find(said);
  ASSERT_NE(first, std::string::npos) << err;
  // The search resumes one character after the first match, so a second copy of the message would
  // be found.
  EXPECT_EQ(err.find(said, first + 1), std::string::npos) << err;  // once
  EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
  EXPECT_EQ(rig.desktop.KeyLog().size(), 6u);  // three firings, two events each
  EXPECT_EQ(rig.window->triggerLog().NewestFirst().size(), 3u);
  rig.window->OnTriggerLog();
  // The window is opened only now, so its rows come from the records kept in memory, which don't
  // depend on the file.
  EXPECT_EQ(rig.window->triggerLogWindow()->table()->rowCount(), 3);
}

}  // namespace
}  // namespace kelvaro
