// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > DMX Input: switching the input while frames flow, and the input a
// project file keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QMenu>
#include <QStatusBar>
#include <filesystem>
#include <thread>

#include "dmx/demo_chase.h"
#include "dmx/demo_input.h"
#include "dmx/ola_input.h"
#include "project/project_file.h"
#include "ui/ids.h"
#include "ui/input_maker.h"
#include "ui/status_texts.h"
#include "ui/trigger_log_window.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

const InputChoice Usb = InputChoice::Usb();
const InputChoice Demo = InputChoice::Demo(DemoMode::Chase);
const InputChoice Sweep = InputChoice::Demo(DemoMode::Sweep);
const InputChoice Ola7 = InputChoice::Ola(7);

// A USB interface stand-in: the receiver over a simulated line that a fast
// chase of its own keeps busy once opened.
class ChasedUsb : public UsbDmxReceiver {
 public:
  explicit ChasedUsb(std::shared_ptr<dmx::serial::SimulatedLine> line)
      : UsbDmxReceiver(std::make_unique<dmx::serial::SimulatedLayer>(line)),
        chase_(line, std::chrono::milliseconds(25)) {
    settlePause = std::chrono::milliseconds(0);
  }
  ~ChasedUsb() override { chase_.Stop(); }
  OpenResult Open() override {
    const OpenResult result = UsbDmxReceiver::Open();
    chase_.Start();
    return result;
  }
  void Stop() override {
    chase_.Stop();
    UsbDmxReceiver::Stop();
  }

 private:
  DemoChase chase_;
};

// The OLA input, noting each Open() in `opened`.
class NotedOla : public OlaInput {
 public:
  NotedOla(std::uint16_t universe, std::vector<InputChoice>& opened)
      : OlaInput(universe, std::uint16_t{1}), opened_(opened) {}
  OpenResult Open() override {
    opened_.push_back(Source());
    return OlaInput::Open();
  }

 private:
  std::vector<InputChoice>& opened_;
};

// The inputs as the program makes them, with two stand-ins for what a test
// machine lacks: the USB interface is a simulated line that a fast chase of
// its own keeps busy (or, with `usbLine`, a line the test feeds), and OLA is
// the real OLA input aimed at a port where no olad listens (it keeps trying).
struct Maker {
  std::shared_ptr<dmx::serial::SimulatedLine> usbLine;  // set: the USB interface reads this line, nothing plays
  bool olaMissing = false;  // as in a build without OLA
  bool usbMissing = false;  // the USB interface is not plugged in
  int made = 0;
  std::vector<InputChoice> opened;  // the OLA universes opened, in order

  ui::InputMaker Get() {
    return [this](const InputChoice& choice, QString& error) -> std::unique_ptr<DmxInput> {
      ++made;
      switch (choice.kind) {
        case InputKind::Ola: {
          if (olaMissing) {
            error = "this build has no OLA input";
            return nullptr;
          }
          auto ola = std::make_unique<NotedOla>(choice.universe, opened);
          ola->retryPause = std::chrono::milliseconds(20);
          return ola;
        }
        case InputKind::Demo:
          return std::make_unique<DemoInput>(choice.demo, std::chrono::milliseconds(40));
        case InputKind::Usb: {
          if (!usbLine) {
            auto line = std::make_shared<dmx::serial::SimulatedLine>();
            if (usbMissing) line->Fail(dmx::serial::SimulatedLine::Step::Open);
            return std::make_unique<ChasedUsb>(line);
          }
          auto receiver = std::make_unique<UsbDmxReceiver>(std::make_unique<dmx::serial::SimulatedLayer>(usbLine));
          receiver->settlePause = std::chrono::milliseconds(0);
          return receiver;
        }
        case InputKind::ArtNet:
        case InputKind::Sacn:
          break;
      }
      error = "not in this test";
      return nullptr;
    };
  }

  std::unique_ptr<ui::MainWindow> Window(const InputChoice& start, desktop::Desktop& desktop) {
    QString error;
    auto first = Get()(start, error);
    return std::make_unique<ui::MainWindow>(std::move(first), Get(), desktop);
  }
};

std::unique_ptr<Mapping> Keys(int channel, std::vector<std::pair<int, bool>> keys) {
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = channel;
  for (const auto& [code, up] : keys) {
    mapping->keys.push_back({code, up});
  }
  return mapping;
}

