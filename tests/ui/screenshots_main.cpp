// SPDX-License-Identifier: GPL-3.0-or-later
// Writes PNG pictures of the program's windows as they are laid out, for a
// look at spacing and clipping: kelvaro_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <thread>

#include "dmx/usb_dmx_receiver.h"

#include "desktop/recording_desktop.h"
#include "dmx/serial/simulated_line.h"
#include "ui/about_dialog.h"
#include "ui/add_keys_dialog.h"
#include "ui/graph_window.h"
#include "ui/main_window.h"
#include "ui/channel_count_dialog.h"
#include "ui/trigger_log_window.h"
#include "ui/ids.h"
#include "ui/input_maker.h"
#include "ui/network_input_dialog.h"
#include "ui/window_picker_dialog.h"
#ifdef KELVARO_HAVE_OLA
#include "ui/ola_patch_dialog.h"
#endif

using namespace kelvaro;

// Drives the real windows and dialogs with made-up input and saves a picture of each state to the
// folder given as first argument, or to the current one. Three main windows follow one another:
// one filled directly with mappings and levels, one fed frames through a simulated line to fill
// the trigger log, and one on the demo input for the menu and network pictures. Each is emptied
// and told to exit before the next is built. Later parts reuse earlier objects, such as the second
// show's desktop and its first cue, so the order of the parts matters.
int main(int argc, char** argv) {
  // This has to come before QApplication, which picks its platform plugin when it is built. A
  // platform set by the caller is kept, so the pictures can also be taken on a real display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const QDir out(argc > 1 ? argv[1] : ".");
  auto line = std::make_shared<dmx::serial::SimulatedLine>();
  dmx::serial::SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.settlePause = std::chrono::milliseconds(0);
  desktop::RecordingDesktop desktop;
  ui::MainWindow window(receiver, desktop);
  window.Initialise();
  window.show();
  window.grab().save(out.filePath("main-empty.png"));
  // Fills the table to its limit. The number of key events runs from 2 to 6 and starts over, so
  // short and long rows both show: row 4 has 6, row 5 has 2 again.
  for (int i = 0; i < MaxMappings; ++i) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = i * 3;
    mapping->appName = i % 2 ? u"PowerPoint Slide Show - show.pptx" : u"VLC media player";
    for (int k = 0; k < 2 + i % 5; ++k) mapping->keys.push_back({0x20 + k, k % 2 != 0});
    window.table().Add(std::move(mapping));
  }
  DmxLevels levels{};
  // Steps of 29 that wrap at 256 give neighbouring channels clearly different levels: 0, 29, 58
  // and so on, with slot 9 at 261 - 256 = 5.
  for (int i = 0; i < DmxSlots; ++i) levels[i] = static_cast<std::uint8_t>((i * 29) % 256);
  // The frame is handed to the window directly, so this picture needs nothing sent over the
  // simulated line.
  window.OnDmxFrame(levels);
  window.grab().save(out.filePath("main-24.png"));

  ui::AddKeysDialog keys(desktop, &window);
  // The dialog works on a copy of row 3, so the table stays as it is whatever the dialog does to
  // the mapping.
  Mapping mapping = window.table().at(3);
  keys.mapping = &mapping;
  // exec() doesn't return until the dialog closes, so the picture is taken by a timer set
  // beforehand. It fires inside the dialog's own event loop, and reject() then lets exec() return.
  // The other dialogs run with exec() work the same way.
  QTimer::singleShot(100, [&] {
    keys.grab().save(out.filePath("addkeys-filled.png"));
    keys.reject();
  });
  keys.exec();
  // One cue of a fader with three: a level range and a settle time.
  Mapping cue;
  cue.dmxChannel = 4;
  cue.appName = u"PowerPoint Slide Show - show.pptx";
  cue.keys = {{0x22, false}, {0x22, true}};
  // The range 26 to 76 is about 10 to 30 percent of the full level of 255.
  SetTrigger(cue, 26, 76, 300);
  keys.mapping = &cue;
  // The slides are open: the line under the class field names them.
  desktop.AddWindow(u"soffice", u"PowerPoint Slide Show - show.pptx");
  QTimer::singleShot(100, [&] {
    // The window was added to the desktop after the dialog was built, so the matches are looked up
    // again just before the picture.
    keys.RefreshMatches();
    keys.grab().save(out.filePath("addkeys-range.png"));
    keys.reject();
  });
  keys.exec();
  Mapping empty;
  keys.mapping = &empty;
  QTimer::singleShot(100, [&] {
    keys.grab().save(out.filePath("addkeys-empty.png"));
    keys.reject();
  });
  keys.exec();

  std::int32_t count = 24;
  // The dialog gets a pointer to count, which has to live as long as the dialog does. It is shown
  // without exec(), so main carries straight on.
  ui::ChannelCountDialog max(&count, &window);
  max.show();
  max.grab().save(out.filePath("receiving-channels.png"));
  ui::AboutDialog about(&window);
  about.show();
  about.grab().save(out.filePath("about.png"));
  for (const char* text : {"Interface USB-DMX512 isn't connected.", "Are you shure you want to quit?"}) {
    QMessageBox box(&window);
    box.setText(text);
    box.setWindowTitle("kelvaro");
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.show();
    // The first letter of the text picks the file name: "Interface..." goes to box-interface.png,
    // the other to box-quit.png.
    box.grab().save(out.filePath(QString("box-%1.png").arg(text[0] == 'I' ? "interface" : "quit")));
  }
  window.OnReceivedGraph();
  ui::GraphWindow* graph = window.graph();
  graph->resize(1036, 120);
  QApplication::processEvents();
  // The graph is moved on by hand, so the picture doesn't have to wait for time to pass.
  for (int i = 0; i < 5; ++i) graph->Tick();
  graph->grab().save(out.filePath("graph-x2.png"));
  window.table().RemoveAll();  // nothing to save: Exit asks nothing
  window.OnExit();
  receiver.Stop();
  receiver.WaitStopped(std::chrono::seconds(1));

  // The trigger log after a short show: frames through the simulated line,
  // each outcome once, the signal gone for a second and back.
  if (!std::getenv("XDG_STATE_HOME")) setenv("XDG_STATE_HOME", QDir::temp().filePath("kelvaro-shots").toUtf8(), 1);
  auto showLine = std::make_shared<dmx::serial::SimulatedLine>();
  dmx::serial::SimulatedLayer showLayer(showLine);
  UsbDmxReceiver showReceiver(showLayer);
  showReceiver.settlePause = std::chrono::milliseconds(0);
  desktop::RecordingDesktop showDesktop;
  showDesktop.realPauses = true;  // 10 ms after each key event, as on a real desktop
  showDesktop.AddWindow(u"vlc", u"VLC media player");
  const auto slides = showDesktop.AddWindow(u"soffice", u"PowerPoint Slide Show - show.pptx");
  const auto terminal = showDesktop.AddWindow(u"", u"Terminal");
  // The slides start out focused, so the first cue is meant for the window already in front.
  showDesktop.SetFocused(slides);
  ui::MainWindow show(showReceiver, showDesktop);
  show.Initialise();
  show.show();
  auto add = [&](int channel, std::u16string title, std::u16string className, int events) {
    auto mapping = std::make_unique<Mapping>();
    mapping->dmxChannel = channel;
    mapping->appName = std::move(title);
    mapping->appClass = std::move(className);
    // The flag alternates between false and true, so an even count gives whole pairs of the same
    // key: 2 events are one pair, 6 are three.
    for (int k = 0; k < events; ++k) mapping->keys.push_back({0x27, k % 2 != 0});
    show.table().Add(std::move(mapping));
  };
  add(0, u"PowerPoint Slide Show - show.pptx", u"", 2);
  add(1, u"VLC media player", u"vlc", 2);
  // The desktop has no window with this title, which is what makes this cue end as not found.
  add(2, u"Resolume Arena", u"", 2);
  // Six events leave room to take the focus away in the middle of the cue.
  add(3, u"PowerPoint Slide Show - show.pptx", u"", 6);
  // Lets time pass while the event loop keeps running. A plain sleep would hold up the window's
  // timers and queued events.
  auto pump = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // Sends count frames of 24 slots with one channel raised, or none if channel is -1. For example,
  // frames(0, 255, 10) holds slot 0 at 255 for about 230 ms. Slots 22 and 23 are taken by the
  // fixed value and the frame counter, so cues have to stay below them.
  auto frames = [&](int channel, int level, int count) {
    std::vector<std::uint8_t> frameSlots(24, 0);
    frameSlots[22] = 17;  // no frame looks shifted
    if (channel >= 0) frameSlots[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(level);
    for (int f = 0; f < count; ++f) {
      frameSlots[23] = static_cast<std::uint8_t>(f);
      showLine->SendFrame(0, frameSlots);
      pump(23);  // about 44 frames a second
    }
  };
  // The log is opened before the first frame, and its window is fetched again for the picture once
  // the show is over.
  show.OnTriggerLog();
  frames(-1, 0, 20);
  frames(0, 255, 10);  // typed
  // The zero frames between cues bring the channel down again, so that a later 255 is a new rise.
  // Channel 1 is used twice this way.
  frames(-1, 0, 10);
  frames(1, 255, 10);  // typed
  frames(-1, 0, 10);
  frames(2, 200, 10);  // not found
  frames(-1, 0, 10);
  // frames() runs the event loop itself, so the cue is handled while the refusal is in force, and
  // the flag can be cleared right after.
  showDesktop.refuseFocus = true;
  frames(1, 255, 3);  // focus not confirmed
  showDesktop.refuseFocus = false;
  frames(-1, 0, 10);
  int keyEvents = 0;
  showDesktop.onCall = [&](const desktop::RecordingDesktop::Call& call) {
    // Only key calls are counted, since the count goes up after the kind has matched. The third
    // one moves the focus to the terminal, with three of the cue's six events still to come.
    if (call.kind == desktop::RecordingDesktop::Kind::Key && ++keyEvents == 3) showDesktop.SetFocused(terminal);
  };
  frames(3, 255, 3);  // cut short
  // The hook is removed before the slides get the focus back, so the rest of the show runs
  // undisturbed.
  showDesktop.onCall = nullptr;
  showDesktop.SetFocused(slides);
  frames(-1, 0, 3);
  pump(1400);  // the signal is lost
  frames(-1, 0, 10);  // and back
  frames(0, 255, 30);  // typed
  ui::TriggerLogWindow* log = show.triggerLogWindow();
  log->resize(900, 300);
  log->UpdateHealth();
  QApplication::processEvents();
  log->grab().save(out.filePath("trigger-log.png"));

  // A two-cue show built without a key code or a window title: the window
  // picked from the list (its class), the keys recorded.
  ui::WindowPickerDialog picker(showDesktop.ListWindows(), &show);
  picker.show();
  // Widgets carry their id as object name, so the list is found by number. Index 1 is the second
  // row.
  if (auto* list = picker.findChild<QTreeWidget*>(QString::number(ids::WindowPickerList))) {
    list->setCurrentItem(list->topLevelItem(1));
  }
  QApplication::processEvents();
  picker.grab().save(out.filePath("pick-window.png"));
  picker.hide();
  Mapping cueOne;
  cueOne.dmxChannel = 0;
  // Only the class is set and the title stays empty, so this cue finds its window by class alone.
  cueOne.appClass = u"soffice";
  cueOne.keys = {{0x27, false}, {0x27, true}};  // recorded: Right arrow
  ui::AddKeysDialog cueKeys(showDesktop, &show);
  cueKeys.mapping = &cueOne;
  QTimer::singleShot(100, [&] {
    cueKeys.RefreshMatches();
    cueKeys.grab().save(out.filePath("add-keys-recorded.png"));
    cueKeys.reject();
  });
  cueKeys.exec();
  show.table().RemoveAll();
  show.OnExit();
  showReceiver.Stop();
  showReceiver.WaitStopped(std::chrono::seconds(1));

  // Tools > DMX Input, open, over the main window of a two-cue show reading the demo.
  const ui::InputMaker maker = ui::SystemInputMaker(std::nullopt);
  QString error;
  desktop::RecordingDesktop menuDesktop;
  ui::MainWindow menuWindow(maker(InputChoice::Demo(), error), maker, menuDesktop);
  menuWindow.Initialise();
  menuWindow.show();
  // The cue is used again without its class. Clearing it before cueTwo is copied leaves both cues
  // with neither title nor class.
  cueOne.appClass.clear();
  menuWindow.table().Add(std::make_unique<Mapping>(cueOne));
  Mapping cueTwo = cueOne;
  cueTwo.dmxChannel = 1;
  cueTwo.keys = {{0x25, false}, {0x25, true}};  // Left arrow
  menuWindow.table().Add(std::make_unique<Mapping>(cueTwo));
  // About 400 ms of running events give the demo input time to show levels in the window.
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QMenu* tools = nullptr;
  for (QAction* top : menuWindow.findChild<QMenuBar*>()->actions()) {
    // The text is compared with its ampersand, as the menu bar stores it. If no menu matches,
    // tools stays null and this picture is skipped.
    if (top->text() == "&Tools") tools = top->menu();
  }
  QMenu* inputs = menuWindow.findChild<QMenu*>(QString::number(ids::InputMenu));
  if (tools && inputs) {
    // Open menus are windows of their own and don't appear in a picture of the main window. The
    // three are therefore grabbed separately and painted together, the window first because it
    // lies underneath.
    const QPixmap base = menuWindow.grab();
    tools->popup(QPoint(0, 0));
    tools->setActiveAction(inputs->menuAction());
    inputs->popup(QPoint(0, 0));
    inputs->setActiveAction(menuWindow.Command(ids::CmdInputDemo));
    QApplication::processEvents();
    const QPixmap toolsPicture = tools->grab();
    const QPixmap inputsPicture = inputs->grab();
    const QPoint toolsAt(60, menuWindow.findChild<QMenuBar*>()->height());
    // The submenu overlaps the right edge of the Tools menu by 4 pixels and starts level with its
    // own entry. With a Tools menu 200 pixels wide it would begin at 60 + 200 - 4 = 256.
    const QPoint inputsAt(toolsAt.x() + toolsPicture.width() - 4,
                          toolsAt.y() + tools->actionGeometry(inputs->menuAction()).top());
    // The picture grows wider if the submenu reaches past the window's right edge, and the white
    // fill covers the added strip.
    QPixmap picture(std::max(base.width(), inputsAt.x() + inputsPicture.width()), base.height());
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, base);
    painter.drawPixmap(toolsAt, toolsPicture);
    painter.drawPixmap(inputsAt, inputsPicture);
    // Painting has to be finished before the pixmap is saved.
    painter.end();
    picture.save(out.filePath("tools-input-menu.png"));
    inputs->hide();
    tools->hide();
  }
