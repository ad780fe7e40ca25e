// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QDir>
#include <QStatusBar>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "ui/status_texts.h"
#include "project/project_file.h"
#include "ui/add_keys_dialog.h"
#include "ui/app.h"
#include "ui/frame_bridge.h"
#include "ui/ids.h"
#include "ui/message_box.h"
#include "ui/project_places.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

using test::ById;
using test::Rig;

// Qt 6's fromUtf16 reads up to the terminating zero when no length is given, so the pointer must
// lead to a zero-terminated text. The result can then be compared with the QStrings the window
// shows.
QString Q(const char16_t* text) { return QString::fromUtf16(text); }

// All tests that write files share this one folder, and it is not emptied between calls. A test
// whose check depends on a file being absent therefore removes that file itself first. Creating
// the folder again when it exists is not an error, so any test may be the first to call this.
std::filesystem::path TempDir() {
  const auto dir = test::RunFolder() / "files";
  std::filesystem::create_directories(dir);
  return dir;
}

// A project on disk with mappings on the given channels, each typing one key.
std::filesystem::path WriteProject(const std::string& name, std::vector<int> channels, int channelCount = 24,
                                   std::u16string title = u"") {
  MappingTable table;
  for (int channel : channels) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = channel;
    mapping->appName = title;
    // The key code follows from the channel, so a list line tells which mapping it shows: channel
    // 1 gives 0x41 + 1 = 0x42, shown as "42". From channel 26 on the codes repeat.
    mapping->keys = {{0x41 + channel % 26, false}};
    table.Add(std::move(mapping));
  }
  const auto path = TempDir() / name;
  // A non-fatal check, because the ASSERT macros return without a value and so can't be used in a
  // function that returns a path.
  EXPECT_TRUE(project::SaveProject(path, table, channelCount).ok());
  return path;
}

TEST(MainWindowStartUp, WithoutAnInterface) {
  Rig rig(0, /*openFails=*/true);
  rig.Start();
  // Fatal, because the lines below index the first box and would read past the end of an empty
  // list.
  ASSERT_EQ(rig.script.boxes().size(), 1u);
  EXPECT_EQ(rig.script.boxes()[0].text, "Interface USB-DMX512 isn't connected.");
  EXPECT_EQ(rig.script.boxes()[0].title, ui::ApplicationTitle());
  EXPECT_EQ(rig.script.boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::Disconnected));
  EXPECT_EQ(rig.window->windowTitle(), "Kelvaro");
  EXPECT_FALSE(rig.receiver->Receiving());
  // The clock: "Time" until the first tick, then the time every second.
  EXPECT_EQ(test::Pane1(*rig.window), "Time");
  // Three seconds leave room for a late tick of a clock that runs once a second. Once the text has
  // changed, the pattern below checks only its shape, since the time itself can't be known here.
  ASSERT_TRUE(test::WaitFor([&] { return test::Pane1(*rig.window) != "Time"; }, std::chrono::seconds(3)));
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(test::Pane1(*rig.window)).hasMatch());
  // Mappings and projects still work without an interface.
  EXPECT_EQ(rig.receiver->Channels(), 24);
}

// The receiving text alternates with each frame: with dots after the first, without after the
// second, with dots again after the third. The test therefore sends three frames and looks at the
// pane after each one.
TEST(MainWindowStartUp, WithTwoInterfacesAndTheFirstFrames) {
  Rig rig(2);
  rig.Start();
  ASSERT_EQ(rig.script.Texts(), std::vector<QString>{"More than one interface USB-DMX512 connected."});
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::Connected));
  ASSERT_TRUE(rig.Frame({{3, 10}}));
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::ReceivingDots));
  ASSERT_TRUE(rig.Frame({{3, 11}}));
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::Receiving));
  ASSERT_TRUE(rig.Frame({{3, 12}}));
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::ReceivingDots));
  // The window keeps the levels of the newest frame: 12 from the third one, not the 10 or 11 sent
  // before.
  EXPECT_EQ(rig.window->frames().frameLevels[3], 12);
}

TEST(MainWindowStartUp, CommandLineProjects) {
  // The count of 30 differs from the 24 a window has without a project, so finding 30 later proves
  // that it came from the file.
  const auto existing = WriteProject("show one.keys", {1, 2, 3}, 30);
  {
    Rig rig;
    // The file name holds a blank, and the command line puts the whole path in quotes. The project
    // opens only if the quotes are taken off and the blank is kept.
    rig.Start("\"" + QString::fromStdString(existing.string()) + "\"");
    EXPECT_TRUE(rig.script.boxes().empty());
    // The empty part between the commas is the mapping's title, which WriteProject leaves empty by
    // default.
    EXPECT_EQ(test::ListLines(*rig.window),
              (QStringList{"Channel: 001, , 42 ", "Channel: 002, , 43 ", "Channel: 003, , 44 "}));
    EXPECT_EQ(rig.receiver->Channels(), 30);
    EXPECT_EQ(rig.window->windowTitle(), "show one.keys - Kelvaro");
    EXPECT_EQ(test::Pane0(*rig.window), Q(status::Connected));
  }
  for (const QString& commandLine :
       {QString::fromStdString((TempDir() / "missing.keys").string()),
        // two paths separated by a blank are one path
        QString::fromStdString(existing.string() + " " + existing.string())}) {
    Rig rig;
    rig.Start(commandLine);
    ASSERT_EQ(rig.script.boxes().size(), 1u) << commandLine.toStdString();
    EXPECT_EQ(rig.script.boxes()[0].text, "File don't exist!");
    EXPECT_EQ(rig.script.boxes()[0].icon, QMessageBox::Warning);
    // A path that can't be opened leaves an empty table and a running window; the interface is
    // still connected, as the next check shows.
    EXPECT_EQ(rig.window->table().size(), 0);
    EXPECT_EQ(test::Pane0(*rig.window), Q(status::Connected));
  }
}

TEST(MainWindowStartUp, ACommandLinePathKeepsItsBytes) {
  // "caf\xE9.keys": a Latin-1 name, not valid UTF-8; a round trip through text loses the byte.
  const std::string bytes = (TempDir() / "caf").string() + "\xE9.keys";
  MappingTable table;
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = 7;
  table.Add(std::move(mapping));
  ASSERT_TRUE(project::SaveProject(std::filesystem::path(bytes), table, 24).ok());
  Rig rig;
  // The path goes in as a std::string. Start takes a QString, and on the way through it the byte
  // E9 would be replaced, so that the file would not be found.
  rig.StartWithBytes(bytes);
  EXPECT_TRUE(rig.script.boxes().empty());
  EXPECT_EQ(rig.window->table().size(), 1);
  std::filesystem::remove(std::filesystem::path(bytes));
}

