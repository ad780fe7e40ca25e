// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/frame_trigger.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/latency_trace.h"

namespace kelvaro {

FocusOutcome FocusTarget(desktop::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className, desktop::WindowId* window,
                         const desktop::KeyEvent* first, bool* firstSent, desktop::KeySent* firstResult) {
  if (window) *window = desktop::NoWindow;
  if (firstSent) *firstSent = false;
  if (title.empty() && className.empty()) return FocusOutcome::NoTarget;
  desktop.TakeNoAnswer();  // from this lookup on
  const desktop::TargetFocus found = desktop.FocusTopLevel(className, title, first);
  const bool noAnswer = desktop.TakeNoAnswer();
  if (found.own) return FocusOutcome::OwnWindow;
  if (found.window == desktop::NoWindow) return noAnswer ? FocusOutcome::NoAnswer : FocusOutcome::NotFound;
  if (window) *window = found.window;
  if (firstSent) *firstSent = found.firstSent;
  if (firstResult) *firstResult = found.first;
  if (!found.focused) return noAnswer ? FocusOutcome::NoAnswer : FocusOutcome::NoFocus;
  common::trace::Mark(common::trace::Point::FocusConfirmed);
  return FocusOutcome::Found;
}

namespace {

desktop::KeyEvent EventAt(const Mapping& mapping, int j) {
  const KeyEvent& key = mapping.keys[static_cast<std::size_t>(j)];
  return {static_cast<std::uint8_t>(key.code & 0xFF), key.up};
}

// Event j is a press and event j + 1 its own release.
bool TapAt(const Mapping& mapping, int j) {
  if (j + 1 >= EventCount(mapping)) return false;
  const desktop::KeyEvent press = EventAt(mapping, j), release = EventAt(mapping, j + 1);
  return !press.keyUp && release.keyUp && press.virtualKey == release.virtualKey;
}

// A sequence's own note of its keys: what it pressed and the desktop took or
// did not answer for (released when it stops early), what the desktop
// refused (their releases are not counted as delivered).
struct Pressed {
  using Clock = std::chrono::steady_clock;
  std::vector<std::uint8_t> taken, refused;
  // When each held key went down, and how many events had been played then
  // (each is followed by a 10 ms pause: the hold the sequence means).
  struct Down {
    std::uint8_t key;
    Clock::time_point at;
    int played;
  };
  std::vector<Down> downs;
  void NoteDown(std::uint8_t key, int played) {
    Forget(key);
    downs.push_back({key, Clock::now(), played});
  }
  void Forget(std::uint8_t key) {
    downs.erase(std::remove_if(downs.begin(), downs.end(), [&](const Down& d) { return d.key == key; }), downs.end());
  }
  // The key's release was taken now: a hold past its meant length is noted.
  void NoteUp(PlayResult& result, std::uint8_t key) {
    for (const Down& d : downs) {
      if (d.key != key) continue;
      const auto meant = std::chrono::milliseconds(10 * (result.played - d.played));
      const auto over = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - d.at) - meant;
      if (over >= kLateCue && (!result.releaseLate || over > *result.releaseLate)) result.releaseLate = over;
    }
    Forget(key);
  }
  static void Drop(std::vector<std::uint8_t>& keys, std::uint8_t key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) keys.erase(it);
  }
  static void Add(std::vector<std::uint8_t>& keys, std::uint8_t key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  // Counts one event (or tap) and what became of it into `result`.
  void Count(PlayResult& result, const desktop::KeyEvent& event, desktop::KeySent sent) {
    const int events = event.tap ? 2 : 1;
    result.played += events;
    if (event.keyUp) {
      const bool wasRefused = std::find(refused.begin(), refused.end(), event.virtualKey) != refused.end();
      Drop(taken, event.virtualKey);
      Drop(refused, event.virtualKey);
      if (sent == desktop::KeySent::Delivered && !wasRefused) {
        ++result.delivered;
        NoteUp(result, event.virtualKey);
      }
      return;
    }
    switch (sent) {
      case desktop::KeySent::Delivered:
        result.delivered += events;
        if (!event.tap) {
          Add(taken, event.virtualKey);
          NoteDown(event.virtualKey, result.played);
        }
        break;
      case desktop::KeySent::NotDelivered:
        ++result.undelivered;
        if (!event.tap) Add(refused, event.virtualKey);
        break;
      case desktop::KeySent::FocusLeft:
        result.stop = PlayStop::FocusLeft;
        break;
      case desktop::KeySent::NoAnswer:
        // It may still be pressed when the desktop comes back: its release goes after it.
        if (!event.tap) Add(taken, event.virtualKey);
        result.stop = PlayStop::NoAnswer;
        break;
    }
  }
};

}  // namespace

