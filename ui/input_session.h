// SPDX-License-Identifier: GPL-3.0-or-later
// The input session: the DMX input the program reads now, the switch to
// another, the one frame hand-off into the user-interface thread, and what
// the status bar shows about the input (its text, its tone: fine, signal
// lost, reception stopped). No widget: the main window observes it and
// paints what it says.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dmx/dmx_input.h"
#include "engine/frame_trigger.h"
#include "ui/input_maker.h"

namespace kelvaro::ui {

class FrameBridge;

// What the status bar's colour says.
enum class StatusTone {
  Fine,
  SignalLost,   // frames stopped for the source's loss time
  InputAbsent,  // the input did not find its source, or lost it
  Stopped,      // reception stopped by the user
};

// Who else may read an input (another copy of the program): a switch claims
// the new input first and refuses it when someone else holds it; after the
// switch only the claim of the input read is kept.
class InputClaims {
 public:
  virtual ~InputClaims() = default;
  // Empty when `next` may be read; else why not (a reason for status::InputNotMade).
  virtual QString Claim(const InputChoice& next) = 0;
  virtual void Keep(const InputChoice& current) = 0;
};

// Lives on the user-interface thread; every method is for that thread.
class InputSession : public QObject, public StatusPane {
  Q_OBJECT
 public:
  // Every frame, on the user-interface thread, with the time its input read it.
  using FrameHandler = std::function<void(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt)>;

  // Owns `input` (not yet opened) and makes another with `maker` on a switch.
  InputSession(std::unique_ptr<DmxInput> input, InputMaker maker);
  // Reads from `input`, which the caller owns and stops: no switch.
  explicit InputSession(DmxInput& input);
  // No frame or state news reaches anyone from here on; an owned input is
  // stopped and freed once its threads have ended.
  ~InputSession() override;

  // Asked on every switch from now on (null: nobody); outlives the session.
  void SetClaims(InputClaims* claims) { claims_ = claims; }

  // Where frames go; set before Start.
  void SetFrameHandler(FrameHandler handler) { frameHandler_ = std::move(handler); }

  // Hands the input's frames and state news to the session and opens the
  // input. The status text says what Open found.
  OpenResult Start();
  bool started() const { return started_; }

  struct SwitchResult {
    bool switched = false;
    QString error;                      // not switched: why the input could not be made (empty: no switch offered)
    std::optional<OpenResult> opened;   // switched after Start: what the new input's Open found
  };
  // Stops the input and starts the one chosen: a frame the old one handed
  // over already is handled first (inputReplaced comes after it), the channel
  // count goes along. An input the claims refuse is not made (`error` says why). Before Start the new input is only put in place.
  SwitchResult Switch(const InputChoice& choice);
  // False when the session reads an input it does not own.
  bool CanSwitch() const { return maker_ && owned_; }

  DmxInput& input() { return *input_; }
  const DmxInput& input() const { return *input_; }
  const InputChoice& current() const { return input_->Source(); }
  // Frames of every input read so far, this one's included.
  std::uint64_t TotalFrames() const { return framesBefore_ + input_->Counts().frames; }

  // The status bar: pane 0's text and the tone of its colour.
  const QString& statusText() const { return text_; }
  StatusTone tone() const { return tone_; }
  QString toneTip() const;
  // Pane 0 says the input's latest state again (as the end of the start-up does).
  void ShowState();
  // StatusPane: what the frame handler says of each frame.
  void ShowReception(ReceptionStatus reception) override;
  // Reception stopped by the user (no mapping fires).
  void SetStopped(bool stopped);
  bool stopped() const { return stopped_; }
  // The signal watch's news: frames stopped (true) or came again. On a loss
  // pane 0 says there is no signal, until the next frame.
  void SetSignalLost(bool lost);
  bool signalLost() const { return signalLost_; }
  // A show is open: an input that is not there says where to choose another.
  void SetShowOpen(bool open);
  // The input's latest state, from its Open and its reports since.
  std::optional<InputState> state() const { return state_; }

 signals:
  // Pane 0's text changed.
  void textChanged(const QString& text);
  // The tone (and with it the tip) changed.
  void toneChanged();
  // Another input is in place, not yet opened: what the old one left (held
  // keys, levels) is to be let go.
  void inputReplaced();
  // The input reported that its source went away.
  void sourceLost();

 private:
  OpenResult Connect();
  void Disconnect();
  void SetText(const QString& text);
  void UpdateTone();
  void StateReported(InputState state);

  std::unique_ptr<DmxInput> owned_;
  DmxInput* input_;
  InputMaker maker_;
  InputClaims* claims_ = nullptr;
  FrameHandler frameHandler_;
  std::shared_ptr<FrameBridge> bridge_;
  // Frames of the inputs read before this one.
  std::uint64_t framesBefore_ = 0;
  // Counts the inputs connected: state news of an earlier one are ignored.
  std::uint64_t generation_ = 0;
  bool started_ = false;
  std::optional<InputState> state_;
  QString text_;
  bool stopped_ = false;
  bool signalLost_ = false;
  // A network input's senders as pane 0 shows them, and when they were read.
  QString sourcesNote_;
  std::chrono::steady_clock::time_point sourcesAt_{};
  bool showOpen_ = false;
  StatusTone tone_ = StatusTone::Fine;
};

}  // namespace kelvaro::ui
