// Writes PNG pictures of the program's windows as they are laid out, for a
// look at spacing and clipping: kelvaro_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include "dmx/usb_dmx_receiver.h"

#include "platform/recording_desktop.h"
#include "platform/simulated_line.h"
#include "ui/about_dialog.h"
#include "ui/add_keys_dialog.h"
#include "ui/graph_window.h"
#include "ui/main_window.h"
#include "ui/channel_count_dialog.h"

using namespace kelvaro;

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const QDir out(argc > 1 ? argv[1] : ".");
  auto line = std::make_shared<platform::SimulatedLine>();
  platform::SimulatedLayer layer(line);
  UsbDmxReceiver receiver(layer);
  receiver.settlePause = std::chrono::milliseconds(0);
  platform::RecordingDesktop desktop;
  ui::MainWindow window(receiver, desktop);
  window.Initialise();
  window.show();
  window.grab().save(out.filePath("main-empty.png"));
  for (int i = 0; i < MaxMappings; ++i) {
    auto record = std::make_unique<Mapping>();
    record->dmxChannel = i * 3;
    record->appName = i % 2 ? u"PowerPoint Slide Show - show.pptx" : u"VLC media player";
    for (int k = 0; k < 2 + i % 5; ++k) {
      record->keyCode[k] = 0x20 + k;
      record->keyUp[k] = k % 2;
      record->keyCount = k + 1;
    }
    window.table().Add(std::move(record));
  }
  DmxLevels levels{};
  for (int i = 0; i < DmxSlots; ++i) levels[i] = static_cast<std::uint8_t>((i * 29) % 256);
  window.OnDmxFrame(levels);
  window.grab().save(out.filePath("main-24.png"));

  ui::AddKeysDialog keys(desktop, &window);
  Mapping record = window.table().GetAt(3);
  keys.channelKeys = &record;
  QTimer::singleShot(100, [&] {
    keys.grab().save(out.filePath("addkeys-filled.png"));
    keys.reject();
  });
  keys.exec();
  Mapping empty;
  keys.channelKeys = &empty;
  QTimer::singleShot(100, [&] {
    keys.grab().save(out.filePath("addkeys-empty.png"));
    keys.reject();
  });
  keys.exec();

  std::int32_t count = 24;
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
    box.grab().save(out.filePath(QString("box-%1.png").arg(text[0] == 'I' ? "interface" : "quit")));
  }
  window.OnReceivedGraph();
  ui::GraphWindow* graph = window.graph();
  graph->resize(1036, 120);
  QApplication::processEvents();
  for (int i = 0; i < 5; ++i) graph->Tick();
  graph->grab().save(out.filePath("graph-x2.png"));
  window.OnExit();
  receiver.Stop();
  receiver.WaitStopped(std::chrono::seconds(1));
  return 0;
}
