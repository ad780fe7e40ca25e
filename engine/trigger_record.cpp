// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/trigger_record.h"

#include <cstdio>
#include <ctime>

#include "common/local_time.h"
#include "common/text_utf.h"

namespace kelvaro {

// Builds the record of a firing and turns records of each event kind into single JSON lines.
// FireRecord copies what it needs from the mapping and the result, so the record can be queued and
// formatted later on another thread. JsonLine then puts the line together, with FormatLocalTime
// for the time and JsonString for free text, whose escapes keep a line break in a title from
// splitting the line. The functions share no state.
TriggerRecord FireRecord(std::chrono::system_clock::time_point time, const Mapping& mapping, std::uint8_t level,
                         const FireResult& result, std::optional<double> latencyMs) {
  TriggerRecord line;
  line.time = time;
  line.event = TriggerEvent::Fire;
  line.channel = mapping.dmxChannel;
  line.level = level;
  line.levelFrom = mapping.levelFrom;
  line.levelTo = mapping.levelTo;
  line.title = mapping.appName;
  line.className = mapping.appClass;
  line.outcome = result.outcome;
  line.keys = result.keys;
  line.events = EventCount(mapping);
  // Left empty when the cue was on time, which makes JsonLine leave the field out.
  if (result.late) line.lateMs = result.late->count();
  if (result.releaseLate) line.releaseLateMs = result.releaseLate->count();
  line.latencyMs = latencyMs;
  return line;
}

std::string_view OutcomeName(FireOutcome outcome) {
  // There is no default case, so a compiler can warn when an outcome is added without a name.
  switch (outcome) {
    case FireOutcome::Typed:
      return "typed";
    case FireOutcome::NotFound:
      return "not_found";
    case FireOutcome::NoFocus:
      return "no_focus";
    case FireOutcome::CutShort:
      return "cut_short";
    case FireOutcome::NotDelivered:
      return "not_delivered";
    case FireOutcome::OwnWindow:
      return "own_window";
    case FireOutcome::NoAnswer:
      return "no_answer";
  }
  return "typed";
}

std::string FormatLocalTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
  // Rounds down, not towards zero, so the milliseconds stay within 0 to 999 before 1970 too: -1 ms
  // gives second -1 and 999 ms, where a cast would give second 0 and -1 ms.
  auto seconds = floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = (sinceEpoch - seconds).count();
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  const common::LocalTime now = common::ToLocalTime(t);
  const std::tm& local = now.fields;
  const long offset = now.utcOffsetSeconds;
  // The sign is printed on its own, so the divisions work on a positive number: -12600 seconds
  // gives '-', 12600 / 3600 = 3 and 210 % 60 = 30, printed as "-03:30".
  const long magnitude = offset < 0 ? -offset : offset;
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
                offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return text;
}

std::string JsonString(std::u16string_view text) {
  const std::string utf8 = U16ToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  // Works on UTF-8 bytes. Those of a multi-byte character are all 0x80 or above, so they match
  // none of the escapes and pass through unchanged.
  for (const char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Where char is signed, a byte such as 0xC3 is negative and would count as a control
        // character without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// The instance's fields, with their leading comma; none when it is not named.
std::string InstanceFields(const TriggerRecord& record) {
  // The pid decides for both fields: with 0, a project that is set is not written either.
  if (record.pid == 0) return {};
  return ", \"pid\": " + std::to_string(record.pid) + ", \"project\": " + JsonString(record.project);
}

}  // namespace

std::string JsonLine(const TriggerRecord& record) {
  std::string line = "{\"time\": \"" + FormatLocalTime(record.time) + "\", \"event\": ";
  // The other events return from inside the switch; only Fire goes on to the longer line below.
  // InstanceFields brings its own comma, so it can follow whichever field came last.
  switch (record.event) {
    case TriggerEvent::SignalLost:
      return line + "\"signal_lost\"" + InstanceFields(record) + "}";
    case TriggerEvent::SignalBack:
      return line + "\"signal_back\", \"gap_ms\": " + std::to_string(record.gapMs) + InstanceFields(record) + "}";
    case TriggerEvent::DesktopWarning:
      // The warning is held as 8-bit text, while JsonString takes UTF-16.
      return line + "\"desktop_warning\", \"warning\": " + JsonString(common::Utf8ToU16(record.warning)) +
             InstanceFields(record) + "}";
    case TriggerEvent::Fire:
      break;
  }
  // to_string widens the 8-bit level to an int, so 255 is written as digits; appended directly it
  // would be a single raw character.
  line += "\"fire\", \"channel\": " + std::to_string(record.channel) +
          ", \"level\": " + std::to_string(record.level) + ", \"title\": " + JsonString(record.title) +
          ", \"class\": " + JsonString(record.className) + ", \"outcome\": \"" +
          std::string(OutcomeName(record.outcome)) + "\", \"keys\": " + std::to_string(record.keys) +
          ", \"latency_ms\": ";
  // This field is always present in a fire line, as null when nothing was measured, unlike the two
  // late fields after it.
  if (record.latencyMs) {
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", *record.latencyMs);
    line += number;
  } else {
    line += "null";
  }
  if (record.lateMs) line += ", \"late_ms\": " + std::to_string(*record.lateMs);
  if (record.releaseLateMs) line += ", \"release_late_ms\": " + std::to_string(*record.releaseLateMs);
  return line + ", \"level_from\": " + std::to_string(record.levelFrom) +
         ", \"level_to\": " + std::to_string(record.levelTo) + InstanceFields(record) + "}";
}

}  // namespace kelvaro
