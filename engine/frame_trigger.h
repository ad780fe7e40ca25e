// The per-frame trigger: level bars, the armed state, line marks and firing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dmx/dmx_levels.h"
#include "engine/mapping.h"
#include "engine/mapping_table.h"
#include "platform/desktop.h"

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

enum class FocusOutcome { NoTarget, Found, NotFound };

// Both empty: no target, nothing looked up. Otherwise the window is looked up
// by the non-empty ones, raised and focused.
FocusOutcome FocusTarget(platform::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className);

// Plays the first keyCount events: low 8 bits of each code, 10 ms after each.
void PlayKeys(platform::Desktop& desktop, const Mapping& record);

// Runs each mapping's trigger on one frame, in table order. bars may be null.
void RunTrigger(MappingTable& table, const DmxLevels& levels, LevelBars* bars,
                platform::Desktop& desktop);

}  // namespace kelvaro