// Chooses `choice` from the Tools menu as the user does (the OLA universe typed into its box).
void Choose(ui::MainWindow& window, test::ModalScript& script, const InputChoice& choice) {
  switch (choice.kind) {
    case InputKind::Ola:
      script.OnDialog([universe = choice.universe](QDialog* dialog) {
        auto* ask = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(ask, nullptr);
        ask->setIntValue(static_cast<int>(universe));
        ask->accept();
      });
      window.Command(ids::CmdInputOla)->trigger();
      return;
    case InputKind::Demo:
      window.Command(choice.demo == DemoMode::Sweep ? ids::CmdInputDemoSweep : ids::CmdInputDemo)->trigger();
      return;
    case InputKind::Usb:
      window.Command(ids::CmdInputUsb)->trigger();
      return;
    case InputKind::ArtNet:
    case InputKind::Sacn:
      break;
  }
  ADD_FAILURE() << "no menu entry for " << InputName(choice);
}

int CheckedInputCommand(ui::MainWindow& window) {
  int checked = 0;
  for (int id : {ids::CmdInputUsb, ids::CmdInputOla, ids::CmdInputDemo, ids::CmdInputDemoSweep}) {
    if (window.Command(id)->isChecked()) checked = checked == 0 ? id : -1;
  }
  return checked;
}

