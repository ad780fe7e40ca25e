#include "engine/frame_handler.h"

#include "common/latency_trace.h"

namespace kelvaro {

void FrameHandler::OnDmxFrame(const DmxLevels& levels) {
  common::trace::Mark(common::trace::Point::Handler);
  if (!receivingEnabled) {
    status_.ShowReception(ReceptionStatus::Stopped);
    return;
  }
  statusBlink = !statusBlink;
  status_.ShowReception(statusBlink ? ReceptionStatus::Receiving : ReceptionStatus::ReceivingSteady);
  frameLevels = levels;
  RunTrigger(table_, levels, bars_, desktop_, listener_);
}

}  // namespace kelvaro
