// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/input_session.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <vector>

#include "ui/frame_bridge.h"
#include "ui/input_maker.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

// Inputs on their way out, looked at every 50 ms until their threads have
// ended. One whose thread does not end (blocked in a device) is left to the
// end of the process, never waited for.
class Retirement : public QObject {
 public:
  explicit Retirement(QObject* parent) : QObject(parent) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Sweep(false); });
  }
  // At the end of the program: what has stopped goes, the rest is left running.
  ~Retirement() override { Sweep(true); }

  void Add(std::unique_ptr<DmxInput> input) {
    input->Stop();
    waiting_.push_back({std::move(input), std::chrono::steady_clock::now()});
    timer_.start();
  }

 private:
  struct Waiting {
    std::unique_ptr<DmxInput> input;
    std::chrono::steady_clock::time_point since;
  };

  void Sweep(bool last) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->input->WaitStopped(std::chrono::milliseconds(0))) {
        it = waiting_.erase(it);
      } else if (last || now - it->since > std::chrono::seconds(10)) {
        // A thread blocked in its device: the input and what it reads
        // through stay, reachable, until the process ends.
        static std::vector<std::unique_ptr<DmxInput>>* const leftRunning = new std::vector<std::unique_ptr<DmxInput>>;
        leftRunning->push_back(std::move(it->input));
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

// Stops the input and frees it once its threads have ended, looked at from
// the event loop.
void Retire(std::unique_ptr<DmxInput> input) {
  if (!input) return;
  static QPointer<Retirement> retirement;
  if (!retirement) retirement = new Retirement(QCoreApplication::instance());
  retirement->Add(std::move(input));
}

}  // namespace

InputSession::InputSession(std::unique_ptr<DmxInput> input, InputMaker maker)
    : owned_(std::move(input)), input_(owned_.get()), maker_(std::move(maker)) {}

InputSession::InputSession(DmxInput& input) : input_(&input) {}

InputSession::~InputSession() {
  Disconnect();
  Retire(std::move(owned_));
}

OpenResult InputSession::Start() {
  started_ = true;
  return Connect();
}

OpenResult InputSession::Connect() {
  DmxInput* input = input_;
  bridge_ = std::make_shared<FrameBridge>(this, [this, input](const DmxLevels& levels) {
    // The read time stored last is this frame's: the reception thread waits
    // in a blocking hand-off, and a posted frame is always the newest one.
    if (frameHandler_) frameHandler_(levels, input->LastArrival());
  });
  // Frames may arrive from here on, whenever an event loop runs.
  input->SetFrameSink(bridge_);
  // State news without a frame (an interface unplugged, a daemon going away)
  // comes from the reception thread.
  QPointer<InputSession> self(this);
  const std::uint64_t generation = ++generation_;
  input->SetStateListener([self, generation](InputState state) {
    QMetaObject::invokeMethod(
        qApp,
        [self, state, generation] {
          // News of an input read before a switch is no news.
          if (self && self->generation_ == generation) self->StateReported(state);
        },
        Qt::QueuedConnection);
  });
  const OpenResult opened = input->Open();
  // Reports since (olad came up while a start-up box was open) are queued
  // behind this and replace it.
  state_ = opened.state;
  ShowState();
  UpdateTone();
  return opened;
}

void InputSession::Disconnect() {
  if (bridge_) bridge_->Detach();
  input_->SetFrameSink(nullptr);
  input_->SetStateListener(nullptr);
}

void InputSession::StateReported(InputState state) {
  state_ = state;
  ShowState();
  UpdateTone();
  if (state == InputState::Lost) emit sourceLost();
}

InputSession::SwitchResult InputSession::Switch(const InputChoice& choice) {
  SwitchResult result;
  if (!CanSwitch()) return result;
  if (claims_) {
    result.error = claims_->Claim(choice);
    if (!result.error.isEmpty()) return result;
  }
  std::unique_ptr<DmxInput> next = maker_(choice, result.error);
  if (!next) {
    if (claims_) claims_->Keep(current());
    return result;
  }
  // Nothing the old input reads from now on comes through. It stops; a frame
  // it had handed over already (or posted) is handled here, before anything
  // of the new one (user input waits meanwhile, so no other command runs in
  // between).
  if (bridge_) bridge_->HandlePosted();
  Disconnect();
  input_->Stop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!input_->WaitStopped(std::chrono::milliseconds(2)) && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
  }
  framesBefore_ += input_->Counts().frames;
  next->Channels().store(input_->Channels().load());
  Retire(std::move(owned_));
  owned_ = std::move(next);
  input_ = owned_.get();
  result.switched = true;
  if (claims_) claims_->Keep(current());
  emit inputReplaced();
  if (started_) result.opened = Connect();
  return result;
}

void InputSession::UpdateTone() {
  StatusTone tone = StatusTone::Fine;
  if (stopped_) {
    tone = StatusTone::Stopped;
  } else if (signalLost_) {
    tone = StatusTone::SignalLost;
  } else if (state_ && *state_ != InputState::Connected) {
    tone = StatusTone::InputAbsent;
  }
  if (tone == tone_) return;
  tone_ = tone;
  emit toneChanged();
}

QString InputSession::toneTip() const {
  switch (tone_) {
    case StatusTone::Stopped:
      return status::ReceptionTip(true, false);
    case StatusTone::SignalLost:
      return status::ReceptionTip(false, true, SignalLossTime(current().kind));
    case StatusTone::InputAbsent:
      return status::InputAbsentTip();
    case StatusTone::Fine:
      break;
  }
  return status::ReceptionTip(false, false);
}

void InputSession::ShowState() {
  if (state_) SetText(status::StateText(current(), *state_, showOpen_));
}

void InputSession::SetShowOpen(bool open) {
  showOpen_ = open;
  // Pane 0 says receiving while frames come: only a state text changes.
  if (state_ && *state_ != InputState::Connected) ShowState();
}

void InputSession::ShowReception(ReceptionStatus reception) {
  QString text = status::ReceptionText(current(), reception);
  // A network input says who sends and how fast, looked up once a second.
  if (const net::NetworkInput* network = AsNetworkInput(*input_)) {
    const auto now = std::chrono::steady_clock::now();
    if (now - sourcesAt_ >= std::chrono::seconds(1)) {
      sourcesAt_ = now;
      sourcesNote_ = status::NetworkSources(network->Sources());
    }
    text += sourcesNote_;
  }
  SetText(text);
}

void InputSession::SetStopped(bool stopped) {
  stopped_ = stopped;
  UpdateTone();
}

void InputSession::SetSignalLost(bool lost) {
  signalLost_ = lost;
  // "Receiving" while nothing comes would be wrong; a source that is not
  // there says so already.
  if (lost && state_ == InputState::Connected) SetText(status::StateText(current(), InputState::Connected));
  UpdateTone();
}

void InputSession::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  emit textChanged(text_);
}

}  // namespace kelvaro::ui
