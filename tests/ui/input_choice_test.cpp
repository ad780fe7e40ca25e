// Tools > DMX Input: switching the input while frames flow, and the input a
// project file keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QMenu>
#include <filesystem>
#include <thread>

#include "dmx/demo_chase.h"
#include "dmx/ola_input.h"
#include "project/project_file.h"
#include "ui/ids.h"
#include "ui/input_parts.h"
#include "ui/status_texts.h"
#include "ui/trigger_log_window.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

using ui::InputChoice;

const InputChoice Usb{};
const InputChoice Demo{SourceKind::Demo, 1, false};
const InputChoice Sweep{SourceKind::Demo, 1, true};
const InputChoice Ola7{SourceKind::OlaUniverse, 7, false};

// The inputs as the program makes them, with two stand-ins for what a test
// machine lacks: the USB interface is a simulated line that a fast chase of
// its own keeps busy (or, with `usbLine`, a line the test feeds), and OLA is
// the real OLA input aimed at a port where no olad listens (it keeps trying).
struct Maker {
  std::shared_ptr<dmx::serial::SimulatedLine> usbLine;  // set: the USB interface reads this line, nothing plays
  int usbDevices = 1;
  bool olaMissing = false;  // as in a build without OLA
  int made = 0;

  ui::InputMaker Get() {
    return [this](const InputChoice& choice, std::string& error) -> std::unique_ptr<ui::InputParts> {
      ++made;
      auto parts = std::make_unique<ui::InputParts>();
      parts->choice = choice;
      if (choice.kind == SourceKind::OlaUniverse) {
        if (olaMissing) {
          error = "this build has no OLA input";
          return nullptr;
        }
        auto ola = std::make_unique<OlaInput>(choice.universe, std::uint16_t{1});
        ola->retryPause = std::chrono::milliseconds(20);
        parts->input = std::move(ola);
        return parts;
      }
      auto line = choice.kind == SourceKind::UsbInterface && usbLine ? usbLine
                                                                      : std::make_shared<dmx::serial::SimulatedLine>();
      line->SetDeviceCount(usbDevices);
      parts->layer = std::make_unique<dmx::serial::SimulatedLayer>(line);
      if (choice.kind == SourceKind::Demo) {
        parts->chase = std::make_unique<DemoChase>(line, std::chrono::milliseconds(40),
                                                   choice.sweep ? DemoMode::Sweep : DemoMode::Chase);
      } else if (!usbLine) {
        parts->chase = std::make_unique<DemoChase>(line, std::chrono::milliseconds(25));
      }
      auto receiver = std::make_unique<UsbDmxReceiver>(*parts->layer, choice.kind);
      receiver->settlePause = std::chrono::milliseconds(0);
      parts->input = std::move(receiver);
      return parts;
    };
  }

  std::unique_ptr<ui::MainWindow> Window(const InputChoice& start, desktop::Desktop& desktop) {
    std::string error;
    auto first = Get()(start, error);
    return std::make_unique<ui::MainWindow>(std::move(first), Get(), desktop);
  }
};

std::unique_ptr<Mapping> Keys(int channel, std::vector<std::pair<int, bool>> keys) {
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = channel;
  for (const auto& [code, up] : keys) {
    mapping->keyCode[static_cast<std::size_t>(mapping->keyCount)] = code;
    mapping->keyUp[static_cast<std::size_t>(mapping->keyCount)] = up ? 1 : 0;
    ++mapping->keyCount;
  }
  return mapping;
}

