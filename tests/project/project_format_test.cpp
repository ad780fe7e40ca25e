// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/project_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "project_test_support.h"

namespace kelvaro::project {
namespace {

using testing::AddWorkedExample;
using testing::Bytes;
using testing::FileBuilder;
using testing::LocaleGuard;
using testing::MakeMapping;
using testing::Applied;
using ::testing::ElementsAreArray;
using ::testing::Optional;

// Pins down the project format in both directions without touching the disk. Tables go through
// Write into a memory sink, and hand-made bytes, mostly from FileBuilder, go through Read into a
// table. A version 3 file is five header words, a record count, the records and one channel count,
// whereas version 2 stores a channel count at the end of each record. That difference decides what
// a cut or invalid file still yields: complete records stay in the table, but a version 3 channel
// count is lost with anything that stops the load earlier.
const Bytes EmptyProject = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xFC,
                            0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00};

// The 58 bytes are 20 of header, 4 of record count, 30 of record and 4 of channel count. The
// record holds the channel (4), the name "ab" as a three-byte tag, a length byte and two UTF-16
// units (8), an empty class (4), the key count (4) and two entries of a 4-byte code and a key-up
// byte (10).
const Bytes WorkedExample = {
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xFC, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE,
    0xFF, 0x02, 0x61, 0x00, 0x62, 0x00, 0xFF, 0xFE, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x20,
    0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00};

// The page is built on first use and lives until the program ends, so the pointer that the read
// options take from it stays valid.
const AnsiCodePage& Cp1252() {
  static const AnsiCodePage page = AnsiCodePage::Windows1252();
  return page;
}

Bytes Write(const MappingTable& table, std::int32_t channelCount) {
  MemorySink sink;
  EXPECT_EQ(WriteProject(sink, table, channelCount), 0);
  return sink.bytes();
}

// Fixes the code page so that 8-bit names convert the same way whatever locale the tests run
// under. The table is filled in place and may hold records even when the result is an error.
ProjectResult Read(const Bytes& bytes, MappingTable& table) {
  MemorySource source(bytes);
  ReadOptions options;
  options.codePage = &Cp1252();
  return ReadProject(source, table, options);
}

TEST(ProjectWriter, WritesTheEmptyAndTheOneMappingExamplesByteForByte) {
  MappingTable table;
  EXPECT_THAT(Write(table, 24), ElementsAreArray(EmptyProject));
  AddWorkedExample(table);
  EXPECT_THAT(Write(table, 24), ElementsAreArray(WorkedExample));
}

TEST(ProjectReader, ReadsTheOneMappingExample) {
  MappingTable table;
  const ProjectResult result = Read(WorkedExample, table);
  ASSERT_TRUE(result.ok()) << kelvaro::U16ToUtf8(result.text);
  EXPECT_EQ(result.version, 3);
  EXPECT_THAT(result.channelCount, Optional(24));
  ASSERT_EQ(table.size(), 1);
  const Mapping& mapping = table.at(0);
  EXPECT_EQ(mapping.dmxChannel, 0);
  EXPECT_EQ(mapping.appName, u"ab");
  EXPECT_EQ(mapping.appClass, u"");
  EXPECT_EQ(mapping.keys, (std::vector<KeyEvent>{{0x20, false}, {0x20, true}}));
  // The record has no field for the state, so a loaded mapping has to start out as Armed.
  EXPECT_EQ(mapping.state, TriggerState::Armed);
  EXPECT_EQ(table.GetLine(0), u"Channel: 000, ab, 20 20 ");
}

// Name lengths run from 0 to 300 * 23 = 6900 units, so both the one-byte length and the wider
// forms are used. The class ends in a character outside the basic plane, which takes two UTF-16
// units and must survive as a pair.
TEST(ProjectReader, ReadsBackAFullTableWithLongNamesAndExtremeValues) {
  MappingTable table;
  for (int i = 0; i < MaxMappings; ++i) {
    auto mapping = MakeMapping(i == 0 ? 511 : i, std::u16string(300 * i, u'\u00E9'), u"Class\U0001F600", {});
    // Even entries climb from INT32_MIN and odd ones descend from INT32_MAX. Adding to the one and
    // subtracting from the other keeps the arithmetic from overflowing.
    for (int j = 0; j < MaxKeys; ++j) mapping->keys.push_back({j % 2 == 0 ? INT32_MIN + j : INT32_MAX - j, j % 3 == 0});
    table.Add(std::move(mapping));
  }
  const Bytes bytes = Write(table, 512);
  // Guards the test itself: the data must span several buffers, or the round trip would not show
  // that values survive refills.
  ASSERT_GT(bytes.size(), 3 * IoBufferSize);

  MappingTable back;
  const ProjectResult result = Read(bytes, back);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(back.size(), MaxMappings);
  for (int i = 0; i < MaxMappings; ++i) {
    EXPECT_TRUE(testing::SameMapping(back.at(i), table.at(i))) << "mapping " << i;
  }
  EXPECT_THAT(result.channelCount, Optional(512));
}

// Of the five header words only the version matters to the reader, so the other four hold
// arbitrary values, negative ones included. The text at the end shows that a file may be longer
// than its content.
TEST(ProjectReader, IgnoresTheHeaderWordsAndAnythingAfterTheChannelCount) {
  FileBuilder file;
  file.I32(3).I32(-1).I32(0x7FFFFFFF).I32(12345).I32(INT32_MIN).I32(1).Record3(7, u"x", {0x41}).I32(48);
  file.Chars("trailing bytes that are never read");
  MappingTable table;
  const ProjectResult result = Read(file.bytes(), table);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(table.at(0).dmxChannel, 7);
  EXPECT_THAT(result.channelCount, Optional(48));
}

// Zero is a press and every other value a release, so 0x7F and 0xFF both load as true, although
// the writer stores 1.
TEST(ProjectReader, TakesAnyNonZeroKeyUpByteAsARelease) {
  FileBuilder file;
  file.Header(3).I32(1).I32(0).Tagged(u"").Tagged(u"").I32(3);
  file.I32(1).U8(0x00).I32(2).U8(0x7F).I32(3).U8(0xFF).I32(24);
  MappingTable table;
  ASSERT_TRUE(Read(file.bytes(), table).ok());
  EXPECT_EQ(table.at(0).keys, (std::vector<KeyEvent>{{1, false}, {2, true}, {3, true}}));
}

struct ClampCase {
  std::int32_t stored;
  std::int32_t loaded;
};

// A count outside 1 to 512 becomes 512 and not the nearest limit: -5 and 0 load as 512, not as 1.
// It is corrected without an error.
TEST(ProjectReader, ClampsTheChannelCountTo512WhenOutOfRange) {
  const ClampCase cases[] = {{0, 512},   {-5, 512},  {600, 512},     {INT32_MIN, 512},
                             {INT32_MAX, 512}, {1, 1}, {512, 512}, {24, 24}};
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.stored);
    MappingTable table;
    const ProjectResult result = Read(FileBuilder().Header(3).I32(0).I32(c.stored).bytes(), table);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(table.size(), 0);
    EXPECT_THAT(result.channelCount, Optional(c.loaded));  // already clamped
  }
}

