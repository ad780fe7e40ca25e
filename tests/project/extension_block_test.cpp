// SPDX-License-Identifier: GPL-3.0-or-later
// The extension block after channelCount: level ranges, settle times and
// project-level settings.
#include "project/extension_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project/project_file.h"
#include "project_test_support.h"

namespace kelvaro::project {
namespace {

using testing::AddWorkedExample;
using testing::Bytes;
using testing::FileBuilder;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Optional;

// The one-mapping example (58 bytes) followed by the block that gives the
// mapping the range 26..76 and a settle time of 500 ms.
const Bytes RangeExample = {
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xFC, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0x02, 0x61, 0x00, 0x62, 0x00,
    0xFF, 0xFE, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01,
    0x18, 0x00, 0x00, 0x00,
    // the block
    0x4B, 0x56, 0x58, 0x54, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00,  // "KVXT", version 1, length 20
    0x02, 0x00, 0x0E, 0x00, 0x00, 0x00,                          // mappings, 14 bytes
    0x01, 0x00, 0x00, 0x00,                                      // one entry
    0x08, 0x00, 0x01, 0x02, 0x1A, 0x4C, 0x02, 0x02, 0xF4, 0x01,  // 8 bytes: range 26..76, settle 500
    0x69, 0x8A, 0x79, 0x85};                                     // CRC-32

// The file name does not open anything here, since the bytes come from memory; it is what the
// error messages quote.
ProjectResult Read(const Bytes& bytes, MappingTable& table, std::u16string fileName = u"show.keys") {
  MemorySource source(bytes);
  ReadOptions options;
  options.fileName = std::move(fileName);
  return ReadProject(source, table, options);
}

Bytes Write(const MappingTable& table, const ProjectExtras& extras = {}) {
  MemorySink sink;
  // The fixed channel count 24 is the 0x18 in the last four of the example's first 58 bytes, so
  // the output can be compared with RangeExample directly.
  EXPECT_EQ(WriteProject(sink, table, 24, extras), 0);
  return sink.bytes();
}

// The 58-byte example, then a block made of `fields` with a correct checksum
// unless told otherwise.
Bytes WithBlock(const Bytes& fields, std::uint16_t version = BlockVersion) {
  // Keeps only the part before the block, which is a complete file by itself.
  Bytes file(RangeExample.begin(), RangeExample.begin() + 58);
  FileBuilder block;
  block.Chars("KVXT").U16(version).U32(static_cast<std::uint32_t>(fields.size()));
  Bytes b = block.bytes();
  b.insert(b.end(), fields.begin(), fields.end());
  // The checksum covers the magic, version, length and fields, so it must be taken before its own
  // four bytes are added. It is stored low byte first: 69 8A 79 85 in RangeExample stands for
  // 0x85798A69.
  const std::uint32_t crc = Crc32(b);
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(crc >> shift));
  file.insert(file.end(), b.begin(), b.end());
  return file;
}

// A mappings field with the given entries (each: from, to, settle).
Bytes MappingsField(std::uint32_t count, std::initializer_list<std::array<int, 3>> entries) {
  FileBuilder value;
  value.U32(count);
  for (const auto& [from, to, settle] : entries) {
    // The 8 is the entry's size without this length field: tag, size and two levels make 4 bytes,
    // and tag, size and a 16-bit settle time make 4 more.
    value.U16(8).U8(RangeTag).U8(2).U8(static_cast<std::uint8_t>(from)).U8(static_cast<std::uint8_t>(to));
    value.U8(SettleTag).U8(2).U16(static_cast<std::uint16_t>(settle));
  }
  FileBuilder field;
  // The length covers the count and the entries but not the 6-byte field head: 4 + 10 = 14 for one
  // entry, as in RangeExample.
  field.U16(MappingsTag).U32(static_cast<std::uint32_t>(value.bytes().size()));
  Bytes out = field.bytes();
  out.insert(out.end(), value.bytes().begin(), value.bytes().end());
  return out;
}

// An input field holding `name`, followed by `rest`.
Bytes InputField(const std::string& name, const Bytes& rest) {
  FileBuilder field;
  // The name is stored as plain bytes with its length in front and no terminator, so an empty name
  // is a field of length 0.
  field.U16(InputTag).U32(static_cast<std::uint32_t>(name.size()));
  Bytes out = field.bytes();
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(ExtensionBlock, TheRangeExampleIsWrittenAndReadByteForByte) {
  MappingTable table;
  AddWorkedExample(table);
  SetTrigger(table.at(0), 26, 76, 500);
  // The fixed bytes are checked in both directions, because a writer and a reader that share the
  // same mistake would still pass a round trip.
  EXPECT_THAT(Write(table), ElementsAreArray(RangeExample));

  MappingTable back;
  const ProjectResult result = Read(RangeExample, back);
  ASSERT_TRUE(result.ok()) << U16ToUtf8(result.text);
  ASSERT_EQ(back.size(), 1);
  EXPECT_TRUE(testing::SameMapping(back.at(0), table.at(0)));
  EXPECT_EQ(back.GetLine(0), u"Channel: 000 (26-76, 500 ms), ab, 20 20 ");
  EXPECT_THAT(result.channelCount, Optional(24));
  // The block in this example has a mappings field only, so no project-level setting may appear.
  EXPECT_TRUE(result.extras.empty());
}

TEST(ExtensionBlock, RoundTripsRangesSettleTimesAndTheInputThroughAFile) {
  const testing::ScratchFolder folder;
  MappingTable table;
  // From, to and settle time. The rows cover the top of the level range, a range that includes 0,
  // the longest accepted settle time of 10000 ms, and a range of one single level.
  const int specs[][3] = {{128, 255, 0}, {0, 10, 0}, {26, 76, 10000}, {255, 255, 1}};
  for (int i = 0; i < 4; ++i) {
    // All four mappings share channel, text and keys, so a mix-up between their block entries can
    // only show in the trigger values.
    auto record = testing::MakeMapping(5, u"Slides", u"", {{0x22, false}});
    // Has to come before Add, which takes the record over and leaves this pointer empty.
    SetTrigger(*record, static_cast<std::uint8_t>(specs[i][0]), static_cast<std::uint8_t>(specs[i][1]), specs[i][2]);
    table.Add(std::move(record));
  }
  ProjectExtras extras;
  extras.input = "ola:7";
  ASSERT_TRUE(SaveProject(folder / "show.keys", table, 100, extras).ok());

  MappingTable back;
  const ProjectResult result = LoadProject(folder / "show.keys", back);
  ASSERT_TRUE(result.ok()) << U16ToUtf8(result.text);
  ASSERT_EQ(back.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(testing::SameMapping(back.at(i), table.at(i))) << "mapping " << i;
    EXPECT_EQ(back.GetLine(i), table.GetLine(i));
  }
  EXPECT_EQ(back.at(1).state, TriggerState::Unseen);  // a range holding 0 is not armed by a load
  EXPECT_EQ(back.at(2).state, TriggerState::Armed);
  EXPECT_THAT(result.extras.input, Optional(std::string("ola:7")));
  EXPECT_THAT(result.channelCount, Optional(100));

  // Only the input set: a default table still gets a block, and keeps its defaults.
  MappingTable plain;
  AddWorkedExample(plain);
  const Bytes withInput = Write(plain, extras);
  // More than 58 bytes proves that the input name alone is enough to make the writer add a block.
  EXPECT_GT(withInput.size(), 58u);
  MappingTable plainBack;
  const ProjectResult plainResult = Read(withInput, plainBack);
  ASSERT_TRUE(plainResult.ok());
  EXPECT_THAT(plainResult.extras.input, Optional(std::string("ola:7")));
  EXPECT_TRUE(HasDefaultTrigger(plainBack.at(0)));
  EXPECT_EQ(plainBack.GetLine(0), u"Channel: 000, ab, 20 20 ");

  // An input name the block cannot hold is refused, not cut.
  MemorySink sink;
  // Changed only now, because the writes above still need the valid name.
  extras.input = std::string(MaxInputName + 1, 'x');
  EXPECT_EQ(WriteProject(sink, plain, 24, extras), EINVAL);
}

TEST(ExtensionBlock, BytesWithoutTheMagicAreIgnoredAndUnknownTagsSkipped) {
  const Bytes trailing[] = {
      {'K', 'V', 'X'},                    // too short for a magic
      {'K', 'V', 'X', 'U', 0x01, 0x00},   // another magic
      {0x00, 0x00, 0x00, 0x00, 0xFF},     // zeros
  };
  for (const Bytes& extra : trailing) {
    // The base file is rebuilt for each case, so the trailing bytes do not pile up.
    Bytes file(RangeExample.begin(), RangeExample.begin() + 58);
    file.insert(file.end(), extra.begin(), extra.end());
    MappingTable table;
    const ProjectResult result = Read(file, table);
    ASSERT_TRUE(result.ok()) << U16ToUtf8(result.text);
    ASSERT_EQ(table.size(), 1);
    EXPECT_TRUE(HasDefaultTrigger(table.at(0)));
  }

  // A later version of the program may add fields at both levels: skipped, and
  // anything after the block is ignored too.
  FileBuilder fields;
  // A field with an unknown tag is skipped by its length, here 3 bytes. It stands first, so a
  // wrong skip would also spoil the mappings field behind it.
  fields.U16(0x7001).U32(3).Raw({1, 2, 3});
  Bytes mappings = MappingsField(1, {});
  // Index 2 is the low byte of the field's length, right after the 16-bit tag. It goes from 4, the
  // count alone, to 17, because the entry takes 2 length bytes and 11 bytes of content.
  mappings[2] += 13;  // the field grows by the entry below
  FileBuilder entry;
  // The 11 bytes are an unknown tag with one value byte (3), the range (4) and the settle time
  // (4). The unknown part comes first, so the known ones are found only if it is skipped
  // correctly.
  entry.U16(11).U8(0x44).U8(1).U8(9).U8(RangeTag).U8(2).U8(40).U8(60).U8(SettleTag).U8(2).U16(250);
  Bytes body = fields.bytes();
  body.insert(body.end(), mappings.begin(), mappings.end());
  body.insert(body.end(), entry.bytes().begin(), entry.bytes().end());
  // The checksum is computed over the finished fields, so the length changed above is already
  // included.
  Bytes file = WithBlock(body);
  file.push_back(0xEE);
  MappingTable table;
  const ProjectResult result = Read(file, table);
  ASSERT_TRUE(result.ok()) << U16ToUtf8(result.text);
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(table.at(0).levelFrom, 40);
  EXPECT_EQ(table.at(0).levelTo, 60);
  EXPECT_EQ(table.at(0).settleMs, 250);
}

TEST(ExtensionBlock, ADamagedOrNewerBlockFailsTheLoadNamingTheFileAndLeavesNoMapping) {
  Bytes badLength = RangeExample;
  // Offset 6 in the block is the low byte of its length, after 4 bytes of magic and 2 of version.
  // With 21 instead of 20, the checksum would end one byte behind the end of the file.
  badLength[58 + 6] = 0x15;  // one byte more than there is before the checksum
  Bytes shortLength = RangeExample;
  // With 19, the reader takes the last settle byte and the first three checksum bytes, 01 69 8A
  // 79, as the checksum.
  shortLength[58 + 6] = 0x13;  // the checksum is then read from the wrong place
  Bytes badChecksum = RangeExample;
  badChecksum.back() ^= 0x01;
  Bytes flipped = RangeExample;
  // Offset 24 is the From level: 10 bytes of block head, 6 of field head, 4 of count, 2 of entry
  // length, then tag and size. 27 would be a valid level, so only the checksum can reveal the
  // change.
  flipped[58 + 24] = 0x1B;  // a range byte changed, the checksum not
  Bytes cut(RangeExample.begin(), RangeExample.end() - 2);
  struct Case {
    const char* name;
    Bytes file;
    ProjectStatus status;
    std::string words;
  };
  // The cases built with WithBlock carry a matching checksum, so they get past that check and
  // reach the one they are meant for. Version 2 gives NewerBlock while 0 counts as damage, and
  // 10001 ms is one more than the longest settle time accepted above.
  const Case cases[] = {
      {"length past the end", badLength, ProjectStatus::DamagedBlock, "runs past the end of the file"},
      {"length too short", shortLength, ProjectStatus::DamagedBlock, "checksum does not match"},
      {"checksum", badChecksum, ProjectStatus::DamagedBlock, "checksum does not match"},
      {"changed byte", flipped, ProjectStatus::DamagedBlock, "checksum does not match"},
      {"cut inside the checksum", cut, ProjectStatus::DamagedBlock, "runs past the end of the file"},
      {"two entries for one mapping", WithBlock(MappingsField(2, {{26, 76, 0}, {1, 2, 0}})),
       ProjectStatus::DamagedBlock, "2 mapping entries for 1 mappings"},
      {"no entry for one mapping", WithBlock(MappingsField(0, {})), ProjectStatus::DamagedBlock,
       "0 mapping entries for 1 mappings"},
      {"from above to", WithBlock(MappingsField(1, {{77, 76, 0}})), ProjectStatus::DamagedBlock,
       "mapping 1 has From level 77 above To level 76"},
      {"settle too long", WithBlock(MappingsField(1, {{26, 76, 10001}})), ProjectStatus::DamagedBlock,
       "settle time of 10001 ms"},
      {"entry past its list", WithBlock([] {
         Bytes f = MappingsField(1, {{26, 76, 0}});
         // Skips the 6-byte field head and the 4-byte count to reach the low byte of the entry's
         // length.
         f[6 + 4] = 9;  // the entry claims 9 bytes, the list holds 8
         return f;
       }()),
       ProjectStatus::DamagedBlock, "runs past the end of the list"},
      {"field past the block", WithBlock({0x02, 0x00, 0xFF, 0x00, 0x00, 0x00}), ProjectStatus::DamagedBlock,
       "runs past the end of the block"},
      {"newer version", WithBlock(MappingsField(1, {{26, 76, 0}}), 2), ProjectStatus::NewerBlock,
       "block version 2; this Kelvaro reads version 1"},
      {"version 0", WithBlock(MappingsField(1, {{26, 76, 0}}), 0), ProjectStatus::DamagedBlock,
       "its version is 0"},
      {"empty input name", WithBlock(InputField("", MappingsField(1, {{26, 76, 0}}))), ProjectStatus::DamagedBlock,
       "the input name is 0 bytes"},
      {"input name too long", WithBlock(InputField(std::string(MaxInputName + 1, 'x'), MappingsField(1, {{26, 76, 0}}))),
       ProjectStatus::DamagedBlock, "the input name is " + std::to_string(MaxInputName + 1) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MappingTable table;
    const ProjectResult result = Read(c.file, table, u"/shows/show.keys");
    EXPECT_EQ(result.status, c.status);
    const std::string text = U16ToUtf8(result.text);
    EXPECT_THAT(text, HasSubstr("\"/shows/show.keys\""));
    EXPECT_THAT(text, HasSubstr(c.words));
    // The mapping itself stands before the block and is intact, yet a bad block must not leave it
    // behind in the table.
    EXPECT_EQ(table.size(), 0);
    EXPECT_THAT(result.channelCount, Optional(24));  // read before the block
    EXPECT_EQ(StyleFor(result.status).icon, MessageIcon::Stop);
  }
}

}  // namespace
}  // namespace kelvaro::project
