// The words for what the inputs and the frame handler report: status pane 0
// and the message boxes of start-up. The one place these texts live.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "desktop/desktop_choice.h"
#include "dmx/dmx_input.h"
#include "engine/frame_trigger.h"
#include "engine/trigger_record.h"

namespace kelvaro::status {

// The texts of the USB interface (also the demo input's, which plays through it).
inline constexpr char16_t Initial[] = u"Interface";
inline constexpr char16_t Connected[] = u" Interface connect. No signal input.";
inline constexpr char16_t Disconnected[] = u" Interface disconnect.";
inline constexpr char16_t ReceivingDots[] = u" Interface connect. Recieving...";
inline constexpr char16_t Receiving[] = u" Interface connect. Recieving";
inline constexpr char16_t ReceivingStopped[] = u" Interface connect. Recieving... stop";

// Pane 0 for a state of the input.
QString StateText(const InputSource& source, InputState state);
// Pane 0 for what the frame handler reports.
QString ReceptionText(const InputSource& source, ReceptionStatus status);
// The message boxes start-up shows for a result of the input's Open, in order.
QStringList OpenMessages(const InputSource& source, std::int32_t result);

// The start-up box for what the desktop choice asks the user to act on
// (`reason`: the backend's own, worked into the text); empty for None.
QString DesktopWarningText(desktop::DesktopWarning warning, const std::string& reason);

// One line on a firing that typed nothing although its window was found, or
// was cut short; empty for the others.
QString FireProblem(const Mapping& record, const FireResult& result);

// The trigger log window.
// The source in its header: "USB interface", "OLA universe N", "demo".
QString SourceName(const InputSource& source);
// The header line: source, frames per second, dropped and broken frames, and
// the time since the last frame (none: no frame yet).
QString SignalHealth(const InputSource& source, double framesPerSecond, const SignalCounts& counts,
                     std::optional<std::chrono::milliseconds> sinceLastFrame);
// "typed", "target not found", "focus not confirmed: nothing typed", "cut short: focus left".
QString OutcomeWords(FireOutcome outcome);
// The target column: the title, the class in brackets when there is one.
QString TargetWords(const std::u16string& title, const std::u16string& className);
// A signal line: "signal lost: no frame for a second", "signal back after 2.350 s".
QString SignalWords(const TriggerRecord& record);
// Standard error, once, when the trigger log file cannot be written.
QString TriggerFileFailure(const std::filesystem::path& path, std::error_code error);

}  // namespace kelvaro::status
