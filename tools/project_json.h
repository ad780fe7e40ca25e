// SPDX-License-Identifier: GPL-3.0-or-later
// Projects as JSON, for kelvaro-keys:
//
//   {"version": 3, "channelCount": 24, "input": "ola:1", "mappings": [{"dmxChannel": 0,
//    "appName": "ab", "appClass": "", "levelFrom": 26, "levelTo": 76, "settleMs": 500,
//    "keys": [{"code": 32, "up": false}]}]}
//
// "input" is there only when the project names one; the three trigger
// members only for a mapping whose range or settle time is not the default
// (128..255, 0 ms).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/mapping_table.h"
#include "project/project_extras.h"

namespace kelvaro::tools {

// One line of JSON (with a final newline) in the shape above. Texts are
// written as UTF-8; a lone surrogate in a name becomes U+FFFD.
std::string ExportJson(const MappingTable& table, std::int32_t channelCount, std::int32_t version,
                       const project::ProjectExtras& extras = {});

struct ImportResult {
  bool ok = false;
  // The first problem: "<JSON pointer>: <what is wrong>", or a parse error.
  std::string error;
};

// Checks `json` and fills `table` (which must be empty) and `channelCount`.
// Rules: "channelCount" an integer 1..512; "mappings" an array of at most 24
// objects with "dmxChannel" an integer 0..511, optional "appName" and
// "appClass" strings, optional "levelFrom" and "levelTo" (0..255, from not
// above to; defaults 128 and 255) and "settleMs" (0..10000, default 0), and
// "keys" an array of at most 20 objects with "code" a
// signed 32-bit integer and "up" true or false; "version", when given, 2 or 3;
// "input", when given, a string of 1 to 255 bytes (into `extras`, if given).
// Other members are refused, so a misspelt name does not pass unnoticed.
// On failure the table may hold the mappings before the faulty one.
ImportResult ImportJson(std::string_view json, MappingTable& table, std::int32_t& channelCount,
                        project::ProjectExtras* extras = nullptr);

}  // namespace kelvaro::tools
