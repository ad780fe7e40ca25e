// SPDX-License-Identifier: GPL-3.0-or-later
// The per-frame trigger: level bars, the armed state, line marks and firing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dmx/dmx_levels.h"
#include "engine/mapping.h"
#include "engine/mapping_table.h"
#include "desktop/desktop.h"

namespace kelvaro {

// The 24 level bars of the main window, seen from the engine.
class LevelBars {
 public:
  virtual ~LevelBars() = default;
  virtual void SetLevel(int bar, std::uint8_t level) = 0;
};

// What the frame handler says about reception; the window words it.
enum class ReceptionStatus {
  Receiving,       // a frame was handled; shown alternately with ReceivingSteady
  ReceivingSteady,
  Stopped,         // a frame came while reception is stopped
};

// Status pane 0 of the main window.
class StatusPane {
 public:
  virtual ~StatusPane() = default;
  virtual void ShowReception(ReceptionStatus status) = 0;
};

enum class FocusOutcome {
  NoTarget,   // title and class both empty: nothing looked up, the focus left alone
  Found,      // found, brought forward, and the focus confirmed inside it
  NotFound,   // no such window
  NoFocus,    // found, but the focus did not arrive within the wait
  OwnWindow,  // the window found is Kelvaro's own: left alone
  NoAnswer,   // the desktop did not answer the lookup or the activation
};

// Both empty: no target, nothing looked up. Otherwise the window is looked up
// by the non-empty ones, raised and focused. `window` (may be null) gets the
// window found. Given `first`, the desktop may send that key event (or tap)
// into the window as soon as the focus is confirmed (where it can do both in
// one request); `firstSent` (may be null) says whether it did, and what
// became of it.
FocusOutcome FocusTarget(desktop::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className, desktop::WindowId* window = nullptr,
                         const desktop::KeyEvent* first = nullptr, bool* firstSent = nullptr,
                         desktop::KeySent* firstResult = nullptr);

// Why a sequence stopped before its end.
enum class PlayStop { Played, FocusLeft, NoAnswer };

struct PlayResult {
  int played = 0;       // key events sent (a tap counts its press and release)
  int delivered = 0;    // of those, the ones the desktop took (a release counts when its press did)
  int undelivered = 0;  // presses the desktop refused or lost
  PlayStop stop = PlayStop::Played;
  // How much longer than the sequence's own pauses a held key stayed down
  // before the desktop took its release (the longest of them), when that is
  // kLateCue or more: long enough for the target to start repeating it.
  std::optional<std::chrono::milliseconds> releaseLate;
};

// Plays the mapping's key events (at most MaxKeys): low 8 bits of each code, 10 ms after each.
// A press followed at once by its own release goes whole, as one tap, with
// 20 ms after it. With a target window, the focus is checked before every
// event (once before a tap); when it has left, or the desktop does not
// answer, the sequence stops and every key it pressed and has not released
// is released. firstSent: the first event (or tap) went already, with
// `first` its fate (FocusTarget sent it); the rest follow it.
PlayResult PlayKeys(desktop::Desktop& desktop, const Mapping& mapping,
                    desktop::WindowId target = desktop::NoWindow, bool firstSent = false,
                    desktop::KeySent first = desktop::KeySent::Delivered);

// The first event of the mapping, flagged as a tap when its release follows at once.
desktop::KeyEvent FirstEvent(const Mapping& mapping);

// The outcome of a firing, most telling first: NoAnswer (the desktop did not
// answer: a stopped Shell or compositor, a disabled extension; what was not
// sent by then is not typed later either), NotDelivered (the desktop refused
// or lost some of the presses, for example a key its layout lacks), CutShort
// (the keyboard focus really left the window), Typed. OwnWindow: the window
// named is Kelvaro's own, or, with no window named, the focus is in it:
// nothing typed.
enum class FireOutcome { Typed, NotFound, NoFocus, CutShort, NotDelivered, OwnWindow, NoAnswer };

struct FireResult {
  FireOutcome outcome = FireOutcome::Typed;
  int keys = 0;  // key events delivered
  // How much later than its own pauses account for the cue's keys went out
  // (a slow or stopped desktop), when that is kLateCue or more.
  std::optional<std::chrono::milliseconds> late;
  // A release that came late (PlayResult::releaseLate).
  std::optional<std::chrono::milliseconds> releaseLate;
};

// A cue this much behind its own pace is logged with its delay.
inline constexpr std::chrono::milliseconds kLateCue{250};

// One firing: the target rule, then the keys when the focus is confirmed (or
// when the mapping names no target and the focus is not in Kelvaro's own
// window: then the outcome is NoFocus and nothing is typed).
FireResult Fire(desktop::Desktop& desktop, const Mapping& mapping);

// Told of every firing, right after its keys were played.
class FireListener {
 public:
  virtual ~FireListener() = default;
  virtual void Fired(int position, const Mapping& mapping, std::uint8_t level, const FireResult& result) = 0;
};

using TriggerClock = std::chrono::steady_clock;

// Runs each mapping's trigger on one frame, in table order. bars and
// listener may be null. A mapping fires when the level enters its range from
// outside (after its settle time, when it has one) and arms again when the
// level leaves the range. `arrival` is when the frame arrived; without it the
// clock is read when a settle time needs it. Returns the earliest time a
// settle time ends (the clock's epoch: none runs); RunSettled must be called
// then even when no frame comes.
TriggerClock::time_point RunTrigger(MappingTable& table, const DmxLevels& levels, LevelBars* bars,
                                    desktop::Desktop& desktop, FireListener* listener = nullptr,
                                    std::optional<TriggerClock::time_point> arrival = std::nullopt);

// Fires each mapping whose settle time has ended by `now` (the level has not
// left its range since, or a frame would have said so). Returns the next end,
// as RunTrigger does.
TriggerClock::time_point RunSettled(MappingTable& table, TriggerClock::time_point now, desktop::Desktop& desktop,
                                    FireListener* listener = nullptr);

// Ends every settle time under way without firing (reception stopped or lost).
void CancelSettling(MappingTable& table);

// The source stopped answering: what it sends when it is back is not a move
// of the fader, so a range that holds 0 must see a level outside it again
// before it can fire. Settle times under way end without firing.
void ForgetLevels(MappingTable& table);

}  // namespace kelvaro