TEST(MainWindowStartUp, AProjectWhoseNameHoldsQuotesOpensAsItIs) {
  // As the autostart entry passes it: one argument, quotes and all.
  const auto path = WriteProject("Main \"A\" show.keys", {4});
  Rig rig;
  rig.StartWithBytes(path.string());
  EXPECT_TRUE(rig.script.boxes().empty());
  EXPECT_EQ(rig.window->table().size(), 1);
}

// The program shows the desktop's warning before the start-up (App::Run):
// its pane is there once the window is.
TEST(MainWindowStartUp, ADesktopWarningFromBeforeTheStartUpKeepsItsPane) {
  Rig rig;
  const QString text = status::DesktopWarningText(desktop::DesktopWarning::GnomeExtensionOff, "no answer");
  const QString brief = status::DesktopWarningBrief(desktop::DesktopWarning::GnomeExtensionOff);
  // Called before Start on purpose: the start-up sets the status bar's texts, and the warning's
  // pane has to survive that.
  rig.window->ShowDesktopWarning(text, brief, desktop::DesktopWarningCode(desktop::DesktopWarning::GnomeExtensionOff));
  rig.Start();
  QStringList panes;
  // The pane is found by its tip, which holds the long text, and then its own short text is
  // collected. Comparing the whole list also fails if the warning had two panes.
  for (QLabel* label : ById<QStatusBar>(rig.window.get(), ids::StatusBar)->findChildren<QLabel*>()) {
    if (label->toolTip() == text) panes << label->text();
  }
  EXPECT_EQ(panes, QStringList{brief});
  if (auto* notice = rig.window->findChild<QMessageBox*>(QStringLiteral("notice"))) notice->close();
}

// An input whose source comes and goes after start-up (olad started while
// Kelvaro waits for it): it reports from a thread of its own.
class LateSource : public DmxInput {
 public:
  LateSource() : DmxInput(InputChoice::Ola(1)) {}
  // The opening fails, so the window starts without a source. Only a later Say can change what the
  // status bar shows.
  OpenResult Open() override { return OpenResult::Failed(OpenReason::DaemonAbsent); }
  void Stop() override {}
  bool WaitStopped(std::chrono::milliseconds) override { return true; }
  void Say(InputState state) {
    // The join means that Report has returned when Say does. It also blocks the calling thread,
    // here the one of the user interface, so anything the report queues for that thread is served
    // only when the test runs events again.
    std::thread([this, state] { Report(state); }).join();
  }
};

TEST(MainWindowStartUp, AStateReportedDuringTheStartUpBoxIsTheOneShown) {
  LateSource input;
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  // Declared last and so destroyed first, while the input and the desktop it works with still
  // exist.
  ui::MainWindow window(input, desktop);
  // Set before Initialise, because that call stays inside the box until it is answered. The report
  // arrives while the box is open, and the short spin lets the window's thread take it up there.
  script.WhileBoxOpen([&] {
    input.Say(InputState::Connected);
    test::Spin(std::chrono::milliseconds(50));
  });
  window.Initialise();
  ASSERT_EQ(script.boxes().size(), 1u);
  EXPECT_EQ(test::Pane0(window), " OLA universe 1: connected. No signal input.");
  // Later reports show at once, without a frame.
  input.Say(InputState::Lost);
  EXPECT_TRUE(test::WaitFor([&] { return test::Pane0(window) == " OLA universe 1: olad stopped, reconnecting..."; }));
  window.OnExit();
}

TEST(MainWindowFiles, SaveAndOpenThroughTheFileMenu) {
  const auto dir = TempDir();
  const QString saved = QString::fromStdString((dir / "saved").string());  // no extension: ".keys" is added
  // A file left from an earlier run would make the existence check below pass without any save.
  std::filesystem::remove(dir / "saved.keys");
  Rig rig;
  rig.Start(QString::fromStdString(WriteProject("source.keys", {5, 6}, 40).string()));
  QStringList filters;
  // The handler has to be in place before the menu command is triggered, since the command returns
  // only after the dialog has closed. The same order holds for every dialog and box in these
  // tests.
  rig.script.OnDialog([&](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    // Inside a lambda a fatal check leaves only the lambda, not the test around it.
    ASSERT_NE(files, nullptr);
    filters = files->nameFilters();
    EXPECT_EQ(files->defaultSuffix(), "keys");
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
    files->selectFile(saved);
    dialog->accept();
  });
  rig.window->Command(ids::CmdSave)->trigger();
  EXPECT_EQ(filters, (QStringList{"Kelvaro (*.keys)", "All files (*.*)"}));
  ASSERT_TRUE(std::filesystem::exists(dir / "saved.keys"));

  // The table is emptied and the count put back to 24, so that the two mappings and the 40
  // channels seen after opening can only come from the saved file.
  rig.window->OnRemoveAll();
  rig.receiver->Channels() = 24;
  rig.script.AnswerBox(QMessageBox::Discard);  // the emptied table is not kept
  rig.script.OnDialog([&](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptOpen);
    files->selectFile(saved + ".keys");
    dialog->accept();
  });
  rig.window->Command(ids::CmdOpen)->trigger();
  EXPECT_EQ(test::ListLines(*rig.window), (QStringList{"Channel: 005, , 46 ", "Channel: 006, , 47 "}));
  EXPECT_EQ(rig.receiver->Channels(), 40);

  // Cancel does nothing.
  rig.script.OnDialog([](QDialog* dialog) { dialog->reject(); });
  rig.window->Command(ids::CmdOpen)->trigger();
  EXPECT_EQ(rig.window->table().size(), 2);
}