// The count of -3 is taken as no records, so the very next word, 100, is the channel count. Read
// as unsigned it would be a huge number of records and end in an error.
TEST(ProjectReader, ANegativeRecordCountGivesAnEmptyTableAndStillReadsTheChannelCount) {
  MappingTable table;
  const ProjectResult result = Read(FileBuilder().Header(3).I32(-3).I32(100).bytes(), table);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(table.size(), 0);
  EXPECT_THAT(result.channelCount, Optional(100));
}

struct Version2Case {
  std::vector<std::int32_t> channelCounts;  // one per mapping
  std::optional<std::int32_t> read;         // the last one, clamped
  // What a caller that held 77 before the load ends up with.
  std::int32_t final;
};

TEST(ProjectReader, Version2ReadsEachRecordsChannelCountAndKeepsTheLast) {
  const Version2Case cases[] = {
      {{}, std::nullopt, 77},
      {{30, 700, 40}, 40, 40},
      {{30, 40, 700}, 512, 512},
  };
  for (const Version2Case& c : cases) {
    SCOPED_TRACE(c.channelCounts.size());
    FileBuilder file;
    file.Header(2).I32(static_cast<std::int32_t>(c.channelCounts.size()));
    int channel = 10;
    for (std::int32_t count : c.channelCounts) {
      file.I32(channel++).Narrow("Show").PressRelease({0x20}).I32(count);
    }
    MappingTable table;
    const ProjectResult result = Read(file.bytes(), table);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.version, 2);
    EXPECT_EQ(result.channelCount, c.read);
    EXPECT_EQ(Applied(result, 77), c.final);
    ASSERT_EQ(table.size(), static_cast<int>(c.channelCounts.size()));
    for (int i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table.at(i).dmxChannel, 10 + i);
      EXPECT_EQ(table.at(i).appName, u"Show");
      EXPECT_EQ(table.at(i).appClass, u"");
      EXPECT_EQ(table.at(i).keys.size(), 2u);
    }
  }
}

