// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cue_driver.h"

#include <QString>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unistd.h>

#include "common/log.h"
#include "engine/trigger_log_file.h"
#include "ui/ids.h"
#include "ui/input_session.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

// The trigger log, in memory and (written by its own thread) on disk when
// there is a place for it.
std::unique_ptr<TriggerLog> MakeTriggerLog() {
  std::unique_ptr<TriggerLogFile> file;
  if (const std::filesystem::path path = DefaultTriggerLogPath(); !path.empty()) {
    file = std::make_unique<TriggerLogFile>(path, [](const std::filesystem::path& where, std::error_code error) {
      // Once, on the writer's thread; firing is not disturbed.
      common::Log("%s", status::TriggerFileFailure(where, error).toLocal8Bit().constData());
    });
  }
  return std::make_unique<TriggerLog>(std::move(file));
}

}  // namespace

CueDriver::CueDriver(MappingTable& table, desktop::Desktop& desktop, InputSession& session, LevelBars& bars)
    : session_(session),
      handler_(table, desktop, session, &bars),
      recorder_(MakeTriggerLog(), [this] { return session_.TotalFrames(); }) {
  handler_.SetFireListener(this);
  recorder_.SetRecordListener([this](const TriggerRecord& record) { Recorded(record); });
  // Running copies share the trigger log file: each line says which one wrote it.
  recorder_.SetInstance(static_cast<long>(getpid()), {});
  recorder_.SetSignalLossTime(SignalLossTime(session_.current().kind));
  signalTimer_ = new QTimer(this);
  signalTimer_->setObjectName(QString::number(ids::SignalWatchTimer));
  connect(signalTimer_, &QTimer::timeout, this, &CueDriver::OnSignalWatch);
  settleTimer_ = new QTimer(this);
  settleTimer_->setObjectName(QString::number(ids::SettleTimer));
  settleTimer_->setSingleShot(true);
  settleTimer_->setTimerType(Qt::PreciseTimer);
  connect(settleTimer_, &QTimer::timeout, this, &CueDriver::OnSettleTimer);

  session_.SetFrameHandler(
      [this](const DmxLevels& levels, std::chrono::steady_clock::time_point readAt) { HandleInputFrame(levels, readAt); });
  connect(&session_, &InputSession::sourceLost, this, [this] {
    // What comes after the source is back is no move of a fader.
    handler_.OnSourceLost();
    ScheduleSettle();
  });
}

CueDriver::~CueDriver() = default;

void CueDriver::HandleInputFrame(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt) {
  recorder_.FrameRead(readAt);
  frameArrival_ = readAt;
  OnDmxFrame(levels);
  frameArrival_.reset();
  recorder_.FrameHandled();
}

void CueDriver::OnDmxFrame(const DmxLevels& levels) {
  handler_.OnDmxFrame(levels, frameArrival_);
  if (handler_.NextSettle() != settleAimedAt_) ScheduleSettle();
}

void CueDriver::OnSettleTimer() {
  settleAimedAt_ = {};
  handler_.OnSettleTime(std::chrono::steady_clock::now());
  ScheduleSettle();
}

void CueDriver::ScheduleSettle() {
  const auto due = handler_.NextSettle();
  settleAimedAt_ = due;
  if (due == std::chrono::steady_clock::time_point{}) {
    settleTimer_->stop();
    return;
  }
  // Rounded up: a timer that ends a little early would find nothing due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
  settleTimer_->start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

void CueDriver::OnSignalWatch() { recorder_.Tick(std::chrono::steady_clock::now()); }

void CueDriver::StartSignalWatch() { signalTimer_->start(250); }

void CueDriver::InputReplaced() {
  // The first level from the new source is no move of a fader.
  handler_.OnSourceLost();
  ScheduleSettle();
  recorder_.SetSignalLossTime(SignalLossTime(session_.current().kind));
}

void CueDriver::SetProject(const std::u16string& path) { recorder_.SetInstance(static_cast<long>(getpid()), path); }

void CueDriver::Fired(int position, const Mapping& mapping, std::uint8_t level, const FireResult& result) {
  emit fired(position, result.outcome);
  recorder_.Fired(position, mapping, level, result);
}

void CueDriver::Recorded(const TriggerRecord& record) {
  emit recorded(record);
  if (record.event != TriggerEvent::Fire) session_.SetSignalLost(record.event == TriggerEvent::SignalLost);
  const QString problem = status::FireProblem(record);
  if (!problem.isEmpty()) common::Log("%s", problem.toLocal8Bit().constData());
}

}  // namespace kelvaro::ui
