// Kelvaro: DMX512 levels in, keystrokes out.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "dmx/demo_chase.h"
#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_input.h"
#endif
#include "dmx/usb_dmx_receiver.h"
#include "kelvaro_version.h"
#include "dmx/serial/simulated_line.h"
#include "dmx/serial/tty_serial.h"
#include "desktop/desktop_choice.h"
#include "ui/app.h"
#include "ui/desktop_events.h"
#include "ui/message_box.h"
#include "ui/options.h"
#include "ui/status_texts.h"

namespace {

using namespace kelvaro;

// What the options ask for, built and owned. The serial layer outlives the
// receiver that reads through it.
struct Parts {
  std::unique_ptr<dmx::serial::SerialLayer> layer;
  std::unique_ptr<DmxInput> input;
  std::unique_ptr<DemoChase> chase;  // plays into the demo line
  desktop::DesktopChoice desktop;  // how keys reach other windows
  std::string error;  // not empty: this build cannot do what was asked
};

Parts BuildParts(const ui::Options& options) {
  Parts parts;
  switch (options.input) {
    case ui::InputKind::Ola:
#ifdef KELVARO_HAVE_OLA
      parts.input = std::make_unique<OlaInput>(options.universe);
#else
      parts.error = "this build has no OLA input (build it with libola-dev installed)";
      return parts;
#endif
      break;
    case ui::InputKind::Demo: {
      auto line = std::make_shared<dmx::serial::SimulatedLine>();
      parts.layer = std::make_unique<dmx::serial::SimulatedLayer>(line);
      parts.chase = options.demoSweep
                        ? std::make_unique<DemoChase>(line, std::chrono::seconds(2), DemoMode::Sweep)
                        : std::make_unique<DemoChase>(line);
      break;
    }
    case ui::InputKind::Usb:
      parts.layer = std::make_unique<dmx::serial::TtySerialLayer>(options.device);
      break;
  }
  if (!parts.input) {
    const SourceKind kind = options.input == ui::InputKind::Demo ? SourceKind::Demo : SourceKind::UsbInterface;
    parts.input = std::make_unique<UsbDmxReceiver>(*parts.layer, kind);
  }
  parts.desktop = desktop::ChooseDesktop(options.desktop, desktop::DesktopEnvironment::FromProcess());
  for (const std::string& note : parts.desktop.notes) std::fprintf(stderr, "%s\n", note.c_str());
  return parts;
}

// SIGTERM, SIGINT and SIGHUP end the program the orderly way (held keys are
// released on the way out): the handler only writes to a socket that the
// user-interface thread watches.
int signalSocket[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  (void)!write(signalSocket[0], &byte, 1);
}

void QuitOnSignals(QApplication& app) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0) return;
  auto* notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte = 0;
    (void)!read(signalSocket[1], &byte, 1);
    // Every event loop ends, modal ones included; none starts again.
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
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
    std::printf("Kelvaro %s\n", KELVARO_VERSION);
    return 0;
  }

  Parts parts = BuildParts(parsed.options);
  if (!parts.error.empty()) {
    std::fprintf(stderr, "kelvaro: %s\n", parts.error.c_str());
    return 2;
  }

  QApplication app(argc, argv);
  // Kelvaro's own windows carry this app id on Wayland: the desktops tell by
  // it that the focus is in Kelvaro (a cue must not type there).
  QGuiApplication::setDesktopFileName(QString::fromLatin1(desktop::Desktop::kOwnAppId));
  QuitOnSignals(app);
  // A desktop that hears from its window system between cues (Wayland).
  auto desktopEvents = std::make_unique<ui::DesktopEvents>(*parts.desktop.desktop);
  const QString warning = status::DesktopWarningText(parts.desktop.warning, parts.desktop.warningReason);
  if (!warning.isEmpty()) {
    std::fprintf(stderr, "kelvaro: %s\n", warning.toLocal8Bit().constData());
    ui::Warn(nullptr, warning);
  }
  if (parts.chase) parts.chase->Start();
  ui::App kelvaro(app);
  const int result = kelvaro.Run(*parts.input, *parts.desktop.desktop, parsed.options.commandLine);
  if (parts.chase) parts.chase->Stop();
  // Keys a mapping left held are let go while the window system still listens.
  desktopEvents.reset();
  parts.desktop.desktop->ReleaseHeldKeys();
  parts.desktop.desktop.reset();

  // At the end the input only gets its stop flag and a wake-up: its thread is
  // never joined and its interface never closed, so a thread blocked in the
  // device cannot hold up the end of the process. Both are left to the exit,
  // still reachable from here (so leak checkers know it is on purpose).
  parts.input->Stop();
  [[maybe_unused]] static DmxInput* volatile leftRunning = nullptr;  // volatile: the store is kept
  [[maybe_unused]] static dmx::serial::SerialLayer* volatile leftOpen = nullptr;
  leftRunning = parts.input.release();
  leftOpen = parts.layer.release();
  return result;
}
