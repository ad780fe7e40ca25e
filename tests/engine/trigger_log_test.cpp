// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/signal_watch.h"
#include "engine/trigger_log.h"
#include "engine/trigger_log_file.h"
#include "engine/trigger_record.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
// The C runtime's names; an empty value removes the variable there.
void setenv(const char* name, const char* value, int) { _putenv_s(name, value); }
void unsetenv(const char* name) { _putenv_s(name, ""); }
void tzset() { _tzset(); }
#endif

// Sets an environment variable for the life of the object, then puts it back.
class ScopedEnv {
 public:
  // A null value removes the variable. The old value is copied first, because the pointer from
  // getenv need not survive the change.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    // Makes the C library read TZ again, so the next local time uses the new zone.
    tzset();
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist, which is different from having been
    // empty, so it is removed again.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
    tzset();
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh folder under the temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // Counts up from a random number until create_directory reports a folder it really made; for
    // one that already exists it returns false.
    for (unsigned n = std::random_device()();; ++n) {
      path_ = fs::temp_directory_path() / ("kelvaro-log-" + std::to_string(n));
      if (fs::create_directory(path_)) break;
    }
#else
    // mkdtemp writes the final name over the six X in place, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "kelvaro-log-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
#endif
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty list, which lets a caller poll for a file that is
// not there yet.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// 2026-12-15 20:03:04.123 UTC.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1797364984) + 123ms);

// A firing at the fixed time and level 255; event, class name, level range and pid keep the
// defaults of the record.
TriggerRecord Fire(int channel, std::u16string title, FireOutcome outcome, int keys, std::optional<double> latency) {
  TriggerRecord record;
  record.time = kTime;
  record.channel = channel;
  record.level = 255;
  record.title = std::move(title);
  record.outcome = outcome;
  record.keys = keys;
  record.latencyMs = latency;
  return record;
}

TEST(TriggerRecordJson, LocalTimeCarriesMillisecondsAndTheOffsetFromUtc) {
  // POSIX zone strings count westwards, so the sign is the reverse of the one printed: XYZ-1 is an
  // hour ahead of UTC. XYZ+5:30 takes 20:03 back to 14:33, and XYZ-13 takes it to 33:03, which is
  // 09:03 the next day.
  const struct {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"UTC0", "2026-12-15T20:03:04.123+00:00"},
      {"XYZ-1", "2026-12-15T21:03:04.123+01:00"},
      {"XYZ+5:30", "2026-12-15T14:33:04.123-05:30"},
      {"XYZ-13", "2026-12-16T09:03:04.123+13:00"},  // across midnight
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(FormatLocalTime(kTime), c.expected) << c.tz;
  }
  ScopedEnv tz("TZ", "UTC0");
  // Takes the 123 ms off and adds 7, so the fraction must read .007.
  EXPECT_EQ(FormatLocalTime(kTime - 123ms + 7ms), "2026-12-15T20:03:04.007+00:00");  // leading zeros kept
}