// The record has the same channel, name, keys and channel count as the version 3 example. With the
// absent class written as an empty string, the saved bytes must match that example exactly.
TEST(ProjectReader, Version2ProjectsAreSavedAgainAsVersion3) {
  FileBuilder v2;
  v2.Header(2).I32(1).I32(0).Narrow("ab").PressRelease({0x20}).I32(24);
  MappingTable table;
  const ProjectResult result = Read(v2.bytes(), table);
  ASSERT_TRUE(result.ok());
  EXPECT_THAT(Write(table, Applied(result, 24)), ElementsAreArray(WorkedExample));
}

TEST(ProjectReader, RefusesVersionsOtherThan2And3AndLeavesEverythingAsItWas) {
  for (std::int32_t version : {0, 1, 4, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(version);
    // Everything after the version stays a valid version 3 file, so the version alone can be the
    // reason for refusing it.
    Bytes bytes = WorkedExample;
    for (int k = 0; k < 4; ++k) {
      // Stores the number with its lowest byte first: 4 becomes 04 00 00 00 and -1 becomes four FF
      // bytes.
      bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(version) >> (8 * k));
    }
    MappingTable table;
    const ProjectResult result = Read(bytes, table);
    EXPECT_EQ(result.status, ProjectStatus::InvalidVersion);
    EXPECT_EQ(result.text, u"Invalid file version!");
    EXPECT_EQ(result.version, version);
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(result.channelCount, std::nullopt);
  }
}

TEST(ProjectReader, AFileCutAnywhereKeepsOnlyTheCompleteRecords) {
  // The channel count starts at 58 - 4 = 54. Files of 0 to 53 bytes cut into the header, the
  // record count or the record and give no mapping, while those of 54 to 57 bytes hold the whole
  // record but not the whole channel count.
  const std::size_t channelCountAt = WorkedExample.size() - 4;
  for (std::size_t size = 0; size < WorkedExample.size(); ++size) {
    SCOPED_TRACE(size);
    MappingTable table;
    const ProjectResult result = Read(Bytes(WorkedExample.begin(), WorkedExample.begin() + size), table);
    EXPECT_EQ(result.status, ProjectStatus::PastEnd);
    EXPECT_EQ(result.text, u"An attempt was made to access an unnamed file past its end.");
    EXPECT_EQ(table.size(), size >= channelCountAt ? 1 : 0);
    EXPECT_EQ(result.channelCount, std::nullopt);
  }
}

