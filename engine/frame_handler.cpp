// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/frame_handler.h"

#include "common/latency_trace.h"

namespace kelvaro {

void FrameHandler::OnDmxFrame(const DmxLevels& levels, std::optional<TriggerClock::time_point> arrival) {
  common::trace::Mark(common::trace::Point::Handler);
  if (!receivingEnabled) {
    status_.ShowReception(ReceptionStatus::Stopped);
    if (nextSettle_ != TriggerClock::time_point{}) {
      CancelSettling(table_);
      nextSettle_ = {};
    }
    return;
  }
  frameLevels = levels;
  // Keys first: the status text is painted with the next pass of the event
  // loop whenever it is set, so setting it later shows nothing different.
  nextSettle_ = RunTrigger(table_, levels, bars_, desktop_, listener_, arrival);
  statusBlink = !statusBlink;
  status_.ShowReception(statusBlink ? ReceptionStatus::Receiving : ReceptionStatus::ReceivingSteady);
  common::trace::Forget();
}

void FrameHandler::OnSettleTime(TriggerClock::time_point now) {
  if (nextSettle_ == TriggerClock::time_point{}) return;
  if (!receivingEnabled) {
    CancelSettling(table_);
    nextSettle_ = {};
    return;
  }
  nextSettle_ = RunSettled(table_, now, desktop_, listener_);
}

void FrameHandler::OnSourceLost() {
  ForgetLevels(table_);
  nextSettle_ = {};
}

}  // namespace kelvaro
