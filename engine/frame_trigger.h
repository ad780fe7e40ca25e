// The per-frame trigger: level bars, the armed state, line marks and firing.
#pragma once

#include <cstdint>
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
  NoTarget,  // title and class both empty: nothing looked up, the focus left alone
  Found,     // found, brought forward, and the focus confirmed inside it
  NotFound,  // no such window
  NoFocus,   // found, but the focus did not arrive within the wait
};

// Both empty: no target, nothing looked up. Otherwise the window is looked up
// by the non-empty ones, raised and focused. `window` (may be null) gets the
// window found.
FocusOutcome FocusTarget(desktop::Desktop& desktop, const std::u16string& title,
                         const std::u16string& className, desktop::WindowId* window = nullptr);

struct PlayResult {
  int played = 0;         // key events sent
  bool cutShort = false;  // the focus left the target: the rest was not sent
};

// Plays the first keyCount events: low 8 bits of each code, 10 ms after each.
// With a target window, the focus is checked before every event; when it has
// left, the sequence stops and every key it pressed and has not released is
// released.
PlayResult PlayKeys(desktop::Desktop& desktop, const Mapping& mapping,
                    desktop::WindowId target = desktop::NoWindow);

enum class FireOutcome { Typed, NotFound, NoFocus, CutShort };

struct FireResult {
  FireOutcome outcome = FireOutcome::Typed;
  int keys = 0;  // key events played
};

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

// Runs each mapping's trigger on one frame, in table order. bars and
// listener may be null.
void RunTrigger(MappingTable& table, const DmxLevels& levels, LevelBars* bars, desktop::Desktop& desktop,
                FireListener* listener = nullptr);

}  // namespace kelvaro
