// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "engine/mapping_table.h"
#include "list_mirror.h"

namespace kelvaro {
namespace {

using test::ListMirror;
using test::MakeMapping;

// The channel is padded to three digits and the codes are upper-case hexadecimal without padding,
// each followed by a space. Presses and releases look alike, so Ctrl+A down and up reads 11 41 41
// 11.
TEST(FormatLine, ShowsChannelTitleAndEveryCode) {
  struct Case {
    int channel;
    std::u16string title;
    std::vector<std::pair<int, bool>> keys;
    std::u16string line;
  };
  const Case cases[] = {
      {5, u"Show", {{0x11, false}, {0x41, false}, {0x41, true}, {0x11, true}}, u"Channel: 005, Show, 11 41 41 11 "},
      {0, u"", {}, u"Channel: 000, , "},
      {511, u"Präsentation", {{0x0D, false}}, u"Channel: 511, Präsentation, D "},
      {42, u"x", {{0xBA, true}}, u"Channel: 042, x, BA "},
      // a loaded code may be any 32-bit value: the line shows all of it
      {7, u"", {{-1, false}, {0x1234, true}}, u"Channel: 007, , FFFFFFFF 1234 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLine(*MakeMapping(c.channel, c.title, c.keys)), c.line);
  }
}

TEST(FormatLine, LeavesOutTheClassName) {
  EXPECT_EQ(FormatLine(*MakeMapping(3, u"T", {}, u"xterm")), u"Channel: 003, T, ");
}

TEST(FormatLine, ShowsAnotherRangeAndASettleTimeAfterTheNumber) {
  struct Case {
    int from, to, settleMs;
    std::u16string line;
  };
  // The brackets appear when either the range or the settle time differs from the default; a
  // settle time alone brings the range along.
  const Case cases[] = {
      {128, 255, 0, u"Channel: 004, T, 20 "},  // the default: no range shown
      {26, 76, 0, u"Channel: 004 (26-76), T, 20 "},
      {128, 255, 500, u"Channel: 004 (128-255, 500 ms), T, 20 "},
      {0, 0, 10000, u"Channel: 004 (0-0, 10000 ms), T, 20 "},
  };
  for (const Case& c : cases) {
    MappingTable table;
    auto record = MakeMapping(4, u"T", {{0x20, false}});
    SetTrigger(*record, static_cast<std::uint8_t>(c.from), static_cast<std::uint8_t>(c.to), c.settleMs);
    table.Add(std::move(record));
    EXPECT_EQ(table.GetLine(0), c.line);
    // The fired mark still takes the first word.
    table.MarkLine(0, true);
    // Both spellings have seven letters, so cutting at 7 keeps everything from the colon on.
    EXPECT_EQ(table.GetLine(0), u"CHANNEL" + c.line.substr(7));
  }
}

TEST(MappingTable, ListMirrorsEveryOperation) {
  MappingTable table;
  ListMirror list;
  table.SetObserver(&list);
  for (int channel = 0; channel < 5; ++channel) table.Add(MakeMapping(channel, u"w"));
  ASSERT_EQ(table.size(), 5);
  EXPECT_EQ(list.lines.back(), u"Channel: 004, w, ");

  // Removing position 2 of 5 moves the later entries up one place.
  table.RemoveAt(2);
  ASSERT_EQ(table.size(), 4);
  EXPECT_EQ(table.at(2).dmxChannel, 3);
  EXPECT_EQ(table.at(3).dmxChannel, 4);

  table.MarkLine(1, true);
  EXPECT_EQ(table.GetLine(1), u"CHANNEL: 001, w, ");
  table.MarkLine(1, false);
  EXPECT_EQ(table.GetLine(1), u"Channel: 001, w, ");

  for (int i = 0; i < table.size(); ++i) EXPECT_EQ(list.lines.at(i), table.GetLine(i));
  EXPECT_EQ(list.lines.size(), 4u);

  table.RemoveAll();
  EXPECT_EQ(table.size(), 0);
  EXPECT_TRUE(list.lines.empty());
  table.RemoveAll();  // nothing to do on an empty table
  EXPECT_EQ(table.size(), 0);
}

TEST(MappingTable, UpdateLineWritesChannelWhateverTheArmedState) {
  MappingTable table;
  ListMirror list;
  table.SetObserver(&list);
  table.Add(MakeMapping(9, u"a", {{0x20, false}}));
  table.at(0).state = TriggerState::Fired;
  table.MarkLine(0, true);
  table.at(0).appName = u"b";
  table.UpdateLine(0);
  EXPECT_EQ(table.GetLine(0), u"Channel: 009, b, 20 ");
  EXPECT_EQ(list.lines.at(0), u"Channel: 009, b, 20 ");
  EXPECT_EQ(table.at(0).state, TriggerState::Fired);
}

// What the table takes: a channel, at most MaxKeys events, an ordered range
// and a settle time within its bounds.
TEST(IsValidMapping, NeedsAChannelAndEveryFieldWithinItsBounds) {
  const struct {
    const char* name;
    void (*change)(Mapping&);
    bool valid;
  } cases[] = {
      {"channel 0", [](Mapping&) {}, true},
      {"no channel yet", [](Mapping& m) { m.dmxChannel = -1; }, false},
      {"channel 511", [](Mapping& m) { m.dmxChannel = 511; }, true},
      {"channel 512", [](Mapping& m) { m.dmxChannel = 512; }, false},
      {"twenty events", [](Mapping& m) { m.keys.resize(MaxKeys); }, true},
      {"twenty-one events", [](Mapping& m) { m.keys.resize(MaxKeys + 1); }, false},
      {"a range of one level", [](Mapping& m) { m.levelFrom = m.levelTo = 7; }, true},
      {"From above To", [](Mapping& m) { m.levelFrom = 8, m.levelTo = 7; }, false},
      {"the longest settle time", [](Mapping& m) { m.settleMs = MaxSettleMs; }, true},
      {"a settle time too long", [](Mapping& m) { m.settleMs = MaxSettleMs + 1; }, false},
      {"a negative settle time", [](Mapping& m) { m.settleMs = -1; }, false},
  };
  for (const auto& c : cases) {
    Mapping mapping;
    mapping.dmxChannel = 0;
    c.change(mapping);
    EXPECT_EQ(IsValidMapping(mapping), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace kelvaro