// Chooses `choice` from the Tools menu as the user does (the OLA universe typed into its box).
void Choose(ui::MainWindow& window, test::ModalScript& script, const InputChoice& choice) {
  switch (choice.kind) {
    case SourceKind::OlaUniverse:
      script.OnDialog([universe = choice.universe](QDialog* dialog) {
        auto* ask = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(ask, nullptr);
        ask->setIntValue(static_cast<int>(universe));
        ask->accept();
      });
      window.Command(ids::CmdInputOla)->trigger();
      return;
    case SourceKind::Demo:
      window.Command(choice.sweep ? ids::CmdInputDemoSweep : ids::CmdInputDemo)->trigger();
      return;
    case SourceKind::UsbInterface:
      window.Command(ids::CmdInputUsb)->trigger();
      return;
  }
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

TEST(InputChoice, NamesAsTheCommandLineGivesThem) {
  const struct {
    const char* name;
    std::optional<InputChoice> choice;
    const char* written;  // how the choice is written back
  } cases[] = {
      {"usb", Usb, "usb"},
      {"demo", Demo, "demo"},
      {"demo:chase", Demo, "demo"},
      {"demo:sweep", Sweep, "demo:sweep"},
      {"ola", InputChoice{SourceKind::OlaUniverse, 1, false}, "ola:1"},
      {"ola:0", InputChoice{SourceKind::OlaUniverse, 0, false}, "ola:0"},
      {"ola:999999999", InputChoice{SourceKind::OlaUniverse, 999999999, false}, "ola:999999999"},
      {"ola:", std::nullopt, ""},
      {"ola:1000000000", std::nullopt, ""},
      {"ola:-1", std::nullopt, ""},
      {"ola:1x", std::nullopt, ""},
      {"USB", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"artnet:1", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::ParseInputName(c.name), c.choice) << c.name;
    if (c.choice) {
      EXPECT_EQ(ui::InputName(*c.choice), c.written) << c.name;
    }
  }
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
    SCOPED_TRACE(ui::InputName(choice));
    Choose(*window, script, choice);
    // Keys the old source left held went up with it.
    EXPECT_TRUE(desktop.HeldKeys().empty());
    ASSERT_EQ(window->CurrentInput(), choice);
    EXPECT_EQ(window->input().Source().kind, choice.kind);
    EXPECT_EQ(CheckedInputCommand(*window),
              choice.kind == SourceKind::OlaUniverse ? ids::CmdInputOla
              : choice.kind == SourceKind::UsbInterface ? ids::CmdInputUsb
              : choice.sweep                            ? ids::CmdInputDemoSweep
                                                        : ids::CmdInputDemo);
    if (choice.kind == SourceKind::OlaUniverse) {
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
    if (!choice.sweep) {
      ASSERT_TRUE(test::WaitFor([&] { return static_cast<int>(desktop.KeyLog().size()) > keysBefore + 4; }));
    }
    keysBefore = static_cast<int>(desktop.KeyLog().size());
    // Channel 0 comes round: Shift is held when the next switch comes.
    ASSERT_TRUE(test::WaitFor([&] { return !desktop.HeldKeys().empty(); }));
    EXPECT_TRUE(QRegularExpression(" Interface connect\\. Recieving").match(test::Pane0(*window)).hasMatch());
    window->triggerLogWindow()->UpdateHealth();
    EXPECT_TRUE(health->text().startsWith(choice.kind == SourceKind::Demo ? "Source: demo " : "Source: USB interface "))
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
    auto window = maker.Window(Usb, desktop);
    window->Initialise();
    window->LoadProject(QString::fromStdString(show.string()));
    EXPECT_EQ(window->CurrentInput(), Usb);
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    // Choosing an input is a change to the project.
    Choose(*window, script, Demo);
    EXPECT_EQ(window->windowTitle(), "*show.keys - Kelvaro");
    ASSERT_TRUE(window->SaveNow());
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    // The same input chosen again changes nothing.
    Choose(*window, script, Demo);
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    EXPECT_TRUE(script.boxes().empty());
  }
  MappingTable back;
  const project::ProjectResult reread = project::LoadProject(show, back);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.extras.input, std::optional<std::string>("demo"));

  {
    // Opened later in a window reading OLA: the show brings its demo back; a
    // plain file then keeps the demo.
    test::ModalScript script;
    auto window = maker.Window(Ola7, desktop);
    window->Initialise();
    window->LoadProject(QString::fromStdString(show.string()));
    EXPECT_EQ(window->CurrentInput(), Demo);
    EXPECT_EQ(CheckedInputCommand(*window), ids::CmdInputDemo);
    EXPECT_EQ(window->windowTitle(), "show.keys - Kelvaro");
    ASSERT_TRUE(test::WaitFor([&] { return window->input().Counts().frames > 0; }));
    window->LoadProject(QString::fromStdString(plain.string()));
    EXPECT_EQ(window->CurrentInput(), Demo);
    EXPECT_EQ(window->windowTitle(), "plain.keys - Kelvaro");
  }

  {
    // Named at start-up, the show's input is the one opened: the command
    // line's missing interface is never even looked for.
    maker.usbDevices = 0;
    test::ModalScript script;
    auto window = maker.Window(Usb, desktop);
    const int madeBefore = maker.made;
    window->commandLine = show.string();
    window->Initialise();
    EXPECT_TRUE(script.boxes().empty());
    EXPECT_EQ(window->CurrentInput(), Demo);
    EXPECT_EQ(maker.made, madeBefore + 1);
    EXPECT_EQ(window->table().GetCount(), 1);
    EXPECT_EQ(test::Pane0(*window), QString::fromUtf16(status::Connected));
  }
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
  EXPECT_EQ(window->windowTitle(), "Kelvaro");
  ASSERT_TRUE(test::WaitFor([&] { return window->input().Counts().frames > 0; }));

  // A file from a later version naming an input this one does not know.
  MappingTable table;
  table.Add(Keys(1, {{0x20, false}, {0x20, true}}));
  project::ProjectExtras extras;
  extras.input = "midi:3";
  const auto later = Folder() / "later.keys";
  ASSERT_TRUE(project::SaveProject(later, table, 24, extras).ok());
  const int made = maker.made;
  window->LoadProject(QString::fromStdString(later.string()));
  EXPECT_EQ(window->table().GetCount(), 1);
  EXPECT_EQ(window->CurrentInput(), Demo);
  EXPECT_EQ(maker.made, made);

  // A window reading an input it does not own offers no choice.
  test::Rig rig;
  EXPECT_FALSE(rig.window->findChild<QMenu*>(QString::number(ids::InputMenu))->isEnabled());
  EXPECT_FALSE(rig.window->SwitchInput(Demo));
}

}  // namespace
}  // namespace kelvaro