TEST(MainWindowFiles, LoadFailuresAreShownAsTheirBoxes) {
  const auto dir = TempDir();
  // Each case pairs a file's bytes with the box it must lead to. The last field says how many
  // mappings the table holds after the failed load: none for the refused version, one for the file
  // that ends too early, where what was read before the end stays.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    QString text;
    QString title;
    QMessageBox::Icon icon;
    int recordsLeft;
  } cases[] = {
      {"v4.keys", {4, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0xFC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "Invalid file version!", "Load project", QMessageBox::NoIcon, 0},
      {"cut.keys", {3, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0xFC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                    7, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0, 0, 9, 0},
       "An attempt was made to access an unnamed file past its end.", ui::ApplicationTitle(), QMessageBox::Critical, 1},
  };
  for (const auto& c : cases) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the load reads the file.
    std::ofstream(dir / c.name, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                          static_cast<std::streamsize>(c.bytes.size()));
    Rig rig;
    rig.Start();
    // An unsaved mapping is in the table before the load. The version case ends with zero
    // mappings, so a failed load also drops the old table.
    rig.window->table().Add(test::MappingOn(1));
    // The table is consistent while the box is open: frames drive exactly what was read.
    rig.script.WhileBoxOpen([&] { EXPECT_EQ(rig.window->table().size(), c.recordsLeft); });
    // Load replaces the table without asking about unsaved changes: the failure's box is the only
    // one seen although the table was changed. Open is the call that asks first.
    rig.window->document().Load(QString::fromStdString((dir / c.name).string()));
    ASSERT_EQ(rig.script.boxes().size(), 1u) << c.name;
    EXPECT_EQ(rig.script.boxes()[0].text, c.text);
    EXPECT_EQ(rig.script.boxes()[0].title, c.title);
    EXPECT_EQ(rig.script.boxes()[0].icon, c.icon);
    EXPECT_EQ(rig.window->table().size(), c.recordsLeft);
    EXPECT_EQ(test::ListLines(*rig.window).size(), c.recordsLeft);
  }
}

// A message box runs its own event loop, and frames must still be handled in it. The frame is sent
// from within the open quit question, and the key, the focus and the list line are checked before
// the box is answered.
TEST(MainWindowFrames, MappingsFireWhileAMessageBoxIsOpen) {
  Rig rig;
  rig.Start();
  const auto target = rig.desktop.AddWindow(u"", u"Show");
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = 4;
  // The title matches the window added to the recording desktop. When the mapping fires, that
  // window gets the focus before the key is checked.
  mapping->appName = u"Show";
  mapping->keys = {{0x20, false}};
  rig.window->table().Add(std::move(mapping));
  rig.script.AnswerBox(QMessageBox::Cancel);
  rig.script.WhileBoxOpen([&] {
    EXPECT_TRUE(rig.Frame({{4, 255}}));
    EXPECT_EQ(rig.desktop.KeyLog(), std::vector<std::string>{"+20"});
    EXPECT_EQ(rig.desktop.Focused(), target);
    // A line starts with "CHANNEL" while its mapping is active and with "Channel" otherwise. The
    // first seven characters are enough to tell the two apart.
    EXPECT_EQ(test::ListLines(*rig.window).first().left(7), "CHANNEL");
  });
  rig.window->QuitConfirmation();  // answered with Cancel: the program runs on
  ASSERT_EQ(rig.script.Texts(), std::vector<QString>{"Are you shure you want to quit?"});
  EXPECT_EQ(rig.script.boxes()[0].title, "Exit");
  EXPECT_TRUE(rig.script.boxes()[0].hasCancel);
  EXPECT_TRUE(rig.window->isVisible());
  EXPECT_EQ(rig.window->table().size(), 1);
}

TEST(MainWindowFrames, ASettleTimeEndsInAFiringWithNoFurtherFrame) {
  Rig rig;
  rig.Start();
  auto record = test::MappingOn(4, {{0x20, false}});
  // The range runs from 20 to 40 and the level has to stay in it for 200 ms, as the list line
  // below spells out.
  SetTrigger(*record, 20, 40, 200);
  rig.window->table().Add(std::move(record));
  // The level 10 lies outside the range, so the 30 that follows enters it and starts the settle
  // time. No frame is sent after that, so the firing can't depend on another one arriving.
  ASSERT_TRUE(rig.Frame({{4, 10}}));
  ASSERT_TRUE(rig.Frame({{4, 30}}));
  EXPECT_TRUE(rig.desktop.KeyLog().empty());  // not before the settle time
  EXPECT_TRUE(test::WaitFor([&] { return !rig.desktop.KeyLog().empty(); }, std::chrono::seconds(3)));
  EXPECT_EQ(rig.desktop.KeyLog(), std::vector<std::string>{"+20"});
  EXPECT_EQ(test::ListLines(*rig.window).first(), "CHANNEL: 004 (20-40, 200 ms), , 20 ");
  ASSERT_FALSE(rig.window->triggerLog().NewestFirst().empty());
  // The log entry holds the level that met the range, 30, together with the limits as they were
  // when the mapping fired.
  const TriggerRecord& fired = rig.window->triggerLog().NewestFirst().front();
  EXPECT_EQ(fired.level, 30);
  EXPECT_EQ(fired.levelFrom, 20);
  EXPECT_EQ(fired.levelTo, 40);

  // Left before the settle time ends: nothing.
  ASSERT_TRUE(rig.Frame({{4, 50}}));
  ASSERT_TRUE(rig.Frame({{4, 30}}));
  ASSERT_TRUE(rig.Frame({{4, 50}}));
  test::Spin(std::chrono::milliseconds(400));
  EXPECT_EQ(rig.desktop.KeyLog().size(), 1u);
}

TEST(MainWindowFiles, ADamagedRangeBlockIsShownAndLeavesNoMappingAndSettingsSurviveASave) {
  MappingTable table;
  auto record = test::MappingOn(4, {{0x20, false}});
  SetTrigger(*record, 20, 40, 0);
  table.Add(std::move(record));
  project::ProjectExtras extras;
  // The input is set only in the extras written here. Finding it in the copy proves that the
  // window's document carries it from the load to the save, although nothing in the test touches
  // it in between.
  extras.input = "ola:3";
  const auto path = TempDir() / "ranges.keys";
  ASSERT_TRUE(project::SaveProject(path, table, 24, extras).ok());

  // A plain load and save through the window keeps the range and the input.
  Rig rig;
  rig.Start(QString::fromStdString(path.string()));
  EXPECT_EQ(test::ListLines(*rig.window), QStringList{"Channel: 004 (20-40), , 20 "});
  const auto copy = TempDir() / "ranges-copy.keys";
  rig.window->document().SaveAs(QString::fromStdString(copy.string()));
  MappingTable back;
  const project::ProjectResult reread = project::LoadProject(copy, back);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.extras.input, std::optional<std::string>("ola:3"));
  EXPECT_EQ(back.at(0).levelFrom, 20);

  // One byte of the block changed: the load fails with the file's name.
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Flipping one bit always changes the byte, while the length of the file stays the same. The
  // load therefore has to notice the changed content, not a missing end.
  bytes[bytes.size() - 6] ^= 0x01;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  rig.window->document().Load(QString::fromStdString(path.string()));
  ASSERT_EQ(rig.script.boxes().size(), 1u);
  EXPECT_TRUE(rig.script.boxes()[0].text.contains(QString::fromStdString(path.string())));
  EXPECT_TRUE(rig.script.boxes()[0].text.contains("checksum does not match"));
  EXPECT_EQ(rig.script.boxes()[0].icon, QMessageBox::Critical);
  // Unlike the file that ends too early, a damaged range block leaves nothing in the table:
  // neither the mapping loaded before nor the one read from this file.
  EXPECT_EQ(rig.window->table().size(), 0);
  EXPECT_TRUE(test::ListLines(*rig.window).isEmpty());
}

