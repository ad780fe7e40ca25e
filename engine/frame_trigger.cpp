#include "engine/frame_trigger.h"

#include <algorithm>
#include <vector>

#include "common/latency_trace.h"

namespace kelvaro {

FocusOutcome FocusTarget(desktop::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className, desktop::WindowId* window,
                         const desktop::KeyEvent* first, bool* firstSent) {
  if (window) *window = desktop::NoWindow;
  if (firstSent) *firstSent = false;
  if (title.empty() && className.empty()) return FocusOutcome::NoTarget;
  const desktop::TargetFocus found = desktop.FocusTopLevel(className, title, first);
  if (found.window == desktop::NoWindow) return FocusOutcome::NotFound;
  if (window) *window = found.window;
  if (firstSent) *firstSent = found.firstSent;
  if (!found.focused) return FocusOutcome::NoFocus;
  common::trace::Mark(common::trace::Point::FocusConfirmed);
  return FocusOutcome::Found;
}

namespace {

desktop::KeyEvent EventAt(const Mapping& mapping, int j) {
  return {static_cast<std::uint8_t>(mapping.keyCode[j] & 0xFF), mapping.keyUp[j] != 0};
}

}  // namespace

PlayResult PlayKeys(desktop::Desktop& desktop, const Mapping& mapping, desktop::WindowId target, bool firstSent) {
  PlayResult result;
  std::vector<std::uint8_t> pressed;  // by this sequence, not released since
  const int count = EventCount(mapping);
  int j = 0;
  if (firstSent && count > 0) {
    // Sent with the focus: its undelivered count is this sequence's.
    const desktop::KeyEvent first = EventAt(mapping, 0);
    if (!first.keyUp) pressed.push_back(first.virtualKey);
    ++result.played;
    ++j;
    desktop.Pause(std::chrono::milliseconds(10));
  } else {
    desktop.TakeUndelivered();  // counts from this sequence on
  }
  for (; j < count; ++j) {
    if (target != desktop::NoWindow && !desktop.FocusInside(target)) {
      // Someone else has the focus now: nothing more goes there.
      for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) desktop.SendKey(*key, true);
      result.cutShort = true;
      result.undelivered = desktop.TakeUndelivered();
      return result;
    }
    const auto [key, up] = EventAt(mapping, j);
    desktop.SendKey(key, up);
    const auto it = std::find(pressed.begin(), pressed.end(), key);
    if (up && it != pressed.end()) pressed.erase(it);
    if (!up && it == pressed.end()) pressed.push_back(key);
    ++result.played;
    desktop.Pause(std::chrono::milliseconds(10));
  }
  result.undelivered = desktop.TakeUndelivered();
  return result;
}

FireResult Fire(desktop::Desktop& desktop, const Mapping& mapping) {
  desktop::WindowId window = desktop::NoWindow;
  // The first key may go with the focus (one request where the desktop can).
  const desktop::KeyEvent first = EventCount(mapping) > 0 ? EventAt(mapping, 0) : desktop::KeyEvent{};
  bool firstSent = false;
  desktop.TakeUndelivered();  // counts from this firing on
  switch (FocusTarget(desktop, mapping.appName, mapping.appClass, &window,
                      EventCount(mapping) > 0 ? &first : nullptr, &firstSent)) {
    case FocusOutcome::NotFound:
      return {FireOutcome::NotFound, 0};
    case FocusOutcome::NoFocus:
      return {FireOutcome::NoFocus, 0};
    case FocusOutcome::NoTarget:
      // Whatever has the focus gets the keys, but never Kelvaro's own window.
      if (desktop.OwnWindowFocused()) return {FireOutcome::NoFocus, 0};
      break;
    case FocusOutcome::Found:
      break;
  }
  const PlayResult played = PlayKeys(desktop, mapping, window, firstSent);
  const int delivered = played.played - played.undelivered;
  if (played.undelivered > 0) return {FireOutcome::NotDelivered, delivered};
  return {played.cutShort ? FireOutcome::CutShort : FireOutcome::Typed, delivered};
}

namespace {

using TimePoint = TriggerClock::time_point;

void FireAt(MappingTable& table, int i, Mapping& r, std::uint8_t level, desktop::Desktop& desktop,
            FireListener* listener) {
  r.armed = Fired;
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
  for (int i = 0; i < table.GetCount(); ++i) {
    Mapping& r = table.GetAt(i);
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
      if (r.armed == Armed && r.settleDue == TimePoint{}) {
        if (r.settleMs <= 0) {
          FireAt(table, i, r, level, desktop, listener);
        } else {
          r.settleDue = arrivedAt() + std::chrono::milliseconds(r.settleMs);
          r.settleLevel = level;
        }
      }
    } else if (r.armed == Fired) {
      r.armed = Armed;
      table.MarkLine(i, false);
    } else if (r.armed == Unseen) {
      r.armed = Armed;
    }
    Earliest(next, r.settleDue);
  }
  if (bars) {
    for (int i = 0; i < table.GetCount(); ++i) {
      bars->SetLevel(i, levels[static_cast<unsigned>(table.GetAt(i).dmxChannel) % DmxSlots]);
    }
  }
  return next;
}

TimePoint RunSettled(MappingTable& table, TimePoint now, desktop::Desktop& desktop, FireListener* listener) {
  TimePoint next{};
  for (int i = 0; i < table.GetCount(); ++i) {
    Mapping& r = table.GetAt(i);
    if (r.settleDue != TimePoint{} && now >= r.settleDue) FireAt(table, i, r, r.settleLevel, desktop, listener);
    Earliest(next, r.settleDue);
  }
  return next;
}

void CancelSettling(MappingTable& table) {
  for (int i = 0; i < table.GetCount(); ++i) table.GetAt(i).settleDue = {};
}

void ForgetLevels(MappingTable& table) {
  for (int i = 0; i < table.GetCount(); ++i) {
    Mapping& r = table.GetAt(i);
    r.settleDue = {};
    if (r.levelFrom == 0 && r.armed == Armed) r.armed = Unseen;
  }
}

}  // namespace kelvaro
