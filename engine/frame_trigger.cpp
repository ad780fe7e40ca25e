#include "engine/frame_trigger.h"

#include <algorithm>
#include <vector>

#include "common/latency_trace.h"

namespace kelvaro {

FocusOutcome FocusTarget(desktop::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className, desktop::WindowId* window) {
  if (window) *window = desktop::NoWindow;
  if (title.empty() && className.empty()) return FocusOutcome::NoTarget;
  const desktop::WindowId found = desktop.FindTopLevel(className, title);
  if (found == desktop::NoWindow) return FocusOutcome::NotFound;
  if (window) *window = found;
  common::trace::Mark(common::trace::Point::WindowFound);
  desktop.Raise(found);
  if (!desktop.Focus(found)) return FocusOutcome::NoFocus;
  common::trace::Mark(common::trace::Point::FocusConfirmed);
  return FocusOutcome::Found;
}

PlayResult PlayKeys(desktop::Desktop& desktop, const Mapping& mapping, desktop::WindowId target) {
  PlayResult result;
  std::vector<std::uint8_t> pressed;  // by this sequence, not released since
  const int count = EventCount(mapping);
  for (int j = 0; j < count; ++j) {
    if (target != desktop::NoWindow && !desktop.FocusInside(target)) {
      // Someone else has the focus now: nothing more goes there.
      for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) desktop.SendKey(*key, true);
      result.cutShort = true;
      return result;
    }
    const auto key = static_cast<std::uint8_t>(mapping.keyCode[j] & 0xFF);
    const bool up = mapping.keyUp[j] != 0;
    desktop.SendKey(key, up);
    const auto it = std::find(pressed.begin(), pressed.end(), key);
    if (up && it != pressed.end()) pressed.erase(it);
    if (!up && it == pressed.end()) pressed.push_back(key);
    ++result.played;
    desktop.Pause(std::chrono::milliseconds(10));
  }
  return result;
}

FireResult Fire(desktop::Desktop& desktop, const Mapping& mapping) {
  desktop::WindowId window = desktop::NoWindow;
  switch (FocusTarget(desktop, mapping.appName, mapping.appClass, &window)) {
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
  const PlayResult played = PlayKeys(desktop, mapping, window);
  return {played.cutShort ? FireOutcome::CutShort : FireOutcome::Typed, played.played};
}

void RunTrigger(MappingTable& table, const DmxLevels& levels, LevelBars* bars, desktop::Desktop& desktop,
                FireListener* listener) {
  for (int i = 0; i < table.GetCount(); ++i) {
    Mapping& r = table.GetAt(i);
    // The table only holds channels 0..511; the mask keeps a stray one inside the frame.
    const std::uint8_t level = levels[static_cast<unsigned>(r.dmxChannel) % DmxSlots];
    if (bars) bars->SetLevel(i, level);
    if (level >= FireThreshold) {
      if (r.armed == 1) {
        r.armed = 0;
        table.MarkLine(i, true);
        const FireResult result = Fire(desktop, r);
        if (listener) listener->Fired(i, r, level, result);
      }
    } else if (r.armed == 0) {
      r.armed = 1;
      table.MarkLine(i, false);
    }
  }
}

}  // namespace kelvaro