desktop::KeyEvent FirstEvent(const Mapping& mapping) {
  if (EventCount(mapping) == 0) return {};
  desktop::KeyEvent first = EventAt(mapping, 0);
  first.tap = TapAt(mapping, 0);
  return first;
}

PlayResult PlayKeys(desktop::Desktop& desktop, const Mapping& mapping, desktop::WindowId target, bool firstSent,
                    desktop::KeySent first) {
  PlayResult result;
  Pressed pressed;
  const int count = EventCount(mapping);
  int j = 0;
  if (firstSent && count > 0) {
    const desktop::KeyEvent event = FirstEvent(mapping);
    pressed.Count(result, event, first);
    j += event.tap ? 2 : 1;
    if (result.stop == PlayStop::Played) desktop.Pause(std::chrono::milliseconds(10 * (event.tap ? 2 : 1)));
  }
  for (; j < count && result.stop == PlayStop::Played; ++j) {
    if (target != desktop::NoWindow) {
      const desktop::FocusCheck focus = desktop.CheckFocus(target);
      if (focus != desktop::FocusCheck::Inside) {
        // Someone else has the focus now, or the desktop cannot say: nothing more goes.
        result.stop = focus == desktop::FocusCheck::Left ? PlayStop::FocusLeft : PlayStop::NoAnswer;
        break;
      }
    }
    desktop::KeyEvent event = EventAt(mapping, j);
    event.tap = TapAt(mapping, j);
    const desktop::KeySent sent = event.tap ? desktop.SendTap(event.virtualKey)
                                            : desktop.SendKey(event.virtualKey, event.keyUp);
    pressed.Count(result, event, sent);
    if (result.stop != PlayStop::Played) break;
    if (event.tap) ++j;
    desktop.Pause(std::chrono::milliseconds(10 * (event.tap ? 2 : 1)));
  }
  if (result.stop != PlayStop::Played) {
    // What this sequence holds goes up, last pressed first.
    for (auto key = pressed.taken.rbegin(); key != pressed.taken.rend(); ++key) {
      if (desktop.SendKey(*key, true) == desktop::KeySent::Delivered) pressed.NoteUp(result, *key);
    }
  }
  return result;
}

FireResult Fire(desktop::Desktop& desktop, const Mapping& mapping) {
  const auto start = std::chrono::steady_clock::now();
  desktop::WindowId window = desktop::NoWindow;
  // The first key may go with the focus (one request where the desktop can).
  const desktop::KeyEvent first = FirstEvent(mapping);
  bool firstSent = false;
  desktop::KeySent firstResult = desktop::KeySent::Delivered;
  switch (FocusTarget(desktop, mapping.appName, mapping.appClass, &window,
                      EventCount(mapping) > 0 ? &first : nullptr, &firstSent, &firstResult)) {
    case FocusOutcome::NotFound:
      return {FireOutcome::NotFound, 0, {}, {}};
    case FocusOutcome::NoFocus:
      return {FireOutcome::NoFocus, 0, {}, {}};
    case FocusOutcome::OwnWindow:
      return {FireOutcome::OwnWindow, 0, {}, {}};
    case FocusOutcome::NoAnswer:
      return {FireOutcome::NoAnswer, 0, {}, {}};
    case FocusOutcome::NoTarget:
      // Whatever has the focus gets the keys, but never Kelvaro's own window.
      if (desktop.OwnWindowFocused()) return {FireOutcome::OwnWindow, 0, {}, {}};
      break;
    case FocusOutcome::Found:
      break;
  }
  const PlayResult played = PlayKeys(desktop, mapping, window, firstSent, firstResult);
  FireResult result{FireOutcome::Typed, played.delivered, {}, played.releaseLate};
  if (played.stop == PlayStop::NoAnswer) {
    result.outcome = FireOutcome::NoAnswer;
  } else if (played.undelivered > 0) {
    result.outcome = FireOutcome::NotDelivered;
  } else if (played.stop == PlayStop::FocusLeft) {
    result.outcome = FireOutcome::CutShort;
  }
  const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) -
                      std::chrono::milliseconds(10 * played.played);
  if (behind >= kLateCue) result.late = behind;
  return result;
}

