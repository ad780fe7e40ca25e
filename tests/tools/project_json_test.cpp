// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/project_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project_test_support.h"

namespace kelvaro::tools {
namespace {

using project::testing::AddWorkedExample;
using project::testing::MakeMapping;
using ::testing::HasSubstr;

// Turns mapping tables into JSON and back, and checks both the exact text and the error messages.
// Export is compared character by character, and its output is then fed to import, whose table
// must match the original mapping by mapping. Broken documents come from two small builders and
// must give one message that names the place, while the caller's channel count stays as it was. A
// table is filled afresh for each case, so nothing carries over between them.
constexpr char WorkedExampleJson[] =
    "{\"version\": 3, \"channelCount\": 24, \"mappings\": [{\"dmxChannel\": 0, \"appName\": \"ab\", "
    "\"appClass\": \"\", \"keys\": [{\"code\": 32, \"up\": false}, {\"code\": 32, \"up\": true}]}]}\n";

// Wraps the members in a document that is otherwise valid, so an error can come only from them.
std::string OneMapping(const std::string& members) {
  return R"({"channelCount": 24, "mappings": [{)" + members + "}]}";
}

// The version and channel count are written as passed in. A table without mappings still gives an
// empty array, and the text ends in a line break.
TEST(ProjectJson, ExportsInTheDocumentedShape) {
  MappingTable table;
  AddWorkedExample(table);
  EXPECT_EQ(ExportJson(table, 24, 3), WorkedExampleJson);
  MappingTable empty;
  EXPECT_EQ(ExportJson(empty, 512, 2), "{\"version\": 2, \"channelCount\": 512, \"mappings\": []}\n");
}

// Covers the outer limits: the highest channel, the smallest and largest 32-bit codes, and a
// character that takes two UTF-16 units. The channel count is 1 although a mapping uses channel
// 511, so the two are not checked against each other.
TEST(ProjectJson, ImportsWhatItExportsIncludingEscapesAndExtremeCodes) {
  MappingTable table;
  table.Add(MakeMapping(511, u"Quote \" back\\slash\ttab \u00E9 \U0001F600", u"Class/1",
                        {{INT32_MIN, false}, {INT32_MAX, true}, {-1, false}}));
  AddWorkedExample(table);
  const std::string json = ExportJson(table, 1, 3);

  MappingTable back;
  // Starts at a value that import refuses, so the 1 found later must have come from the JSON.
  std::int32_t channelCount = 0;
  const ImportResult result = ImportJson(json, back, channelCount);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(channelCount, 1);
  ASSERT_EQ(back.size(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(project::testing::SameMapping(back.at(i), table.at(i)));
}

// The trigger members are written together for a mapping that differs from the defaults and left
// out for one that doesn't. The input travels in the extras, outside the table.
TEST(ProjectJson, CarriesRangesSettleTimesAndTheInputWithDefaultsWhenLeftOut) {
  MappingTable table;
  AddWorkedExample(table);
  SetTrigger(table.at(0), 26, 76, 500);
  table.Add(MakeMapping(4, u"", u"", {}));  // default: no trigger members
  project::ProjectExtras extras;
  extras.input = "ola:2";
  const std::string json = ExportJson(table, 24, 3, extras);
  EXPECT_EQ(json,
            "{\"version\": 3, \"channelCount\": 24, \"input\": \"ola:2\", \"mappings\": [{\"dmxChannel\": 0, "
            "\"appName\": \"ab\", \"appClass\": \"\", \"levelFrom\": 26, \"levelTo\": 76, \"settleMs\": 500, "
            "\"keys\": [{\"code\": 32, \"up\": false}, {\"code\": 32, \"up\": true}]}, {\"dmxChannel\": 4, "
            "\"appName\": \"\", \"appClass\": \"\", \"keys\": []}]}\n");

  MappingTable back;
  std::int32_t channelCount = 0;
  project::ProjectExtras backExtras;
  const ImportResult result = ImportJson(json, back, channelCount, &backExtras);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(back.size(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(project::testing::SameMapping(back.at(i), table.at(i)));
  EXPECT_EQ(backExtras.input, std::optional<std::string>("ola:2"));

  // One member alone: the others keep their defaults.
  MappingTable partial;
  // The extras argument is left out here, as it may be when the caller has no use for the input.
  ASSERT_TRUE(ImportJson(OneMapping(R"("dmxChannel": 1, "levelFrom": 0, "keys": [])"), partial, channelCount).ok);
  EXPECT_EQ(partial.at(0).levelFrom, 0);
  EXPECT_EQ(partial.at(0).levelTo, 255);
  EXPECT_EQ(partial.at(0).settleMs, 0);
}

// A missing name reads as an empty string. The keys array is present but empty, which is enough;
// leaving it out is an error that a later test checks. The channel count of 512 is the highest
// allowed.
TEST(ProjectJson, NamesAndKeysMayBeLeftOutOrEmpty) {
  MappingTable table;
  std::int32_t channelCount = 0;
  const ImportResult result =
      ImportJson(R"({"channelCount": 512, "mappings": [{"dmxChannel": 3, "keys": []}]})", table, channelCount);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(table.at(0).dmxChannel, 3);
  EXPECT_EQ(table.at(0).appName, u"");
  EXPECT_TRUE(table.at(0).keys.empty());
}

// Builds documents just beyond a limit: 25 mappings without keys fail at index 24, and one mapping
// with 21 keys fails at index 20. The separator is put in front of every element but the first, as
// JSON allows no trailing comma.
std::string Mappings(int count, int keys) {
  std::string out = R"({"channelCount": 24, "mappings": [)";
  for (int i = 0; i < count; ++i) {
    out += i > 0 ? ", " : "";
    out += R"({"dmxChannel": 1, "keys": [)";
    for (int j = 0; j < keys; ++j) out += std::string(j > 0 ? ", " : "") + R"({"code": 65, "up": false})";
    out += "]}";
  }
  return out + "]}";
}


// The error is the complete expected message: the place, a colon and the reason.
struct BadJson {
  std::string json;
  std::string error;
};

// Places are given as JSON Pointers, where "/" inside a name is written ~1 and "~" is written ~0,
// so member "a/b~" becomes a~1b~0. Number limits are tried one step outside, such as 0 and 513 for
// the channel count. 24.0 is refused although its value is whole, since the way the number is
// written decides.
TEST(ProjectJson, ReportsTheFirstProblemWithItsPointer) {
  const BadJson cases[] = {
      {"[]", "(root): must be an object"},
      {R"({"mappings": []})", "/channelCount: missing"},
      {R"({"channelCount": 0, "mappings": []})", "/channelCount: must be 1 to 512"},
      {R"({"channelCount": 513, "mappings": []})", "/channelCount: must be 1 to 512"},
      {R"({"channelCount": "24", "mappings": []})", "/channelCount: must be an integer"},
      {R"({"channelCount": 24.0, "mappings": []})", "/channelCount: must be an integer"},
      {R"({"channelCount": 24, "mappings": {}})", "/mappings: must be an array"},
      {R"({"version": 4, "channelCount": 24, "mappings": []})", "/version: must be 2 or 3"},
      {R"({"channelCount": 24, "mappings": [], "colour": 1})", "/colour: unknown member"},
      {Mappings(25, 0), "/mappings/24: a project holds at most 24 mappings"},
      {Mappings(1, 21), "/mappings/0/keys/20: a mapping holds at most 20 keys"},
      {R"({"channelCount": 24, "mappings": [7]})", "/mappings/0: must be an object"},
      {OneMapping(R"("keys": [])"), "/mappings/0/dmxChannel: missing"},
      {OneMapping(R"("dmxChannel": 512, "keys": [])"), "/mappings/0/dmxChannel: must be 0 to 511"},
      {OneMapping(R"("dmxChannel": -1, "keys": [])"), "/mappings/0/dmxChannel: must be 0 to 511"},
      {OneMapping(R"("dmxChannel": 1)"), "/mappings/0/keys: missing"},
      {OneMapping(R"("dmxChannel": 1, "appName": 5, "keys": [])"), "/mappings/0/appName: must be a string"},
      {OneMapping(R"("dmxChannel": 1, "appname": "x", "keys": [])"), "/mappings/0/appname: unknown member"},
      {OneMapping(R"("dmxChannel": 1, "a/b~": 0, "keys": [])"), "/mappings/0/a~1b~0: unknown member"},
      {OneMapping(R"("dmxChannel": 1, "keys": [{"code": 2147483648, "up": true}])"),
       "/mappings/0/keys/0/code: must be a signed 32-bit integer"},
      {OneMapping(R"("dmxChannel": 1, "keys": [{"code": -2147483649, "up": true}])"),
       "/mappings/0/keys/0/code: must be a signed 32-bit integer"},
      {OneMapping(R"("dmxChannel": 1, "keys": [{"up": true}])"), "/mappings/0/keys/0/code: missing"},
      {OneMapping(R"("dmxChannel": 1, "keys": [{"code": 1, "up": 1}])"),
       "/mappings/0/keys/0/up: must be true or false"},
      {OneMapping(R"("dmxChannel": 1, "levelFrom": 256, "keys": [])"), "/mappings/0/levelFrom: must be 0 to 255"},
      {OneMapping(R"("dmxChannel": 1, "levelTo": -1, "keys": [])"), "/mappings/0/levelTo: must be 0 to 255"},
      {OneMapping(R"("dmxChannel": 1, "levelFrom": 129, "levelTo": 128, "keys": [])"),
       "/mappings/0/levelFrom: must not be above levelTo"},
      {OneMapping(R"("dmxChannel": 1, "settleMs": 10001, "keys": [])"), "/mappings/0/settleMs: must be 0 to 10000"},
      {R"({"channelCount": 24, "input": "", "mappings": []})", "/input: must be a string of 1 to 255 bytes"},
      {R"({"channelCount": 24, "input": 1, "mappings": []})", "/input: must be a string of 1 to 255 bytes"},
  };
  for (const BadJson& c : cases) {
    SCOPED_TRACE(c.json);
    MappingTable table;
    // No row contains 77, so finding it afterwards shows that a refused import leaves the caller's
    // value alone, even where the JSON had a valid channel count.
    std::int32_t channelCount = 77;
    const ImportResult result = ImportJson(c.json, table, channelCount);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(channelCount, 77);
  }
}

// The texts are a document cut short, an empty one, and one where byte C3 opens a two-byte
// sequence that 28 can't complete. Only the words "parse error" are required, which leaves the
// rest of the message free to change.
TEST(ProjectJson, RejectsTextThatIsNotJsonOrNotUtf8) {
  for (const std::string& text : {std::string("{\"channelCount\": 24,"), std::string(""),
                                 OneMapping("\"dmxChannel\": 1, \"appName\": \"\xC3\x28\", \"keys\": []")}) {
    SCOPED_TRACE(text);
    MappingTable table;
    std::int32_t channelCount = 0;
    const ImportResult result = ImportJson(text, table, channelCount);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("parse error"));
    // The table must stay empty, so a failed parse leaves no half-read mappings behind.
    EXPECT_EQ(table.size(), 0);
  }
}

}  // namespace
}  // namespace kelvaro::tools