TEST(TriggerRecordJson, EachEventAndOutcomeInTheFileFormat) {
  ScopedEnv tz("TZ", "XYZ-1");
  TriggerRecord typed = Fire(0, u"Slides", FireOutcome::Typed, 2, 0.41);
  TriggerRecord lost;
  lost.time = kTime;
  lost.event = TriggerEvent::SignalLost;
  TriggerRecord back = lost;
  back.event = TriggerEvent::SignalBack;
  back.gapMs = 2350;
  TriggerRecord named = typed;
  named.pid = 4242;
  named.project = u"/home/t/show \"one\".keys";
  TriggerRecord namedLost = lost;
  namedLost.pid = 7;
  TriggerRecord late = Fire(3, u"S", FireOutcome::NoAnswer, 1, 3310.0);
  late.lateMs = 3300;
  late.releaseLateMs = 2950;
  TriggerRecord withClass = Fire(511, u"", FireOutcome::NotFound, 0, 12.345);
  withClass.className = u"VLC";
  withClass.level = 40;
  withClass.levelFrom = 26;
  withClass.levelTo = 76;
  const struct {
    TriggerRecord record;
    const char* expected;
  } cases[] = {
      {typed,
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 0, "level": 255, "title": "Slides", )"
       R"("class": "", "outcome": "typed", "keys": 2, "latency_ms": 0.41, "level_from": 128, "level_to": 255})"},
      {withClass,
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 511, "level": 40, "title": "", )"
       R"("class": "VLC", "outcome": "not_found", "keys": 0, "latency_ms": 12.35, "level_from": 26, "level_to": 76})"},
      {Fire(3, u"S", FireOutcome::NoFocus, 0, std::nullopt),
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 3, "level": 255, "title": "S", )"
       R"("class": "", "outcome": "no_focus", "keys": 0, "latency_ms": null, "level_from": 128, "level_to": 255})"},
      {Fire(3, u"S", FireOutcome::CutShort, 1, 20.0),
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 3, "level": 255, "title": "S", )"
       R"("class": "", "outcome": "cut_short", "keys": 1, "latency_ms": 20.00, "level_from": 128, "level_to": 255})"},
      {Fire(3, u"S", FireOutcome::NotDelivered, 2, 20.0),
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 3, "level": 255, "title": "S", )"
       R"("class": "", "outcome": "not_delivered", "keys": 2, "latency_ms": 20.00, "level_from": 128, "level_to": 255})"},
      {Fire(3, u"S", FireOutcome::OwnWindow, 0, 0.5),
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 3, "level": 255, "title": "S", )"
       R"("class": "", "outcome": "own_window", "keys": 0, "latency_ms": 0.50, "level_from": 128, "level_to": 255})"},
      {late,
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 3, "level": 255, "title": "S", )"
       R"("class": "", "outcome": "no_answer", "keys": 1, "latency_ms": 3310.00, "late_ms": 3300, "release_late_ms": 2950, )"
       R"("level_from": 128, "level_to": 255})"},
      {lost, R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "signal_lost"})"},
      {back, R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "signal_back", "gap_ms": 2350})"},
      // The instance that wrote the line, where it is named.
      {named,
       R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "fire", "channel": 0, "level": 255, "title": "Slides", )"
       R"("class": "", "outcome": "typed", "keys": 2, "latency_ms": 0.41, "level_from": 128, "level_to": 255, "pid": 4242, )"
       R"("project": "/home/t/show \"one\".keys"})"},
      {namedLost, R"({"time": "2026-12-15T21:03:04.123+01:00", "event": "signal_lost", "pid": 7, "project": ""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonLine(c.record), c.expected);
}