namespace {

using TimePoint = TriggerClock::time_point;

void FireAt(MappingTable& table, int i, Mapping& r, std::uint8_t level, desktop::Desktop& desktop,
            FireListener* listener) {
  r.state = TriggerState::Fired;
  r.settleDue = {};
  // The keys before the line's mark and the bars: nothing is painted before
  // the frame's handler returns, so the order shows nowhere but in the time
  // to the first key.
  const FireResult result = Fire(desktop, r);
  table.MarkLine(i, true);
  if (listener) listener->Fired(i, r, level, result);
}

void Earliest(TimePoint& next, TimePoint due) {
  if (due != TimePoint{} && (next == TimePoint{} || due < next)) next = due;
}

}  // namespace

TimePoint RunTrigger(MappingTable& table, const DmxLevels& levels, LevelBars* bars, desktop::Desktop& desktop,
                     FireListener* listener, std::optional<TimePoint> arrival) {
  const auto arrivedAt = [&arrival] {
    if (!arrival) arrival = TriggerClock::now();
    return *arrival;
  };
  TimePoint next{};
  for (int i = 0; i < table.size(); ++i) {
    Mapping& r = table.at(i);
    // The table only holds channels 0..511; the mask keeps a stray one inside the frame.
    const std::uint8_t level = levels[static_cast<unsigned>(r.dmxChannel) % DmxSlots];
    const bool inside = level >= r.levelFrom && level <= r.levelTo;
    if (r.settleDue != TimePoint{}) {
      // The level has been inside since the settle time began, up to this frame.
      if (arrivedAt() >= r.settleDue) {
        FireAt(table, i, r, r.settleLevel, desktop, listener);
      } else if (inside) {
        r.settleLevel = level;
      } else {
        r.settleDue = {};  // left too soon
      }
    }
    if (inside) {
      if (r.state == TriggerState::Armed && r.settleDue == TimePoint{}) {
        if (r.settleMs <= 0) {
          FireAt(table, i, r, level, desktop, listener);
        } else {
          r.settleDue = arrivedAt() + std::chrono::milliseconds(r.settleMs);
          r.settleLevel = level;
        }
      }
    } else if (r.state == TriggerState::Fired) {
      r.state = TriggerState::Armed;
      table.MarkLine(i, false);
    } else if (r.state == TriggerState::Unseen) {
      r.state = TriggerState::Armed;
    }
    Earliest(next, r.settleDue);
  }
  if (bars) {
    for (int i = 0; i < table.size(); ++i) {
      bars->SetLevel(i, levels[static_cast<unsigned>(table.at(i).dmxChannel) % DmxSlots]);
    }
  }
  return next;
}

TimePoint RunSettled(MappingTable& table, TimePoint now, desktop::Desktop& desktop, FireListener* listener) {
  TimePoint next{};
  for (int i = 0; i < table.size(); ++i) {
    Mapping& r = table.at(i);
    if (r.settleDue != TimePoint{} && now >= r.settleDue) FireAt(table, i, r, r.settleLevel, desktop, listener);
    Earliest(next, r.settleDue);
  }
  return next;
}

void CancelSettling(MappingTable& table) {
  for (int i = 0; i < table.size(); ++i) table.at(i).settleDue = {};
}

void ForgetLevels(MappingTable& table) {
  for (int i = 0; i < table.size(); ++i) {
    Mapping& r = table.at(i);
    r.settleDue = {};
    if (r.levelFrom == 0 && r.state == TriggerState::Armed) r.state = TriggerState::Unseen;
  }
}

}  // namespace kelvaro