// While reception is stopped, frames still arrive but change nothing. The first frame's level of
// 100 is too low to fire this mapping, so an empty key log later means that the 255 sent during
// the stop was not acted on.
TEST(MainWindowFrames, StopReceivingFreezesBarsAndLines) {
  Rig rig;
  rig.Start();
  rig.window->table().Add(test::MappingOn(2, {{0x41, false}}));
  ASSERT_TRUE(rig.Frame({{2, 100}}));
  EXPECT_EQ(test::BarLevel(*rig.window, 0), 100);
  QAction* stop = rig.window->Command(ids::CmdStopReceiving);
  stop->trigger();
  EXPECT_TRUE(stop->isChecked());
  ASSERT_TRUE(rig.Frame({{2, 255}}));
  // A second frame with another level: the bar stays at 100 and follows neither the 255 nor the 0.
  ASSERT_TRUE(rig.Frame({{2, 0}}));
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::ReceivingStopped));
  EXPECT_EQ(test::BarLevel(*rig.window, 0), 100);
  EXPECT_EQ(rig.window->frames().frameLevels[2], 100);
  EXPECT_TRUE(rig.desktop.KeyLog().empty());
  EXPECT_EQ(test::ListLines(*rig.window).first().left(7), "Channel");
  stop->trigger();
  EXPECT_FALSE(stop->isChecked());
  // After the stop the level goes from the last one handled, 100, to 200, and this fires the
  // mapping once. The frames sent in between leave no trace in the log.
  ASSERT_TRUE(rig.Frame({{2, 200}}));
  EXPECT_EQ(test::BarLevel(*rig.window, 0), 200);
  EXPECT_EQ(rig.desktop.KeyLog(), std::vector<std::string>{"+41"});
}

// A mapping whose channel lies beyond the channels read can never fire: its
// line is grey with a tip saying which count to set, until the count covers it.
TEST(MainWindowAtAGlance, AMappingBeyondTheChannelCountIsGreyUntilTheCountCoversIt) {
  Rig rig;
  rig.Start();
  rig.window->table().Add(test::MappingOn(30, {{0x41, false}}));
  rig.window->table().Add(test::MappingOn(2, {{0x42, false}}));
  auto* list = ById<QListWidget>(rig.window.get(), ids::MappingList);
  // The item is looked up by row at each call, so the check still holds if the list has replaced
  // its items since.
  auto grey = [&](int row) { return list->item(row)->foreground().color() == QColor(150, 150, 150); };
  EXPECT_TRUE(grey(0));
  EXPECT_EQ(list->item(0)->toolTip(), status::BeyondChannelCount(30, 24));
  EXPECT_FALSE(grey(1));
  EXPECT_TRUE(list->item(1)->toolTip().isEmpty());
  // And indeed it never fires: slot 30 is not read.
  ASSERT_TRUE(rig.Frame({{30, 255}, {2, 255}}));
  EXPECT_EQ(rig.desktop.KeyLog(), std::vector<std::string>{"+42"});

  // Enters the count the way a user does, through the dialog. The handler is queued first, because
  // the menu command returns only when the dialog is closed.
  auto setCount = [&](const char* count) {
    rig.script.OnDialog([count](QDialog* d) {
      ById<QLineEdit>(d, ids::MaxChannelsEdit)->setText(count);
      d->accept();
    });
    rig.window->Command(ids::CmdSetMaxChannels)->trigger();
  };
  // Channels count from 0, so 31 slots are channels 0 to 30, the smallest count that covers this
  // mapping.
  setCount("31");
  EXPECT_FALSE(grey(0));
  EXPECT_TRUE(list->item(0)->toolTip().isEmpty());
  // Both levels go back to 0 first, so that the 255 in the next frame is a rise on channel 30.
  // Channel 2 stays at 0 there, and its key is not logged a second time.
  ASSERT_TRUE(rig.Frame({{30, 0}, {2, 0}}));
  ASSERT_TRUE(rig.Frame({{30, 255}, {2, 0}}));
  EXPECT_EQ(rig.desktop.KeyLog(), (std::vector<std::string>{"+42", "+41"}));
  // Channel 30 is the 31st slot: 30 slots leave it out again, an edit that
  // moves it within them brings it back.
  setCount("30");
  EXPECT_TRUE(grey(0));
  rig.window->table().at(0).dmxChannel = 29;
  // The mapping was changed directly in the table, so its line has to be brought up to date by
  // hand. With 30 slots, channel 29 is the last one read.
  rig.window->table().UpdateLine(0);
  EXPECT_FALSE(grey(0));
}

