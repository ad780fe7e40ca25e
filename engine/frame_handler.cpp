#include "engine/frame_handler.h"

#include "engine/status_texts.h"

namespace kelvaro {

void FrameHandler::OnDmxFrame(const DmxLevels& levels) {
  if (!receivingEnabled) {
    status_.SetStatusText(status::ReceivingStopped);
    return;
  }
  statusBlink = !statusBlink;
  status_.SetStatusText(statusBlink ? status::ReceivingDots : status::Receiving);
  frameLevels = levels;
  RunTrigger(table_, levels, bars_, desktop_);
}

}  // namespace kelvaro
