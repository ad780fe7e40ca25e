#include "engine/frame_trigger.h"

namespace kelvaro {

FocusOutcome FocusTarget(platform::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className) {
  if (title.empty() && className.empty()) return FocusOutcome::NoTarget;
  const platform::WindowId window = desktop.FindTopLevel(className, title);
  if (window == platform::NoWindow) return FocusOutcome::NotFound;
  desktop.Raise(window);
  desktop.Focus(window);
  return FocusOutcome::Found;
}

void PlayKeys(platform::Desktop& desktop, const Mapping& record) {
  const int count = EventCount(record);
  for (int j = 0; j < count; ++j) {
    desktop.SendKey(static_cast<std::uint8_t>(record.keyCode[j] & 0xFF), record.keyUp[j] != 0);
    desktop.Pause(std::chrono::milliseconds(10));
  }
}

void RunTrigger(MappingTable& table, const DmxLevels& levels, LevelBars* bars,
                platform::Desktop& desktop) {
  for (int i = 0; i < table.GetCount(); ++i) {
    Mapping& r = table.GetAt(i);
    // The table only holds channels 0..511; the mask keeps a stray one inside the frame.
    const std::uint8_t level = levels[static_cast<unsigned>(r.dmxChannel) % DmxSlots];
    if (bars) bars->SetLevel(i, level);
    if (level >= FireThreshold) {
      if (r.armed == 1) {
        r.armed = 0;
        table.MarkLine(i, true);
        if (FocusTarget(desktop, r.appName, r.appClass) != FocusOutcome::NotFound) PlayKeys(desktop, r);
      }
    } else if (r.armed == 0) {
      r.armed = 1;
      table.MarkLine(i, false);
    }
  }
}

}  // namespace kelvaro