// "Stop DMX Receiving " at a glance: the status bar turns red with a tip, the
// title says "(stopped)"; Ctrl+R toggles it as the menu does.
TEST(MainWindowAtAGlance, StopReceivingShowsInStatusBarAndTitleAndCtrlRTogglesIt) {
  Rig rig;
  rig.Start();
  QApplication::setActiveWindow(rig.window.get());
  // Qt delivers a shortcut only in the active window, so the key clicks below would do nothing
  // before this.
  ASSERT_TRUE(test::WaitFor([&] { return rig.window->isActiveWindow(); }));
  auto* bar = ById<QStatusBar>(rig.window.get(), ids::StatusBar);
  QAction* stop = rig.window->Command(ids::CmdStopReceiving);
  EXPECT_EQ(stop->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  // Noted before the first toggle, so that the end of the test can check that the very same colour
  // comes back.
  const QColor normalColour = bar->palette().color(QPalette::Window);
  EXPECT_EQ(bar->toolTip(), status::ReceptionTip(false, false));

  QTest::keyClick(rig.window.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(stop->isChecked());
  EXPECT_EQ(rig.window->windowTitle(), "Kelvaro (stopped)");
  EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(235, 120, 90));
  // What the user sees: the bar's own pixels, beside the panes, in that colour.
  const QImage shown = rig.window->grab().toImage();
  const QPoint corner = bar->mapTo(rig.window.get(), QPoint(bar->width() - 2, bar->height() / 2));
  EXPECT_EQ(shown.pixelColor(corner * shown.devicePixelRatio()), QColor(235, 120, 90));
  EXPECT_EQ(bar->toolTip(), status::ReceptionTip(true, false));
  ASSERT_TRUE(rig.Frame({{3, 10}}));
  EXPECT_EQ(test::Pane0(*rig.window), Q(status::ReceivingStopped));

  QTest::keyClick(rig.window.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(stop->isChecked());
  EXPECT_EQ(rig.window->windowTitle(), "Kelvaro");
  EXPECT_EQ(bar->palette().color(QPalette::Window), normalColour);
  EXPECT_EQ(bar->toolTip(), status::ReceptionTip(false, false));
}

TEST(MainWindowClosing, QuitQuestionOnEnterEscapeAndCloseButExitAsksNothing) {
  // Enter goes to the list, where the focus usually is, Escape to the window itself, and the last
  // entry closes the window directly. All three have to lead to the same question.
  const std::function<void(ui::MainWindow&)> ways[] = {
      [](ui::MainWindow& w) { QTest::keyClick(ById<QListWidget>(&w, ids::MappingList), Qt::Key_Return); },
      [](ui::MainWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); },
      [](ui::MainWindow& w) { w.close(); },
  };
  for (const auto& way : ways) {
    Rig rig;
    rig.Start();
    rig.window->table().Add(test::MappingOn(1));
    rig.script.AnswerBox(QMessageBox::Cancel);
    way(*rig.window);
    ASSERT_EQ(rig.script.Texts(), std::vector<QString>{"Are you shure you want to quit?"});
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(rig.window->table().size(), 1);
    // OK, then the unsaved mapping is discarded.
    rig.script.AnswerBox(QMessageBox::Ok);
    rig.script.AnswerBox(QMessageBox::Discard);
    way(*rig.window);
    EXPECT_EQ(rig.script.boxes().size(), 3u);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(rig.window->table().size(), 0);
    EXPECT_EQ(rig.window->result(), QDialog::Accepted);
  }
  // Nothing unsaved: Exit closes without a question.
  Rig rig;
  // A project that was just loaded has no changes, so Exit has nothing to ask, although the table
  // is not empty.
  rig.Start(QString::fromStdString(WriteProject("exit.keys", {1}).string()));
  ASSERT_EQ(rig.window->table().size(), 1);
  rig.window->Command(ids::CmdExit)->trigger();
  EXPECT_TRUE(rig.script.boxes().empty());
  EXPECT_FALSE(rig.window->isVisible());
  EXPECT_EQ(rig.window->table().size(), 0);
}

// Loads a project file into a fresh table: how many mappings it holds.
int MappingsIn(const std::filesystem::path& path) {
  MappingTable table;
  // A file that can't be loaded gives -1, which no expected count can equal, so a failed load is
  // never taken for an empty project.
  return project::LoadProject(path, table).ok() ? table.size() : -1;
}

TEST(MainWindowUnsaved, TitleShowsTheProjectAndAMarkUntilSaveNowWritesIt) {
  const auto path = WriteProject("title.keys", {1, 2});
  Rig rig;
  rig.Start();
  EXPECT_EQ(rig.window->windowTitle(), "Kelvaro");
  rig.window->document().Load(QString::fromStdString(path.string()));
  EXPECT_EQ(rig.window->windowTitle(), "title.keys - Kelvaro");
  EXPECT_FALSE(rig.window->document().IsModified());

  rig.window->table().Add(test::MappingOn(3, {{0x41, false}}));
  EXPECT_EQ(rig.window->windowTitle(), "*title.keys - Kelvaro");
  EXPECT_TRUE(rig.window->document().IsModified());
  // Taking the change back leaves nothing to save.
  rig.window->table().RemoveAt(2);
  EXPECT_EQ(rig.window->windowTitle(), "title.keys - Kelvaro");
  // The channel count is part of the file.
  rig.window->table().Add(test::MappingOn(3, {{0x41, false}}));

  // Ctrl+S writes to the same file at once, without a dialog.
  rig.window->activateWindow();
  // The shortcut needs an active window, and activation is up to the window system, so the test
  // waits for it before it presses the key.
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
  // The key is sent to the list, not the window, so this also shows that the shortcut works from
  // where the focus usually is.
  QTest::keyClick(ById<QListWidget>(rig.window.get(), ids::MappingList), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(rig.script.boxes().empty());
  EXPECT_EQ(MappingsIn(path), 3);
  EXPECT_EQ(rig.window->windowTitle(), "title.keys - Kelvaro");

  // Without a project yet, Save Now asks for the file as Save does.
  Rig fresh;
  fresh.Start();
  fresh.window->table().Add(test::MappingOn(3, {{0x41, false}}));
  EXPECT_EQ(fresh.window->windowTitle(), "*Kelvaro");
  const auto target = TempDir() / "first save.keys";
  std::filesystem::remove(target);
  fresh.script.OnDialog([&](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
    files->selectFile(QString::fromStdString(target.string()));
    dialog->accept();
  });
  // Without a file of its own the document goes through the save dialog, and the chosen file then
  // becomes the project, as the title shows.
  EXPECT_TRUE(fresh.window->document().SaveNow());
  EXPECT_EQ(MappingsIn(target), 1);
  EXPECT_EQ(fresh.window->windowTitle(), "first save.keys - Kelvaro");
}

// Every way a table can be let go asks about unsaved mappings: Cancel keeps
// the window and the table, Discard goes on, Save writes the file first.
TEST(MainWindowUnsaved, EveryWayOutAsksSaveDiscardOrCancel) {
  const auto other = WriteProject("other.keys", {9});
  struct Way {
    const char* name;
    std::vector<QMessageBox::StandardButton> before;  // answers to boxes ahead of the question
    std::function<void(Rig&)> take;
    std::function<bool(Rig&)> wentOn;
  };
  const auto closed = [](Rig& rig) { return !rig.window->isVisible(); };
  // The other project holds one mapping and the unsaved table three, so a size of one means that
  // the other project was really opened.
  const auto opened = [](Rig& rig) { return rig.window->table().size() == 1; };
  const auto openOther = [&](Rig& rig) {
    rig.script.OnDialog([&](QDialog* dialog) {
      qobject_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString(other.string()));
      dialog->accept();
    });
    rig.window->Command(ids::CmdOpen)->trigger();
  };
  const Way ways[] = {
      {"Exit", {}, [](Rig& rig) { rig.window->Command(ids::CmdExit)->trigger(); }, closed},
      {"Escape, OK", {QMessageBox::Ok}, [](Rig& rig) { QTest::keyClick(rig.window.get(), Qt::Key_Escape); }, closed},
      {"close box, OK", {QMessageBox::Ok}, [](Rig& rig) { rig.window->close(); }, closed},
      {"Open", {}, openOther, opened},
      {"recent project", {},
       [&](Rig& rig) { rig.window->document().Open(QString::fromStdString(other.string())); }, opened},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Written anew for each way, because the Save run of the way before has left three mappings in
    // the file.
    const auto path = WriteProject("unsaved.keys", {1, 2});
    // Save has to come last. Cancel and Discard leave the file with its two mappings for the next
    // run, while Save changes it to three.
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Save}) {
      Rig rig;
      rig.Start(QString::fromStdString(path.string()));
      // The table is emptied and filled with three mappings, one more than the file has, so the
      // count in the file tells afterwards whether it was written.
      rig.window->OnRemoveAll();
      rig.window->table().Add(test::MappingOn(3, {{0x41, false}}));
      rig.window->table().Add(test::MappingOn(4, {{0x42, false}}));
      rig.window->table().Add(test::MappingOn(5, {{0x43, false}}));
      for (const auto button : way.before) rig.script.AnswerBox(button);
      rig.script.AnswerBox(answer);
      way.take(rig);
      // Exactly one question beyond the boxes the way brings itself. A second question, or none at
      // all, fails here.
      ASSERT_EQ(rig.script.boxes().size(), way.before.size() + 1);
      const test::SeenBox& question = rig.script.boxes().back();
      EXPECT_TRUE(question.text.contains("unsaved.keys")) << question.text.toStdString();
      if (answer == QMessageBox::Cancel) {
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_EQ(rig.window->table().size(), 3);
        EXPECT_TRUE(rig.window->document().IsModified());
      } else {
        EXPECT_TRUE(way.wentOn(rig));
      }
      // Read from the disk, so that Cancel and Discard are shown to leave the file alone: three
      // mappings after Save, two otherwise.
      EXPECT_EQ(MappingsIn(path), answer == QMessageBox::Save ? 3 : 2);
    }
  }
}

