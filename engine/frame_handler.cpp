#include "engine/frame_handler.h"

#include "common/latency_trace.h"

namespace kelvaro {

void FrameHandler::OnDmxFrame(const DmxLevels& levels) {
  common::trace::Mark(common::trace::Point::Handler);
  if (!receivingEnabled) {
    status_.ShowReception(ReceptionStatus::Stopped);
    return;
  }
  frameLevels = levels;
  // Keys first: the status text is painted with the next pass of the event
  // loop whenever it is set, so setting it later shows nothing different.
  RunTrigger(table_, levels, bars_, desktop_, listener_);
  statusBlink = !statusBlink;
  status_.ShowReception(statusBlink ? ReceptionStatus::Receiving : ReceptionStatus::ReceivingSteady);
  common::trace::Forget();
}

}  // namespace kelvaro
