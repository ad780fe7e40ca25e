/*
 * Turns an input's name into a choice and a choice into the objects that read it, and later
 * disposes of those objects without making the user-interface thread wait. Retire passes them to a
 * single helper object, which asks them to stop and then polls from a timer. Parts that have
 * stopped are freed; those that do not stop in time are kept until the process ends.
 */
#include "ui/input_parts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <charconv>
#include <vector>

#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_input.h"
#endif
#include "dmx/serial/simulated_line.h"
#include "dmx/usb_dmx_receiver.h"
#ifdef _WIN32
#include "dmx/serial/windows_serial.h"
#else
#include "dmx/serial/tty_serial.h"
#endif

namespace kelvaro::ui {

// ParseInputName reads these names back: universe 7 becomes "ola:7" and returns as the same
// choice.
std::string InputName(const InputChoice& choice) {
  switch (choice.kind) {
    case SourceKind::OlaUniverse:
      return "ola:" + std::to_string(choice.universe);
    case SourceKind::Demo:
      return choice.sweep ? "demo:sweep" : "demo";
    case SourceKind::UsbInterface:
      break;
  }
  return "usb";
}

std::optional<InputChoice> ParseInputName(std::string_view name) {
  if (name == "usb") return InputChoice{};
  if (name == "demo" || name == "demo:chase") return InputChoice{SourceKind::Demo, 1, false};
  if (name == "demo:sweep") return InputChoice{SourceKind::Demo, 1, true};
  if (name == "ola") return InputChoice{SourceKind::OlaUniverse, 1, false};
  constexpr std::string_view ola = "ola:";
  if (name.substr(0, ola.size()) != ola) return std::nullopt;
  const std::string_view digits = name.substr(ola.size());
  // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so from_chars below cannot
  // fail and its result needs no check. "ola:007" is universe 7; "ola:" and "ola:-1" are refused.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  unsigned universe = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), universe);
  return InputChoice{SourceKind::OlaUniverse, universe, false};
}

InputMaker SystemInputMaker(std::optional<std::string> device) {
  // The device is captured by value, so the maker can be kept after the caller's options are gone.
  // Only the USB case uses it.
  return [device](const InputChoice& choice, [[maybe_unused]] std::string& error) -> std::unique_ptr<InputParts> {
    auto parts = std::make_unique<InputParts>();
    parts->choice = choice;
    switch (choice.kind) {
      case SourceKind::OlaUniverse:
#ifdef KELVARO_HAVE_OLA
        parts->input = std::make_unique<OlaInput>(choice.universe);
        return parts;
#elif defined(_WIN32)
        error = "there is no OLA input on Windows (OLA has no Windows version)";
        return nullptr;
#else
        error = "this build has no OLA input (build it with libola-dev installed)";
        return nullptr;
#endif
      case SourceKind::Demo: {
        // The layer and the chase share this one line: what the chase plays into it is what the
        // receiver reads through the layer.
        auto line = std::make_shared<dmx::serial::SimulatedLine>();
        parts->layer = std::make_unique<dmx::serial::SimulatedLayer>(line);
        parts->chase = choice.sweep ? std::make_unique<DemoChase>(line, std::chrono::seconds(2), DemoMode::Sweep)
                                    : std::make_unique<DemoChase>(line);
        break;
      }
      case SourceKind::UsbInterface:
#ifdef _WIN32
        parts->layer = dmx::serial::MakeWindowsSerialLayer(device);
#else
        parts->layer = std::make_unique<dmx::serial::TtySerialLayer>(device);
#endif
        break;
    }
    // The receiver is given the layer by reference while the parts keep ownership. Moving the
    // InputParts pointer later leaves the layer at the same address.
    parts->input = std::make_unique<UsbDmxReceiver>(*parts->layer, choice.kind);
    return parts;
  };
}

namespace {

// Inputs on their way out, looked at every 50 ms until their threads have ended.
class Retirement : public QObject {
 public:
  explicit Retirement(QObject* parent) : QObject(parent) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Sweep(false); });
  }
  // At the end of the program: what has stopped goes, the rest is left running.
  ~Retirement() override { Sweep(true); }

  void Add(std::unique_ptr<InputParts> parts) {
    // The chase stops first, so nothing plays into the line while the receiver winds down. The
    // ten-second limit in Sweep counts from after both calls.
    if (parts->chase) parts->chase->Stop();
    if (parts->input) parts->input->Stop();
    waiting_.push_back({std::move(parts), std::chrono::steady_clock::now()});
    timer_.start();
  }

 private:
  struct Waiting {
    std::unique_ptr<InputParts> parts;
    std::chrono::steady_clock::time_point since;
  };

  void Sweep(bool last) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      // A zero timeout only asks whether the threads have ended, so a sweep from the event loop
      // does not block it.
      const bool stopped = !it->parts->input || it->parts->input->WaitStopped(std::chrono::milliseconds(0));
      if (stopped) {
        // erase returns the following element, so only the branch that keeps an entry advances the
        // iterator.
        it = waiting_.erase(it);
      } else if (last || now - it->since > std::chrono::seconds(10)) {
        // A thread blocked in its device: the input and what it reads
        // through stay, reachable, until the process ends.
        static std::vector<std::unique_ptr<InputParts>>* const leftRunning = new std::vector<std::unique_ptr<InputParts>>;
        // The vector is never deleted, so no destructor at exit can free an input whose thread
        // still runs.
        leftRunning->push_back(std::move(it->parts));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    if (waiting_.empty()) timer_.stop();
  }

  QTimer timer_;
  std::vector<Waiting> waiting_;
};

}  // namespace

void Retire(std::unique_ptr<InputParts> parts) {
  if (!parts) return;
  static QPointer<Retirement> retirement;
  // The application object owns the helper, whose destructor makes the last sweep. The QPointer
  // turns null when it is destroyed, so a stale pointer is not used. Call on the user-interface
  // thread, since the timer needs its event loop.
  if (!retirement) retirement = new Retirement(QCoreApplication::instance());
  retirement->Add(std::move(parts));
}

}  // namespace kelvaro::ui