std::filesystem::path Folder() {
  const auto dir = test::RunFolder() / "inputs";
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(InputChoice, SwitchingWhileFramesFlowHoldsNoKeyAndEveryInputDelivers) {
  Maker maker;
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  auto window = maker.Window(Demo, desktop);
  // The chase lights every channel in turn: each mapping fires again and
  // again. The one on channel 0 presses Shift and never lets it go.
  window->table().Add(Keys(0, {{0x10, false}}));
  for (int channel = 1; channel < 24; channel += 3) window->table().Add(Keys(channel, {{0x41, false}, {0x41, true}}));
  window->Initialise();
  window->show();
  window->OnTriggerLog();
  const QLabel* health = test::ById<QLabel>(window->triggerLogWindow(), ids::TriggerLogHealth);
  ASSERT_NE(health, nullptr);

  const InputChoice round[] = {Usb, Demo, Ola7, Sweep, Usb, Ola7, Demo, Usb, Sweep, Demo};
  int keysBefore = 0;
  for (const InputChoice& choice : round) {
    SCOPED_TRACE(InputName(choice));
    Choose(*window, script, choice);
    // Keys the old source left held went up with it.
    EXPECT_TRUE(desktop.HeldKeys().empty());
    ASSERT_EQ(window->CurrentInput(), choice);
    EXPECT_EQ(window->input().Source().kind, choice.kind);
    EXPECT_EQ(CheckedInputCommand(*window), choice.kind == InputKind::Ola   ? ids::CmdInputOla
                                            : choice.kind == InputKind::Usb ? ids::CmdInputUsb
                                            : choice == Sweep               ? ids::CmdInputDemoSweep
                                                                            : ids::CmdInputDemo);
    if (choice.kind == InputKind::Ola) {
      // No olad: the box says so, the input keeps trying.
      ASSERT_FALSE(script.boxes().empty());
      EXPECT_TRUE(script.boxes().back().text.contains("olad"));
      EXPECT_EQ(test::Pane0(*window), " OLA universe 7: olad is not running, retrying...");
      EXPECT_EQ(window->Command(ids::CmdInputOla)->text(), "OLA universe 7...");
      test::Spin(std::chrono::milliseconds(100));
      continue;
    }
    // The new input's frames reach the window and fire its mappings.
    ASSERT_TRUE(test::WaitFor([&] { return window->input().Counts().frames >= 20; }));
    if (choice != Sweep) {
      ASSERT_TRUE(test::WaitFor([&] { return static_cast<int>(desktop.KeyLog().size()) > keysBefore + 4; }));
    }
    keysBefore = static_cast<int>(desktop.KeyLog().size());
    // Channel 0 comes round: Shift is held when the next switch comes.
    ASSERT_TRUE(test::WaitFor([&] { return !desktop.HeldKeys().empty(); }));
    // The demo is worded as the demo, in the status bar and the title; a real interface as itself.
    const QString pane = test::Pane0(*window);
    if (choice.IsDemo()) {
      const QString words = choice == Sweep ? "Demo sweep (no real input)" : "Demo chase (no real input)";
      EXPECT_TRUE(pane.startsWith(" " + words + ": playing")) << pane.toStdString();
      EXPECT_TRUE(window->windowTitle().contains(words)) << window->windowTitle().toStdString();
    } else {
      EXPECT_TRUE(pane.startsWith(" Interface connect. Recieving")) << pane.toStdString();
      EXPECT_EQ(window->windowTitle(), "*Kelvaro");  // mappings not saved yet
    }
    window->triggerLogWindow()->UpdateHealth();
    EXPECT_TRUE(health->text().startsWith(choice.kind == InputKind::Demo ? "Source: demo " : "Source: USB interface "))
        << health->text().toStdString();
  }
  // The channel count went along with every switch.
  EXPECT_EQ(window->input().Channels().load(), 24);
  window.reset();
  // The inputs switched away from have stopped and are freed.
  test::Spin(std::chrono::milliseconds(300));
}

TEST(InputChoice, AFrameHandedOverBeforeTheSwitchIsStillHandled) {
  Maker maker;
  maker.usbLine = std::make_shared<dmx::serial::SimulatedLine>();
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  auto window = maker.Window(Usb, desktop);
  window->table().Add(Keys(5, {{0x42, false}, {0x42, true}}));
  window->Initialise();
  window->show();
  // The reception thread hands a frame over; the window has not served it
  // yet when the user switches to the demo.
  std::vector<std::uint8_t> frame(24, 0);
  frame[5] = 200;
  frame[22] = 17;
  maker.usbLine->SendFrame(0, frame);
  for (int i = 0; i < 200 && maker.usbLine->PendingPackets() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(desktop.KeyLog().empty());
  Choose(*window, script, Demo);
  EXPECT_EQ(window->CurrentInput(), Demo);
  // Handled within the switch, before any frame of the demo.
  ASSERT_FALSE(desktop.KeyLog().empty());
  EXPECT_EQ(desktop.KeyLog().front(), "+42");
  EXPECT_EQ(window->frames().frameLevels[5], 200);
}

TEST(InputChoice, AShowFileKeepsItsInputAndAPlainOneKeepsTheCurrent) {
  // A plain file (no input in it), as earlier versions wrote them.
  MappingTable table;
  table.Add(Keys(2, {{0x20, false}, {0x20, true}}));
  const auto plain = Folder() / "plain.keys";
  ASSERT_TRUE(project::SaveProject(plain, table, 24).ok());
  const auto show = Folder() / "show.keys";
  std::filesystem::copy_file(plain, show, std::filesystem::copy_options::overwrite_existing);

  Maker maker;
  desktop::RecordingDesktop desktop;
  {
    test::ModalScript script;
    auto window = maker.Window(Demo, desktop);
    window->Initialise();
    window->document().Load(QString::fromStdString(show.string()));
    EXPECT_EQ(window->CurrentInput(), Demo);
    // Choosing a real input is a change to the project.
    Choose(*window, script, Usb);
    EXPECT_EQ(window->windowTitle(), "*show.keys - Kelvaro");
    ASSERT_TRUE(window->document().SaveNow());
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    // The same input chosen again changes nothing.
    Choose(*window, script, Usb);
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    EXPECT_TRUE(script.boxes().empty());
  }
  MappingTable back;
  const project::ProjectResult reread = project::LoadProject(show, back);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.extras.input, std::optional<std::string>("usb"));

  {
    // Opened later in a window reading OLA: the show brings its interface
    // back; a plain file then keeps it.
    test::ModalScript script;
    auto window = maker.Window(Ola7, desktop);
    window->Initialise();
    window->document().Load(QString::fromStdString(show.string()));
    EXPECT_EQ(window->CurrentInput(), Usb);
    EXPECT_EQ(CheckedInputCommand(*window), ids::CmdInputUsb);
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    ASSERT_TRUE(test::WaitFor([&] { return window->input().Counts().frames > 0; }));
    window->document().Load(QString::fromStdString(plain.string()));
    EXPECT_EQ(window->CurrentInput(), Usb);
    EXPECT_EQ(window->windowTitle(), "plain.keys - Kelvaro");
  }

  {
    // Named at start-up, the show's input is the one opened: the command
    // line's OLA universe is never even looked for (no box about olad).
    test::ModalScript script;
    auto window = maker.Window(Ola7, desktop);
    const int madeBefore = maker.made;
    maker.opened.clear();
    window->SetCommandLine(show.string());
    window->Initialise();
    EXPECT_TRUE(script.boxes().empty());
    EXPECT_EQ(window->CurrentInput(), Usb);
    EXPECT_EQ(maker.made, madeBefore + 1);
    EXPECT_TRUE(maker.opened.empty()) << "the command line's input was opened first";
    EXPECT_EQ(window->table().size(), 1);
    EXPECT_EQ(test::Pane0(*window), QString::fromUtf16(status::Connected));
  }
}

// The input a show is saved with: the real one read now, however it was
// chosen; never a demo.
TEST(InputChoice, AShowIsSavedWithItsRealInputAndNeverWithADemo) {
  MappingTable table;
  table.Add(Keys(2, {{0x20, false}, {0x20, true}}));
  auto savedInput = [](const std::filesystem::path& path) {
    MappingTable back;
    const project::ProjectResult reread = project::LoadProject(path, back);
    EXPECT_TRUE(reread.ok()) << path;
    return reread.extras.input;
  };
  Maker maker;
  desktop::RecordingDesktop desktop;
  // A new show saved in a window started on an input (as --input starts it):
  // an OLA universe goes with it; the USB interface no one chose leaves a
  // plain file, and so does the demo (a box says so, once).
  const struct {
    InputChoice start;
    const char* file;
    std::optional<std::string> saved;
    int boxes;
  } started[] = {{Ola7, "from-command-line.keys", "ola:7", 1 /* olad is not running */},
                 {Usb, "plain-again.keys", std::nullopt, 0},
                 {Demo, "demo-from-command-line.keys", std::nullopt, 1}};
  for (const auto& c : started) {
    test::ModalScript script;
    auto window = maker.Window(c.start, desktop);
    window->Initialise();
    window->table().Add(Keys(1, {{0x20, false}, {0x20, true}}));
    const auto path = Folder() / c.file;
    ASSERT_TRUE(window->document().SaveAs(QString::fromStdString(path.string())));
    ASSERT_TRUE(window->document().SaveNow());
    EXPECT_EQ(savedInput(path), c.saved) << c.file;
    EXPECT_EQ(static_cast<int>(script.boxes().size()), c.boxes) << c.file;
  }
  {
    // The demo chosen in the menu changes nothing in the show; saved while it
    // plays, a new show names no input, and a box says so once.
    test::ModalScript script;
    auto window = maker.Window(Usb, desktop);
    window->Initialise();
    window->table().Add(Keys(1, {{0x20, false}, {0x20, true}}));
    const auto path = Folder() / "made-with-the-demo.keys";
    ASSERT_TRUE(window->document().SaveAs(QString::fromStdString(path.string())));
    Choose(*window, script, Sweep);
    EXPECT_EQ(window->windowTitle(), "made-with-the-demo.keys - Kelvaro - Demo sweep (no real input)");
    EXPECT_FALSE(window->document().IsModified());
    ASSERT_TRUE(window->document().SaveNow());
    EXPECT_EQ(savedInput(path), std::nullopt);
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, status::DemoNotSaved({}));
    ASSERT_TRUE(window->document().SaveNow());
    EXPECT_EQ(script.boxes().size(), 1u);
  }
  {
    // A show with its own input, saved while the demo plays, keeps it.
    project::ProjectExtras extras;
    extras.input = "ola:3";
    const auto path = Folder() / "keeps-ola.keys";
    ASSERT_TRUE(project::SaveProject(path, table, 24, extras).ok());
    test::ModalScript script;
    auto window = maker.Window(Demo, desktop);
    window->Initialise();
    window->document().Load(QString::fromStdString(path.string()));
    EXPECT_EQ(window->CurrentInput(), InputChoice::Ola(3));
    script.Clear();
    Choose(*window, script, Demo);
    ASSERT_TRUE(window->document().SaveNow());
    EXPECT_EQ(savedInput(path), std::optional<std::string>("ola:3"));
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, status::DemoNotSaved("ola:3"));
  }
}