#ifdef KELVARO_HAVE_OLA
  std::vector<OlaNetworkPort> ports;
  for (unsigned port = 0; port < 4; ++port) {
    // Only port 0 is patched, to universe 2. The others have no universe, so the list shows both
    // states.
    ports.push_back({OlaProtocol::ArtNet, 1, port, "ArtNet [192.168.1.20]",
                     "ArtNet Universe 0:0:" + std::to_string(port), port == 0 ? std::optional<unsigned>(2) : std::nullopt});
  }
  ports.push_back({OlaProtocol::E131, 2, 0, "E1.31 (DMX over ACN) [192.168.1.20]", "E1.31 Universe", std::nullopt});
  ui::OlaPatchDialog patch(1, ports, &menuWindow);
  patch.show();
  QApplication::processEvents();
  patch.grab().save(out.filePath("ola-patch.png"));
  patch.hide();
#endif
  {
    // Made-up cards and senders, as on a show network.
    const std::vector<net::NetInterface> cards = {{"eth0", 0xC0A8010A, 0xFFFFFF00, 2, false, true},
                                                  {"eth1", 0x0200000A, 0xFF000000, 3, false, true}};
    // Three universes come from one sender and the fourth from another. Both addresses begin with
    // 0x02, which puts them on eth1's network under its 0xFF000000 mask.
    const std::vector<net::SeenUniverse> seen = {
        {0, "", 0x02000001}, {1, "", 0x02000001}, {2, "", 0x02000001}, {5, "", 0x02000063}};
    // The dialog asks for the seen universes through a function. This one holds its own copy of
    // the list and gives the same answer at each call.
    ui::NetworkInputDialog network(net::Protocol::ArtNet, 0, "eth1", cards, [seen] { return seen; }, &menuWindow);
    network.show();
    QApplication::processEvents();
    network.grab().save(out.filePath("network-input.png"));
    network.hide();
  }
  menuWindow.table().RemoveAll();
  menuWindow.OnExit();
  return 0;
}