// The first record is complete with its own channel count of 30, and the second ends after its
// name. In version 3 the same cut would leave no channel count at all.
TEST(ProjectReader, AVersion2FileCutAfterARecordKeepsThatRecordsChannelCount) {
  FileBuilder file;
  file.Header(2).I32(2).I32(1).Narrow("a").PressRelease({}).I32(30).I32(2).Narrow("b");
  MappingTable table;
  const ProjectResult result = Read(file.bytes(), table);
  EXPECT_EQ(result.status, ProjectStatus::PastEnd);
  EXPECT_EQ(table.size(), 1);
  EXPECT_THAT(result.channelCount, Optional(30));
}

TEST(ProjectReader, A64BitStringLengthAboveTheLimitStopsTheLoad) {
  FileBuilder file;
  file.Header(3).I32(2).Record3(1, u"ok", {0x41}).I32(2);
  // Each field filled with ones announces a wider length after it: one byte, then two, then four,
  // then eight. The length 0x80000000 is one more than the largest signed 32-bit number. Just
  // three characters follow, yet the status is UnknownError and not PastEnd, so the limit is
  // checked before the text is looked for.
  file.U8(0xFF).U16(0xFFFF).U32(0xFFFFFFFF).U64(0x80000000u).Chars("abc");
  MappingTable table;
  const ProjectResult result = Read(file.bytes(), table);
  EXPECT_EQ(result.status, ProjectStatus::UnknownError);
  EXPECT_EQ(result.text, u"An unknown error occurred while accessing an unnamed file.");
  EXPECT_EQ(table.size(), 1);
}

struct InvalidCase {
  const char* what;
  std::int32_t channel;
  std::int32_t keyCount;
  std::u16string problem;
};

// The bad record is the second of three, and messages count records from 1. The good one before it
// stays, while the sound one after it must not be loaded, because reading ends at the first
// invalid record.
TEST(ProjectReader, StopsAtARecordTheTableCannotHold) {
  const InvalidCase cases[] = {
      {"channel -1", -1, 0, u"Record 2: DMX channel -1 is not within 0 to 511."},
      {"channel 512", 512, 0, u"Record 2: DMX channel 512 is not within 0 to 511."},
      {"key count -1", 5, -1, u"Record 2: key count -1 is not within 0 to 20."},
      {"key count 21", 5, 21, u"Record 2: key count 21 is not within 0 to 20."},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.what);
    FileBuilder file;
    file.Header(3).I32(3).Record3(1, u"good", {0x41});
    file.I32(c.channel).Tagged(u"bad").Tagged(u"").I32(c.keyCount);
    // 21 entries are really present, so a key count of 21 is refused for its value and not because
    // the data runs out.
    for (int j = 0; j < 21; ++j) file.I32(0x42).U8(0);  // entries the mapping must not take
    file.Record3(3, u"after", {}).I32(24);
    MappingTable table;
    const ProjectResult result = Read(file.bytes(), table);
    EXPECT_EQ(result.status, ProjectStatus::InvalidMapping);
    EXPECT_EQ(result.text, u"Invalid mapping in project file. " + c.problem);
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table.at(0).appName, u"good");
    EXPECT_EQ(result.channelCount, std::nullopt);
  }
}

TEST(ProjectReader, StopsBeforeA25thRecord) {
  // With 24 records present just the four bytes of the channel count remain. Trying to read a 25th
  // record from them would give PastEnd, so the expected status shows that the limit is checked
  // before the record is read.
  for (std::int32_t present : {25, 24}) {  // a 25th mapping, or only the count claims one
    SCOPED_TRACE(present);
    FileBuilder file;
    file.Header(3).I32(25);
    for (int i = 0; i < present; ++i) file.Record3(i, u"m", {0x30 + i});
    file.I32(24);
    MappingTable table;
    const ProjectResult result = Read(file.bytes(), table);
    EXPECT_EQ(result.status, ProjectStatus::InvalidMapping);
    EXPECT_EQ(result.text,
              u"Invalid mapping in project file. Record 25: a project holds at most 24 mappings.");
    EXPECT_EQ(table.size(), MaxMappings);
    EXPECT_EQ(result.channelCount, std::nullopt);
  }
}