TEST(MainWindowClosing, TheQuitQuestionAnswersEnterWithCancel) {
  Rig rig;
  rig.Start();
  bool cancelIsDefault = false;
  rig.script.AnswerBox(QMessageBox::Cancel);
  rig.script.WhileBoxOpen([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // The default button is the one that Enter presses. It is compared while the box is open, and
    // the result is kept in a variable because the box is gone when the key click returns.
    cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
  });
  QTest::keyClick(rig.window.get(), Qt::Key_Return);
  EXPECT_TRUE(cancelIsDefault);
  EXPECT_TRUE(rig.window->isVisible());
}

TEST(MainWindowFiles, RecentProjectsAreListedNewestFirst) {
  const auto first = WriteProject("recent one.keys", {1});
  const auto second = WriteProject("recent two.keys", {2, 3});
  Rig rig;
  rig.Start(QString::fromStdString(first.string()));
  rig.window->document().Load(QString::fromStdString(second.string()));
  auto* recent = rig.window->findChild<QMenu*>(QString::number(ids::RecentProjectsMenu));
  ASSERT_NE(recent, nullptr);
  // At least two, not exactly two, because the list may also hold projects from earlier tests.
  ASSERT_GE(recent->actions().size(), 2);
  EXPECT_EQ(recent->actions()[0]->data().toString(), QString::fromStdString(second.string()));
  EXPECT_EQ(recent->actions()[1]->data().toString(), QString::fromStdString(first.string()));
  // Opening the older project moves it to the front, so that the newest one is again the first
  // entry.
  recent->actions()[1]->trigger();
  EXPECT_EQ(rig.window->table().size(), 1);
  EXPECT_EQ(recent->actions()[0]->data().toString(), QString::fromStdString(first.string()));
  // One that is gone says so and leaves the list.
  std::filesystem::remove(second);
  // Since the first project moved to the front, index 1 is now the second project, whose file has
  // just been deleted.
  recent->actions()[1]->trigger();
  EXPECT_EQ(rig.script.Texts(), std::vector<QString>{"File don't exist!"});
  for (QAction* action : recent->actions()) {
    EXPECT_NE(action->data().toString(), QString::fromStdString(second.string()));
  }
}

// Sets HOME (and with it Documents) for one test.
class HomeFolder {
 public:
  HomeFolder() : home_(TempDir() / "home") {
    // Starting from an empty folder guarantees that there is no Documents folder yet, which the
    // first checks rely on.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    // The old value is copied before setenv, since the pointer from getenv may no longer be valid
    // once the environment changes.
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", home_.c_str(), 1);
  }
  // Runs on every way out of the test, also after a failed ASSERT, so later tests don't see the
  // temporary home.
  ~HomeFolder() { setenv("HOME", old_.c_str(), 1); }
  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
  std::string old_;
};

TEST(MainWindowFiles, FileDialogsStartInTheLastFolderElseDocumentsElseHome) {
  HomeFolder home;
  const QString homePath = QString::fromStdString(home.path().string());
  const QString documents = homePath + "/Documents";
  // The order of choice, step by step: without Documents both an empty and a vanished folder lead
  // to the home folder; once Documents exists, both lead there.
  EXPECT_EQ(ui::StartFolder({}), homePath);
  EXPECT_EQ(ui::StartFolder(homePath + "/gone"), homePath);
  std::filesystem::create_directories(home.path() / "Documents");
  EXPECT_EQ(ui::StartFolder({}), documents);
  EXPECT_EQ(ui::StartFolder(homePath + "/gone"), documents);

  // The dialogs: the first starts in Documents, never in the current folder.
  const auto shows = home.path() / "shows";
  std::filesystem::create_directories(shows);
  // A last folder remembered from an earlier test would be used before Documents.
  ui::ProjectHistory().Clear();
  Rig rig;
  rig.Start();
  // If the current folder were Documents, the check below could not tell which of the two the
  // dialog had chosen.
  ASSERT_NE(QDir::currentPath(), documents);
  QString startedIn;
  // Notes where the dialog starts and then cancels it, so looking changes neither the project nor
  // the remembered folder.
  const auto note = [&](QDialog* dialog) {
    startedIn = qobject_cast<QFileDialog*>(dialog)->directory().absolutePath();
    dialog->reject();
  };
  rig.script.OnDialog(note);
  rig.window->Command(ids::CmdOpen)->trigger();
  EXPECT_EQ(startedIn, documents);
  // A project saved in another folder makes that the start of the next dialog.
  rig.script.OnDialog([&](QDialog* dialog) {
    qobject_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString((shows / "a.keys").string()));
    dialog->accept();
  });
  rig.window->Command(ids::CmdSave)->trigger();
  rig.script.OnDialog(note);
  rig.window->Command(ids::CmdOpen)->trigger();
  EXPECT_EQ(startedIn, QString::fromStdString(shows.string()));
  // With the remembered folder gone, the next dialog has to fall back to Documents instead of
  // failing.
  std::filesystem::remove_all(shows);
  rig.script.OnDialog(note);
  rig.window->Command(ids::CmdSave)->trigger();
  EXPECT_EQ(startedIn, documents);
}