// A file that an earlier version saved with the demo as its input.
TEST(InputChoice, AShowNamingTheDemoOpensWithoutStartingIt) {
  MappingTable table;
  table.Add(Keys(2, {{0x20, false}, {0x20, true}}));
  project::ProjectExtras extras;
  extras.input = "demo";
  const auto path = Folder() / "names-the-demo.keys";
  ASSERT_TRUE(project::SaveProject(path, table, 24, extras).ok());
  Maker maker;
  desktop::RecordingDesktop desktop;
  {
    // Opened from the menu.
    test::ModalScript script;
    auto window = maker.Window(Usb, desktop);
    window->Initialise();
    const int made = maker.made;
    window->document().Load(QString::fromStdString(path.string()));
    EXPECT_EQ(window->CurrentInput(), Usb);
    EXPECT_EQ(maker.made, made);
    EXPECT_EQ(window->table().size(), 1);
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, status::DemoNotStarted("names-the-demo.keys", Usb));
    EXPECT_EQ(window->windowTitle(), "names-the-demo.keys - Kelvaro");
  }
  {
    // Named on the command line: no demo either, and once saved the file no
    // longer names it.
    maker.usbMissing = true;
    test::ModalScript script;
    auto window = maker.Window(Usb, desktop);
    const int made = maker.made;
    window->SetCommandLine(path.string());
    window->Initialise();
    EXPECT_EQ(window->CurrentInput(), Usb);
    EXPECT_EQ(maker.made, made);
    ASSERT_EQ(script.boxes().size(), 2u);
    EXPECT_EQ(script.boxes()[0].text, "Interface USB-DMX512 isn't connected.");
    EXPECT_EQ(script.boxes()[1].text, status::DemoNotStarted("names-the-demo.keys", Usb));
    // The show's input is absent: the status bar says so and where to choose one.
    EXPECT_EQ(test::Pane0(*window), " Interface disconnect. Choose an input: Tools > DMX Input.");
    auto* bar = test::ById<QStatusBar>(window.get(), ids::StatusBar);
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(235, 200, 90));
    EXPECT_EQ(bar->toolTip(), status::InputAbsentTip());
    ASSERT_TRUE(window->document().SaveNow());
  }
  MappingTable back;
  const project::ProjectResult reread = project::LoadProject(path, back);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.extras.input, std::nullopt);
}