TEST(ProjectReader, ReportsAPlatformReadErrorWithTheFileNameAndCause) {
  // Gives the first bytes, then fails.
  class FailingSource final : public ByteSource {
   public:
    explicit FailingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    // The first call must hand over all 50 bytes for the first record to be complete, so the
    // reader's buffer has to be at least that large. Any later call fails with EIO and delivers
    // nothing.
    IoResult Read(std::span<std::uint8_t> into) override {
      if (done_) return {0, EIO};
      done_ = true;
      std::copy_n(bytes_.begin(), std::min(into.size(), bytes_.size()), into.begin());
      return {std::min(into.size(), bytes_.size()), 0};
    }
    // Claims far more than the 50 bytes supplied, so the source does not look used up and the
    // failure counts as a read error rather than as the end of the file.
    std::uint64_t Remaining() const override { return 1000; }

   private:
    Bytes bytes_;
    bool done_ = false;
  };
  FileBuilder file;
  file.Header(3).I32(2).Record3(1, u"first", {});
  FailingSource source(file.bytes());
  MappingTable table;
  ReadOptions options;
  options.codePage = &Cp1252();
  options.fileName = u"/shows/club.keys";
  const ProjectResult result = ReadProject(source, table, options);
  EXPECT_EQ(result.status, ProjectStatus::ReadError);
  EXPECT_EQ(result.text, u"Could not read \"/shows/club.keys\": Input/output error.");
  EXPECT_EQ(table.size(), 1);
}

// Linux locales; Windows reads its ANSI code page instead.
#ifndef _WIN32
TEST(ProjectReader, Converts8BitNamesWithTheLocalesCodePageFallingBackToWindows1252) {
  LocaleGuard utf8("C.UTF-8");
  ASSERT_TRUE(utf8.active());
  FileBuilder file;
  // 0xE9 followed by a space is not valid UTF-8, and neither is a lone 0x80 or 0x93, so the
  // locale's conversion fails and Windows-1252 supplies the accented letter, the euro sign and the
  // curly quotes. The header says version 3, so 8-bit strings are accepted there as well as tagged
  // ones.
  file.Header(3).I32(1).I32(4).Narrow("Caf\xE9 \x80").Narrow("\x93Q\x94").PressRelease({}).I32(24);
  MappingTable table;
  MemorySource source(file.bytes());
  ASSERT_TRUE(ReadProject(source, table).ok());  // no code page given: the locale's
  EXPECT_EQ(table.at(0).appName, u"Caf\u00E9 \u20AC");
  EXPECT_EQ(table.at(0).appClass, u"\u201CQ\u201D");
}
#endif

struct StyleCase {
  ProjectStatus status;
  MessageIcon icon;
  std::u16string_view caption;
};

// InvalidVersion is the odd one out, with a caption and no icon. The other statuses listed have an
// icon and an empty caption, and Ok is not among them.
TEST(ProjectResult, PicksTheIconAndCaptionOfEachMessage) {
  const StyleCase cases[] = {
      {ProjectStatus::SaveError, MessageIcon::Exclamation, u""},
      {ProjectStatus::FileMissing, MessageIcon::Exclamation, u""},
      {ProjectStatus::InvalidVersion, MessageIcon::None, u"Load project"},
      {ProjectStatus::PastEnd, MessageIcon::Stop, u""},
      {ProjectStatus::UnknownError, MessageIcon::Stop, u""},
      {ProjectStatus::ReadError, MessageIcon::Stop, u""},
      {ProjectStatus::WriteError, MessageIcon::Stop, u""},
      {ProjectStatus::OutOfMemory, MessageIcon::Stop, u""},
      {ProjectStatus::InvalidMapping, MessageIcon::Stop, u""},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    const MessageStyle style = StyleFor(c.status);
    EXPECT_EQ(style.icon, c.icon);
    EXPECT_EQ(style.caption, c.caption);
  }
}

}  // namespace
}  // namespace kelvaro::project
