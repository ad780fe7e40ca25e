// Kelvaro: DMX512 levels in, keystrokes out.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "dmx/demo_chase.h"
#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_input.h"
#endif
#include "dmx/usb_dmx_receiver.h"
#include "platform/simulated_line.h"
#include "platform/tty_serial.h"
#include "platform/x11_desktop.h"
#include "ui/app.h"
#include "ui/options.h"

int main(int argc, char** argv) {
  using namespace kelvaro;
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string program = argc > 0 ? argv[0] : "kelvaro";
  const ui::ParseResult parsed = ui::ParseOptions(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kelvaro: %s\n\n%s", parsed.error.c_str(), ui::Usage(program).c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::printf("%s", ui::Usage(program).c_str());
    return 0;
  }
  if (parsed.options.version) {
    std::printf("Kelvaro 1.2\n");
    return 0;
  }

  // The interface layer and the receiver live for the whole process; at its
  // end the receiver only sets its stop flag and wakes its thread.
  std::shared_ptr<platform::SimulatedLine> demoLine;
  std::unique_ptr<platform::SerialLayer> layer;
  DmxInput* input = nullptr;
  if (parsed.options.input == ui::InputKind::Ola) {
#ifdef KELVARO_HAVE_OLA
    static OlaInput* ola = new OlaInput(parsed.options.universe);
    input = ola;
#else
    std::fprintf(stderr, "kelvaro: this build has no OLA input (build it with libola-dev installed)\n");
    return 2;
#endif
  } else if (parsed.options.input == ui::InputKind::Demo) {
    demoLine = std::make_shared<platform::SimulatedLine>();
    layer = std::make_unique<platform::SimulatedLayer>(demoLine);
  } else {
    layer = std::make_unique<platform::TtySerialLayer>(parsed.options.device);
  }
  if (!input) input = new UsbDmxReceiver(*layer.release());
  static DmxInput* receiver = input;
  struct StopAtExit {
    ~StopAtExit() { receiver->Stop(); }
  } static stopAtExit;

  QApplication app(argc, argv);
  platform::X11Desktop desktop;
  std::unique_ptr<DemoChase> chase;
  if (demoLine) {
    chase = std::make_unique<DemoChase>(demoLine);
    chase->Start();
  }
  ui::App kelvaro(app);
  const int result = kelvaro.Run(*receiver, desktop, QString::fromLocal8Bit(parsed.options.commandLine.c_str()));
  if (chase) chase->Stop();
  return result;
}