TEST(InputChoice, AnInputThatCannotBeMadeOrIsUnknownChangesNothing) {
  Maker maker;
  maker.olaMissing = true;
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  auto window = maker.Window(Demo, desktop);
  window->Initialise();
  Choose(*window, script, Ola7);
  ASSERT_EQ(script.boxes().size(), 1u);
  EXPECT_EQ(script.boxes()[0].text, "The DMX input ola:7 cannot be used: this build has no OLA input");
  EXPECT_EQ(window->CurrentInput(), Demo);
  EXPECT_EQ(CheckedInputCommand(*window), ids::CmdInputDemo);
  EXPECT_EQ(window->windowTitle(), "Kelvaro - Demo chase (no real input)");
  ASSERT_TRUE(test::WaitFor([&] { return window->input().Counts().frames > 0; }));

  // A file from a later version naming an input this one does not know.
  MappingTable table;
  table.Add(Keys(1, {{0x20, false}, {0x20, true}}));
  project::ProjectExtras extras;
  extras.input = "midi:3";
  const auto later = Folder() / "later.keys";
  ASSERT_TRUE(project::SaveProject(later, table, 24, extras).ok());
  const int made = maker.made;
  window->document().Load(QString::fromStdString(later.string()));
  EXPECT_EQ(window->table().size(), 1);
  EXPECT_EQ(window->CurrentInput(), Demo);
  EXPECT_EQ(maker.made, made);

  // A window reading an input it does not own offers no choice.
  test::Rig rig;
  EXPECT_FALSE(rig.window->findChild<QMenu*>(QString::number(ids::InputMenu))->isEnabled());
  EXPECT_FALSE(rig.window->SwitchInput(Demo));
}

}  // namespace
}  // namespace kelvaro