TEST(TriggerRecordJson, TitlesAreEscapedAndWrittenAsUtf8) {
  // A lone 0xD800 has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD. That literal is split
  // before the b, which would otherwise be read as one more hex digit of the escape.
  const struct {
    std::u16string title;
    std::string expected;
  } cases[] = {
      {u"say \"go\"", R"("say \"go\"")"},
      {u"C:\\show\\a.pptx", R"("C:\\show\\a.pptx")"},
      {u"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::u16string{u'x', 0x01, 0x1F, u'y'}, R"("x\u0001\u001fy")"},
      {u"Caf\u00e9 \u2013 \u30b9\u30e9\u30a4\u30c9", "\"Caf\xC3\xA9 \xE2\x80\x93 \xE3\x82\xB9\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x89\""},
      {u"\U0001F3AD", "\"\xF0\x9F\x8E\xAD\""},                      // a surrogate pair, one character
      {std::u16string{u'a', 0xD800, u'b'}, "\"a\xEF\xBF\xBD" "b\""},  // a lone surrogate
      {u"slash / and DEL \x7f stay", "\"slash / and DEL \x7f stay\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.title), c.expected);
  // The escaped title sits in the line as is.
  EXPECT_NE(JsonLine(Fire(1, u"a\"b", FireOutcome::Typed, 1, 1.0)).find(R"("title": "a\"b")"), std::string::npos);
}

TEST(SignalWatchTest, LostAfterAQuietSecondOnceFramesHadArrivedAndBackWithTheGap) {
  struct Step {
    int atMs;
    std::uint64_t frames;
    std::optional<TriggerEvent> event;
    long gapMs = 0;
  };
  // The quiet time counts from the look at which the frame count last changed, not from the moment
  // the loss was told. With the last change at 250 ms, the loss comes at 1250, and a new frame at
  // 4250 gives a gap of 4000.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"no frame ever: never lost", {{0, 0, {}}, {5000, 0, {}}, {60000, 0, {}}}},
      {"quiet for 999 ms is not lost",
       {{0, 1, {}}, {250, 5, {}}, {1249, 5, {}}}},
      {"lost once at one second, not again, then back with the gap",
       {{0, 1, {}},
        {250, 10, {}},
        {1000, 10, {}},
        {1250, 10, TriggerEvent::SignalLost},
        {1500, 10, {}},
        {4000, 10, {}},
        {4250, 11, TriggerEvent::SignalBack, 4000},
        {4500, 12, {}}}},
      {"a second loss after the signal came back",
       {{0, 1, {}},
        {1000, 1, TriggerEvent::SignalLost},
        {1250, 2, TriggerEvent::SignalBack, 1250},
        {2250, 2, TriggerEvent::SignalLost},
        {2500, 3, TriggerEvent::SignalBack, 1250}}},
      {"frames already counted at the first look count as arriving",
       {{0, 500, {}}, {1000, 500, TriggerEvent::SignalLost}}},
  };
  for (const auto& c : cases) {
    // A new watch for each case, because it remembers the last count and whether the loss was
    // already told.
    SignalWatch watch;
    const auto start = SignalWatch::Clock::time_point(100s);
    for (const Step& step : c.steps) {
      const auto change = watch.Update(start + std::chrono::milliseconds(step.atMs), step.frames);
      // An assert, since the lines below read both optionals once one of them is known to be set.
      ASSERT_EQ(change.has_value(), step.event.has_value()) << c.name << " at " << step.atMs;
      if (!change) continue;
      EXPECT_EQ(change->event, *step.event) << c.name << " at " << step.atMs;
      if (change->event == TriggerEvent::SignalBack) {
        EXPECT_EQ(change->gap.count(), step.gapMs) << c.name;
      }
    }
  }
}

TEST(RateMeterTest, FramesPerSecondBetweenReadingsNotTooCloseTogether) {
  RateMeter meter;
  const auto start = RateMeter::Clock::time_point(10s);
  // A first reading has nothing to compare with, so the rate is 0.
  EXPECT_EQ(meter.Update(start, 100), 0.0);
  // (122 - 100) frames in 0.5 s make 44 per second.
  EXPECT_DOUBLE_EQ(meter.Update(start + 500ms, 122), 44.0);
  EXPECT_DOUBLE_EQ(meter.Update(start + 600ms, 130), 44.0);  // too soon: the last rate, no new reading
  // (132 - 122) frames in 1.0 s make 10. Had the call at 600 ms been kept as a reading, it would
  // be 2 frames in 0.9 s.
  EXPECT_DOUBLE_EQ(meter.Update(start + 1500ms, 132), 10.0);  // from the reading at 500 ms
  EXPECT_DOUBLE_EQ(meter.Update(start + 2500ms, 132), 0.0);
}

TEST(TriggerLogMemory, KeepsTheLatestNewestFirstUpToItsCapacity) {
  TriggerLog log;
  // The remainder keeps the channel within 0 to 511 while the loop runs past 512.
  for (int i = 0; i < 1005; ++i) log.Note(Fire(i % 512, u"T", FireOutcome::Typed, 1, 1.0));
  ASSERT_EQ(log.NewestFirst().size(), 1000u);
  EXPECT_EQ(log.NewestFirst().front().channel, 1004 % 512);
  // 1005 records into 1000 places push out the first five, 0 to 4, so the oldest one left is 5.
  EXPECT_EQ(log.NewestFirst().back().channel, 5);
}

#ifdef _WIN32
TEST(TriggerLogPath, UnderLocalAppData) {
  {
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\tech\\AppData\\Local");
    EXPECT_EQ(DefaultTriggerLogPath().wstring(), L"C:\\Users\\tech\\AppData\\Local\\Kelvaro\\triggers.jsonl");
  }
  // With the variable gone there is no folder to fall back on, and the path is empty.
  ScopedEnv none("LOCALAPPDATA", nullptr);
  EXPECT_TRUE(DefaultTriggerLogPath().empty());
}
#else
TEST(TriggerLogPath, StateHomeOrTheDefaultUnderHome) {
  // An empty or relative state folder is treated like a missing one, and the path is then built
  // from HOME. With neither set the result is empty.
  const struct {
    const char* state;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/state", "/home/tech", "/srv/state/kelvaro/triggers.jsonl"},
      {nullptr, "/home/tech", "/home/tech/.local/state/kelvaro/triggers.jsonl"},
      {"", "/home/tech", "/home/tech/.local/state/kelvaro/triggers.jsonl"},
      {"relative/state", "/home/tech", "/home/tech/.local/state/kelvaro/triggers.jsonl"},  // must be absolute
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultTriggerLogPath().string(), c.expected);
  }
}
#endif

TEST(TriggerLogFileTest, WritesEveryNotedRecordAsALineInAFolderItMakes) {
  TempDir dir;
  const fs::path path = dir.path() / "state" / "kelvaro" / "triggers.jsonl";
  // Declared before the log and the writers, which hold a reference to it in their callbacks.
  int failures = 0;
  std::vector<std::string> expected;
  {
    TriggerLog log(std::make_unique<TriggerLogFile>(path, [&](const fs::path&, std::error_code) { ++failures; }));
    for (int i = 0; i < 50; ++i) {
      const TriggerRecord record = Fire(i, u"Slides", FireOutcome::Typed, 2, 0.5);
      log.Note(record);
      expected.push_back(JsonLine(record));
    }
    // The file is read on the next line, so everything queued must be on disk when this returns.
    log.file()->Flush();
    EXPECT_EQ(Lines(path), expected);
  }
  // A later run appends to what is there, and the writer writes by itself,
  // without a flush.
  TriggerLogFile again(path, [&](const fs::path&, std::error_code) { ++failures; });
  const TriggerRecord record = Fire(99, u"Again", FireOutcome::NoFocus, 0, 1.0);
  again.Note(record);
  expected.push_back(JsonLine(record));
  // An upper bound for a slow machine; the loop below ends as soon as the line is there.
  const auto limit = std::chrono::steady_clock::now() + 10 * TriggerLogFile::WriteInterval;
  while (Lines(path) != expected && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Lines(path), expected);
  EXPECT_EQ(failures, 0);
}

TEST(TriggerLogFileTest, RotatesAtTheLimitKeepingOnePreviousFile) {
  TempDir dir;
  const fs::path path = dir.path() / "triggers.jsonl";
  const fs::path previous = dir.path() / "triggers.jsonl.1";
  // Channels 100 to 124 all have three digits, so every line has this same length and ten of them
  // fill the limit exactly.
  const std::string oneLine = JsonLine(Fire(100, u"Slides", FireOutcome::Typed, 2, 0.5)) + "\n";
  const std::uintmax_t limit = oneLine.size() * 10;  // ten lines to a file
  std::vector<std::string> all;
  {
    // Its own scope, so that the file is complete before it is read. No failure callback is given
    // here.
    TriggerLogFile file(path, nullptr, limit);
    for (int i = 100; i < 125; ++i) {  // 25 lines: two rotations
      const TriggerRecord record = Fire(i, u"Slides", FireOutcome::Typed, 2, 0.5);
      file.Note(record);
      all.push_back(JsonLine(record));
    }
  }  // the destructor writes what is queued
  EXPECT_EQ(Lines(path), std::vector<std::string>(all.begin() + 20, all.end()));
  EXPECT_EQ(Lines(previous), std::vector<std::string>(all.begin() + 10, all.begin() + 20));  // the oldest ten are gone
  // Ten lines equal the limit, so a file may reach it; only a line that would go past it starts a
  // new file.
  EXPECT_LE(fs::file_size(previous), limit);
  EXPECT_FALSE(fs::exists(dir.path() / "triggers.jsonl.2"));
  EXPECT_EQ(TriggerLogFile::DefaultRotateBytes, 1024u * 1024u);
}

TEST(TriggerLogFileTest, AnExistingFileCountsTowardsTheLimitFromTheFirstWrite) {
  TempDir dir;
  const fs::path path = dir.path() / "triggers.jsonl";
  const std::string oneLine = JsonLine(Fire(100, u"Slides", FireOutcome::Typed, 2, 0.5)) + "\n";
  std::vector<std::string> earlier;
  {
    std::ofstream out(path, std::ios::binary);  // the file's bytes as the writer counts them, on Windows too
    for (int i = 0; i < 9; ++i) {  // a show before this one left nine lines
      out << oneLine;
      earlier.push_back(JsonLine(Fire(100, u"Slides", FireOutcome::Typed, 2, 0.5)));
    }
  }
  // Both channels have three digits, so these lines are as long as the nine already there.
  const TriggerRecord tenth = Fire(110, u"Slides", FireOutcome::Typed, 2, 0.5);
  const TriggerRecord eleventh = Fire(111, u"Slides", FireOutcome::Typed, 2, 0.5);
  {
    TriggerLogFile file(path, nullptr, oneLine.size() * 10);  // ten lines to a file
    file.Note(tenth);
    file.Note(eleventh);
  }
  earlier.push_back(JsonLine(tenth));
  // Nine old lines and the tenth just fill the limit. The eleventh causes the rotation, which
  // shows that the bytes found on opening were counted.
  EXPECT_EQ(Lines(dir.path() / "triggers.jsonl.1"), earlier);
  EXPECT_EQ(Lines(path), std::vector<std::string>{JsonLine(eleventh)});
}

TEST(TriggerLogFileTest, AWriteFailureIsToldOnceAndNotingGoesOn) {
  TempDir dir;
  // A plain file stands where a folder is needed, so neither the folders nor the log below it can
  // be made.
  std::ofstream(dir.path() / "plain-file") << "not a folder";
  const fs::path path = dir.path() / "plain-file" / "kelvaro" / "triggers.jsonl";  // ENOTDIR
  std::vector<std::error_code> failures;
  TriggerLog log(std::make_unique<TriggerLogFile>(
      path, [&](const fs::path& where, std::error_code error) {
        EXPECT_EQ(where, path);
        failures.push_back(error);
      }));
  for (int i = 0; i < 3; ++i) {  // three batches, each tried
    log.Note(Fire(i, u"Slides", FireOutcome::Typed, 2, 0.5));
    // Flushing after each record makes each a batch of its own; one flush at the end could hide a
    // repeated report.
    log.file()->Flush();
  }
  // An assert, because the first entry is read below.
  ASSERT_EQ(failures.size(), 1u);
#ifdef _WIN32
  EXPECT_TRUE(failures[0]);  // Windows has its own words for it
#else
  EXPECT_EQ(failures[0], std::errc::not_a_directory);
#endif
  EXPECT_EQ(log.NewestFirst().size(), 3u);  // the memory list goes on
}

}  // namespace
}  // namespace kelvaro
