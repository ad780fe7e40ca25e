#include "engine/frame_handler.h"

#include "engine/status_texts.h"

namespace kelvaro {

void FrameHandler::OnDmxFrame(const DmxLevels& levels) {
  if (!receivingEnabled) {
    status_.SetStatusText(texts_.stopped);
    return;
  }
  statusBlink = !statusBlink;
  status_.SetStatusText(statusBlink ? texts_.receivingDots : texts_.receiving);
  frameLevels = levels;
  RunTrigger(table_, levels, bars_, desktop_);
}

}  // namespace kelvaro
