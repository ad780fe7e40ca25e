// Projects as JSON, for kelvaro-keys:
//
//   {"version": 3, "channelCount": 24, "mappings": [{"dmxChannel": 0,
//    "appName": "ab", "appClass": "", "keys": [{"code": 32, "up": false}]}]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/mapping_table.h"

namespace kelvaro::tools {

// One line of JSON (with a final newline) in the shape above. Texts are
// written as UTF-8; a lone surrogate in a name becomes U+FFFD.
std::string ExportJson(const MappingTable& table, std::int32_t channelCount, std::int32_t version);

struct ImportResult {
  bool ok = false;
  // The first problem: "<JSON pointer>: <what is wrong>", or a parse error.
  std::string error;
};

// Checks `json` and fills `table` (which must be empty) and `channelCount`.
// Rules: "channelCount" an integer 1..512; "mappings" an array of at most 24
// objects with "dmxChannel" an integer 0..511, optional "appName" and
// "appClass" strings, and "keys" an array of at most 20 objects with "code" a
// signed 32-bit integer and "up" true or false; "version", when given, 2 or 3.
// Other members are refused, so a misspelt name does not pass unnoticed.
// On failure the table may hold the mappings before the faulty one.
ImportResult ImportJson(std::string_view json, MappingTable& table, std::int32_t& channelCount);

}  // namespace kelvaro::tools
