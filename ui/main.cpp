// SPDX-License-Identifier: GPL-3.0-or-later
// Kelvaro: DMX512 levels in, keystrokes out.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <thread>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "common/file_path.h"
#include "common/log.h"
#include "kelvaro_version.h"
#ifdef _WIN32
#include "common/text_utf.h"
#include "desktop/windows/windows_desktop.h"
#else
#include "desktop/desktop_choice.h"
#endif
#include "ui/app.h"
#include "ui/desktop_events.h"
#include "ui/input_maker.h"
#include "ui/message_box.h"
#include "ui/options.h"
#include "ui/single_copy.h"
#include "ui/status_texts.h"

namespace {

using namespace kelvaro;

// What the options ask for, built and owned: the input the window starts
// with (it owns it from then on), and how keys reach other windows.
struct Parts {
  std::unique_ptr<DmxInput> input;
  ui::InputMaker inputMaker;
#ifdef _WIN32
  std::unique_ptr<desktop::Desktop> keys;  // how keys reach other windows
#else
  desktop::DesktopChoice desktop;  // how keys reach other windows
#endif
  std::string error;  // not empty: this build cannot do what was asked
};

std::unique_ptr<desktop::Desktop>& Keys(Parts& parts) {
#ifdef _WIN32
  return parts.keys;
#else
  return parts.desktop.desktop;
#endif
}

Parts BuildParts(const ui::Options& options) {
  Parts parts;
  parts.inputMaker = ui::SystemInputMaker(options.device);
  QString error;
  parts.input = parts.inputMaker(options.input, error);
  if (!parts.input) {
    parts.error = status::InputNotMade(QString::fromStdString(InputName(options.input)), error).toStdString();
    return parts;
  }
#ifdef _WIN32
  parts.keys = std::make_unique<desktop::WindowsDesktop>();
  parts.keys->UseGuardian(desktop::GuardianProgram());
  (void)parts.keys->Available();  // the guardian starts now
#else
  parts.desktop = desktop::ChooseDesktop(options.desktop, desktop::DesktopEnvironment::FromProcess());
  for (const std::string& note : parts.desktop.notes) common::Log("%s", note.c_str());
#endif
  return parts;
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break, closing the console, logging off and shutting down end
// the program the orderly way (held keys are released on the way out). The
// handler runs on a thread of the system's: it asks the event loop to end and
// waits, bounded, until the keys are let go, since the process may end as
// soon as it returns.
std::atomic<bool> keysReleased{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  for (int i = 0; i < 200 && !keysReleased; ++i) Sleep(10);
  return TRUE;
}

void QuitOnSignals(QApplication&) { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// The arguments as UTF-8 whatever the ANSI code page.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) {
    const std::wstring arg(wide[i]);
    args.push_back(common::U16ToUtf8(std::u16string(arg.begin(), arg.end())));
  }
  LocalFree(wide);
  return args;
}

// kelvaro.exe is a windowed program: Windows gives it no console. What the
// command line asks to be printed (--help, --version, a wrong option) goes to
// the console of the prompt it was started from, unless that output was
// redirected (then the handles are there already). The prompt does not wait
// for a windowed program, so the text begins on a line of its own.
void PrintToStartingConsole() {
  const bool haveOut = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr;
  const bool haveErr = GetStdHandle(STD_ERROR_HANDLE) != nullptr;
  if ((haveOut && haveErr) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* console = nullptr;
  if (!haveErr && std::freopen("CONOUT$", "w", stderr) != nullptr) console = stderr;
  if (!haveOut && std::freopen("CONOUT$", "w", stdout) != nullptr) console = stdout;
  if (console != nullptr) std::fputs("\n", console);
}

// The help page opens relative to the current folder: when the program was
// started elsewhere (a .keys file opened from Explorer), it moves to its own
// folder, where the installer puts the page, after making the project path whole.
void RunBesideTheHelpPage(std::string& projectPath) {
  std::error_code error;
  if (std::filesystem::exists("virtual_keys.htm", error)) return;
  wchar_t self[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return;
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  if (!std::filesystem::exists(folder / "virtual_keys.htm", error)) return;
  if (!projectPath.empty()) {
    std::string bare = projectPath;
    std::erase(bare, '"');
    const std::filesystem::path whole = std::filesystem::absolute(common::PathFromUtf8(bare), error);
    if (!error) projectPath = common::PathToUtf8(whole);
  }
  SetCurrentDirectoryW(folder.c_str());
}
#else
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

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  const std::vector<std::string> all = Arguments();
#else
  const std::vector<std::string> all = Arguments(argc, argv);
#endif
  const std::vector<std::string> args(all.size() > 1 ? all.begin() + 1 : all.end(), all.end());
  const std::string program = all.empty() ? "kelvaro" : all.front();
  const ui::ParseResult parsed = ui::ParseOptions(args);
#ifdef _WIN32
  if (!parsed.error.empty() || parsed.options.help || parsed.options.version) PrintToStartingConsole();
#endif
  if (!parsed.error.empty()) {
    common::Log("%s", parsed.error.c_str());
    std::fprintf(stderr, "\n%s", ui::Usage(program).c_str());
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

#ifdef _WIN32
  std::string projectPath = parsed.options.commandLine;
  RunBesideTheHelpPage(projectPath);
#else
  const std::string& projectPath = parsed.options.commandLine;
#endif
  Parts parts = BuildParts(parsed.options);
  if (!parts.error.empty()) {
    common::Log("%s", parts.error.c_str());
    return 2;
  }

  QApplication app(argc, argv);
  // Kelvaro's own windows carry this app id on Wayland: the desktops tell by
  // it that the focus is in Kelvaro (a cue must not type there).
  QGuiApplication::setDesktopFileName(QString::fromLatin1(desktop::Desktop::kOwnAppId));
  QuitOnSignals(app);

  // One Kelvaro per input: a copy that reads it already takes the show.
  ui::SingleCopy copies(ui::SingleCopy::SessionFolder(), parsed.options.device);
  {
    const std::optional<std::filesystem::path> project = ui::ProjectOnCommandLine(projectPath);
    const InputChoice input = ui::StartUpInput(parsed.options.input, project);
    QByteArray handed;
    if (project) {
      std::error_code error;
      const std::filesystem::path whole = std::filesystem::absolute(*project, error);
      handed = QByteArray::fromStdString(common::PathToUtf8(error ? *project : whole));
    }
    const ui::SingleCopy::StartResult claim = copies.Start(input, handed);
    const QString source = status::SourceName(input);
    switch (claim.outcome) {
      case ui::SingleCopy::Outcome::Claimed:
        break;
      case ui::SingleCopy::Outcome::HandedOver:
        common::Log("Kelvaro (process %lld) already reads the %s: it takes %s", static_cast<long long>(claim.holder),
                    source.toLocal8Bit().constData(), project ? handed.constData() : "the front, no show");
        return 0;
      case ui::SingleCopy::Outcome::Unanswered:
        common::Log("Kelvaro (process %lld) holds the %s and does not answer", static_cast<long long>(claim.holder),
                    source.toLocal8Bit().constData());
        ui::Warn(nullptr, status::OtherCopyNotAnswering(source, claim.holder));
        return 1;
      case ui::SingleCopy::Outcome::Unavailable:
        common::Log("no lock for the %s can be made in %s: a second Kelvaro on it is not stopped",
                    source.toLocal8Bit().constData(), ui::SingleCopy::SessionFolder().toLocal8Bit().constData());
        break;
    }
  }
#ifndef _WIN32
  // A desktop that hears from its window system between cues (Wayland).
  auto desktopEvents = std::make_unique<ui::DesktopEvents>(*parts.desktop.desktop);
  const QString warning = status::DesktopWarningText(parts.desktop.warning, parts.desktop.warningReason);
  if (!warning.isEmpty()) common::Log("%s", warning.toLocal8Bit().constData());
#endif
  ui::App kelvaro(app);
#ifndef _WIN32
  // Shown without stopping anything: an autostarted show starts all the same.
  if (!warning.isEmpty()) {
    kelvaro.startWarning = {warning, status::DesktopWarningBrief(parts.desktop.warning),
                            desktop::DesktopWarningCode(parts.desktop.warning)};
  }
#endif
  const int result = kelvaro.Run(std::move(parts.input), parts.inputMaker, *Keys(parts), projectPath, &copies);
  // Keys a mapping left held are let go while the window system still listens.
#ifndef _WIN32
  desktopEvents.reset();
#endif
  Keys(parts)->ReleaseHeldKeys();
  Keys(parts).reset();
#ifdef _WIN32
  keysReleased = true;
#endif

  // The window has handed its input over to be stopped: it is freed once its
  // thread has ended, or left to the exit when that thread is blocked in its
  // device, so nothing there can hold up the end of the process.
  return result;
}