TEST(MainWindowHelp, F1OpensTheHelpPageFromEveryWindowAndIsSwallowed) {
  Rig rig;
  ui::F1Filter filter;
  filter.mainWindow = rig.window.get();
  // A filter on the application object sees the events of every widget in this thread, dialogs
  // included, so one filter covers all windows. It is removed at the end so that later tests run
  // without it.
  qApp->installEventFilter(&filter);
  rig.Start();
  rig.window->Command(ids::CmdVirtualKeyCodes)->trigger();
  EXPECT_EQ(rig.documentsOpened, 1);
  QTest::keyClick(ById<QListWidget>(rig.window.get(), ids::MappingList), Qt::Key_F1);
  EXPECT_EQ(rig.documentsOpened, 2);
  // From inside the Add Keys dialog; the key itself reaches no widget.
  rig.script.OnDialog([&](QDialog* dialog) {
    auto* keyCode = ById<QLineEdit>(dialog, ids::KeyCodeEdit);
    keyCode->setFocus();
    QTest::keyClick(keyCode, Qt::Key_F1);
    QTest::keyClick(keyCode, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(keyCode->text().isEmpty());
    dialog->reject();
  });
  rig.window->OnInsertNew();
  // One opening from the menu, one from the list and two from inside the dialog make four.
  EXPECT_EQ(rig.documentsOpened, 4);
  qApp->removeEventFilter(&filter);
}

// F1 through the system's opener (xdg-open, here a stand-in on PATH): when
// the page is missing, xdg-open is missing or finds no program, a box names
// the file; when a program took it, no box.
TEST(MainWindowHelp, F1SaysWhereThePageIsWhenNothingOpensIt) {
  const std::filesystem::path folder = TempDir() / "help";
  const std::filesystem::path tools = folder / "bin";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(tools);
  const std::filesystem::path opened = folder / "opened.txt";
  const QString page = QString::fromStdString((folder / "virtual_keys.htm").string());
  const QString savedFolder = QDir::currentPath();
  const QByteArray savedPath = qgetenv("PATH");
  // The page is expected in the current folder, so the test moves into its own folder. Both the
  // folder and PATH belong to the whole process and are put back for later tests.
  QDir::setCurrent(QString::fromStdString(folder.string()));
  struct Case {
    const char* name;
    bool pagePresent;
    const char* xdgOpen;  // the stand-in's script; null: none on PATH
    bool box;
    QString (*words)(const QString&);
  } cases[] = {
      {"page missing", false, "exit 0", true, status::HelpPageMissing},
      {"no xdg-open", true, nullptr, true, status::NoBrowserForHelp},
      {"xdg-open finds no program", true, "echo 'xdg-open: no method available' >&2; exit 3", true,
       status::NoBrowserForHelp},
      {"xdg-open opens it", true, "printf '%s' \"$1\" > \"$0.opened\"; exit 0", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder / "virtual_keys.htm");
    if (c.pagePresent) std::ofstream(folder / "virtual_keys.htm") << "<html></html>\n";
    std::filesystem::remove(tools / "xdg-open");
    std::filesystem::remove(tools / "xdg-open.opened");
    if (c.xdgOpen != nullptr) {
      // The stream is closed at the end of this statement, which matters because Linux refuses to
      // run a file that is still open for writing. The next line adds the right to execute it.
      std::ofstream(tools / "xdg-open") << "#!/bin/sh\n" << c.xdgOpen << "\n";
      std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    }
    // Only the test's own folder is on PATH, so an installed xdg-open can't be found. The scripts
    // still work, because the shell is named by its full path and echo, printf and exit are built
    // into it.
    qputenv("PATH", QByteArray::fromStdString(tools.string()));
    Rig rig;
    ui::F1Filter filter;
    filter.mainWindow = rig.window.get();
    qApp->installEventFilter(&filter);
    // Sends the request to the window's real OpenHelpPage, where other tests only count how often
    // the page was asked for.
    rig.window->SetHelpOpener([&](const QString& file) { rig.window->OpenHelpPage(file); });
    rig.Start();
    QTest::keyClick(ById<QListWidget>(rig.window.get(), ids::MappingList), Qt::Key_F1);
    // The opener has answered once its process is gone (none was started for a missing page).
    ASSERT_TRUE(test::WaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, std::chrono::seconds(20)));
    if (c.box) {
      ASSERT_TRUE(test::WaitFor([&] { return rig.script.boxes().size() == 1; }, std::chrono::seconds(10)));
      EXPECT_EQ(rig.script.boxes()[0].text.toStdString(), c.words(page).toStdString());
      EXPECT_TRUE(rig.script.boxes()[0].text.contains(page));
    } else {
      // The script writes its first argument to its own path with ".opened" added. It adds no
      // newline, so the content can be compared with the page's path as it is.
      std::ifstream in(tools / "xdg-open.opened");
      const std::string path((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(path, page.toStdString());
      test::Spin(std::chrono::milliseconds(50));  // a box would be shown from the same event
      EXPECT_TRUE(rig.script.boxes().empty());
    }
    qApp->removeEventFilter(&filter);
    qputenv("PATH", savedPath);
  }
  QDir::setCurrent(savedFolder);
}

// Help holds the help page beside About; every entry of every menu has a
// mnemonic of its own within its menu.
TEST(MainWindowMenus, HelpHoldsTheHelpPageAndEveryEntryHasItsOwnMnemonic) {
  Rig rig;
  rig.Start();
  rig.window->Command(ids::CmdHelpPage)->trigger();
  EXPECT_EQ(rig.documentsOpened, 1);
  const auto mnemonic = [](const QString& text) {
    // A doubled ampersand stands for a plain one and marks no mnemonic. It is replaced by two
    // characters, so positions stay the same: in "A&&B &Cd" the mark is found at 5 and the letter
    // read from the original text at 6. A text without a mark gives a null character.
    const qsizetype at = QString(text).replace(QStringLiteral("&&"), QStringLiteral("__")).indexOf(QLatin1Char('&'));
    return at < 0 || at + 1 >= text.size() ? QChar() : text[at + 1].toLower();
  };
  auto* bar = rig.window->findChild<QMenuBar*>(QString::number(ids::MainMenu));
  ASSERT_NE(bar, nullptr);
  std::vector<QMenu*> menus;
  QStringList titles;
  for (QAction* top : bar->actions()) {
    titles << top->text();
    menus.push_back(top->menu());
  }
  EXPECT_EQ(titles, QStringList({"&File", "&Tools", "&Help"}));
  // Counted by index, because the loop adds submenus to the vector while it runs, which would
  // invalidate iterators. They go to the end, so every level is visited and the first three
  // entries stay the top menus.
  for (std::size_t i = 0; i < menus.size(); ++i) {
    QMenu* menu = menus[i];
    // Opened as the user opens it; its submenus open from it.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(test::WaitFor([&] { return menu->isVisible(); }));
    std::set<QChar> seen;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      const QChar letter = mnemonic(action->text());
      EXPECT_FALSE(letter.isNull()) << action->text().toStdString();
      // The insertion reports false when the letter is already in the set. The set is new for each
      // menu, so the same letter may be used again in another one.
      EXPECT_TRUE(seen.insert(letter).second) << "second " << QString(letter).toStdString() << " in "
                                              << menu->title().toStdString();
      if (action->menu() && !action->menu()->actions().isEmpty()) {
        menus.push_back(action->menu());
      }
    }
    menu->hide();
  }
  QStringList help;
  for (QAction* action : menus[2]->actions()) help << action->text();
  EXPECT_EQ(help, QStringList({"&Virtual Key Codes\tF1", "&About"}));
}

TEST(FrameHandOff, BlocksTheSenderUntilTheHandlerAndItsKeysAreDone) {
  Rig rig;
  rig.Start();
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = 0;
  // The flag alternates from entry to entry, and the list is filled up to MaxKeys, the longest the
  // test can make the hand-off take: 20 events with 10 ms each are about 200 ms.
  for (int j = 0; j < MaxKeys; ++j) mapping->keys.push_back({0x41, j % 2 != 0});
  rig.window->table().Add(std::move(mapping));
  rig.desktop.realPauses = true;  // 10 ms after each of the 20 events
  // Atomic, because the keys are counted on the user-interface thread while the sender reads the
  // count on its own.
  std::atomic<int> keys{0};
  rig.desktop.onCall = [&](const desktop::RecordingDesktop::Call& call) {
    if (call.kind == desktop::RecordingDesktop::Kind::Key) ++keys;
  };
  ui::FrameBridge bridge(rig.window.get(), [&](const DmxLevels& levels) { rig.window->OnDmxFrame(levels); });
  DmxLevels levels{};
  levels[0] = 255;
  // The value -1 means that HandleFrame has not returned yet; any count from 0 up ends the wait
  // below.
  std::atomic<int> keysWhenReturned{-1};
  std::thread sender([&] {
    bridge.HandleFrame(levels);
    keysWhenReturned = keys.load();
  });
  // The wait runs this thread's events, and the handler is served there. Joining the sender first
  // would block both threads: the sender waits for the handler, and the handler for this thread.
  ASSERT_TRUE(test::WaitFor([&] { return keysWhenReturned >= 0; }, std::chrono::seconds(5)));
  sender.join();
  EXPECT_EQ(keysWhenReturned, MaxKeys);  // not one key still to come when the sender went on
}

// A posted frame waits in a mailbox of one: a newer post takes its place, the
// queued call handles what is there once, HandlePosted handles it at once
// (and the queued call then nothing), and after Detach nothing posted is
// handled, not even a frame posted before it.
TEST(FrameBridgePosting, NewestOnceHandledAtOnceOnAskAndNothingAfterDetach) {
  QObject target;
  std::vector<int> handled;
  // Only the first level is noted, so the vector shows which frames were handled, in what order
  // and how often.
  ui::FrameBridge bridge(&target, [&](const DmxLevels& levels) { handled.push_back(levels[0]); });
  ASSERT_TRUE(bridge.Posts());
  auto postFromAnotherThread = [&](std::vector<int> firsts) {
    std::thread reader([&] {
      for (const int first : firsts) {
        DmxLevels levels{};
        levels[0] = static_cast<std::uint8_t>(first);
        bridge.PostFrame(levels);
      }
    });
    reader.join();  // returns without this thread serving anything
  };
  // Delivers only the queued calls that are already waiting, without running an event loop, so the
  // test decides exactly when a posted frame is handled.
  auto serve = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); };

  // Three posts before anything is served: 2 takes the place of 1, and 3 that of 2, so only 3
  // reaches the handler, and only once.
  postFromAnotherThread({1, 2, 3});
  EXPECT_TRUE(handled.empty());
  serve();
  EXPECT_EQ(handled, (std::vector<int>{3}));

  postFromAnotherThread({4});
  bridge.HandlePosted();
  EXPECT_EQ(handled, (std::vector<int>{3, 4}));
  // The call queued for frame 4 is still pending here and finds the mailbox empty, so 4 is not
  // handled twice.
  serve();
  EXPECT_EQ(handled, (std::vector<int>{3, 4}));

  postFromAnotherThread({5});
  // Frame 5 is already waiting when the bridge is detached and 6 is posted afterwards. Neither the
  // queued call nor HandlePosted may pass one of them on.
  bridge.Detach();
  postFromAnotherThread({6});
  serve();
  bridge.HandlePosted();
  EXPECT_EQ(handled, (std::vector<int>{3, 4}));
}

TEST(MainWindowClosing, ClosingWhileAHandOffWaitsDoesNotHang) {
  auto rig = std::make_unique<Rig>();
  rig->Start();
  // A frame is handed over but the user-interface thread does not serve it
  // before the window goes away: the reception thread must be released.
  rig->line->SendFrame(0, std::vector<std::uint8_t>(24, 9));
  ASSERT_TRUE(test::WaitFor([&] { return rig->line->PendingPackets() == 0; }));
  // A plain sleep, not test::Spin, because running events would serve the frame. It gives the
  // reception thread time to reach the hand-off and wait there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Destroying the window has to let the waiting reception thread go. The receiver itself runs on,
  // as the next check shows, until it is stopped explicitly.
  rig->window.reset();
  EXPECT_TRUE(rig->receiver->Receiving());
  rig->receiver->Stop();
  // The time limit turns a thread that is still stuck in the hand-off into a failed check instead
  // of a test that never ends.
  EXPECT_TRUE(rig->receiver->WaitStopped(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace kelvaro
