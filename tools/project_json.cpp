// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/project_json.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelvaro::tools {
namespace {

using nlohmann::json;

// The library adds the quotes and escapes. With the replace handler, invalid UTF-8 becomes U+FFFD
// instead of making dump throw; the false argument leaves non-ASCII characters unescaped.
std::string Quoted(const std::string& utf8) {
  return json(utf8).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Escapes a member name for use in a JSON pointer, where / separates the steps and ~ starts an
// escape. One pass over the input means no escape is escaped again: a/b~c becomes a~1b~0c.
std::string EscapeToken(const std::string& name) {
  std::string token;
  for (char c : name) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

// Walks the document and remembers the first problem with its JSON pointer.
class Checker {
 public:
  const std::string& error() const { return error_; }

  // Returns false so that a check can end with `return Fail(...)`. A second call would overwrite
  // the first problem, so callers must stop as soon as a check fails.
  bool Fail(const std::string& pointer, const std::string& problem) {
    error_ = (pointer.empty() ? std::string("(root)") : pointer) + ": " + problem;
    return false;
  }

  // Refuses members other than `known`.
  bool OnlyMembers(const json& object, const std::string& pointer,
                   std::initializer_list<const char*> known) {
    // This json type keeps members sorted by name, so with several unknown members the first by
    // name is reported, not the first in the text.
    for (const auto& [name, value] : object.items()) {
      bool found = false;
      for (const char* k : known) found = found || name == k;
      if (!found) return Fail(pointer + "/" + EscapeToken(name), "unknown member");
    }
    return true;
  }

  // A required member; nullptr (and the problem noted) when it is missing.
  const json* Member(const json& object, const std::string& pointer, const char* name) {
    // The result points into `object` and is valid only while the document lives unchanged. The
    // name goes into the pointer unescaped, so it must not contain / or ~.
    const auto it = object.find(name);
    if (it == object.end()) {
      Fail(pointer + "/" + name, "missing");
      return nullptr;
    }
    return &*it;
  }

  // An integer within [low, high].
  std::optional<std::int64_t> Integer(const json& value, const std::string& pointer,
                                      std::int64_t low, std::int64_t high,
                                      const std::string& rangeText) {
    // The test is on the JSON type, not the value: 5.0 and 1e2 are read as floating point and
    // refused.
    if (!value.is_number_integer()) {
      Fail(pointer, "must be an integer");
      return std::nullopt;
    }
    // Non-negative numbers are kept unsigned and may not fit in 64 signed bits.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
      Fail(pointer, rangeText);
      return std::nullopt;
    }
    // An unsigned value that gets here is at most `high`, so the conversion cannot wrap. Without
    // the check above, 9223372036854775808 would turn negative and could pass a range that allows
    // negative numbers.
    const auto s = value.get<std::int64_t>();
    if (s < low || s > high) {
      Fail(pointer, rangeText);
      return std::nullopt;
    }
    return s;
  }

  // An optional string member, as UTF-16.
  bool Text(const json& object, const std::string& pointer, const char* name,
            std::u16string& text) {
    // A missing member leaves `text` as it was; a null is present and not a string, so it is
    // refused.
    const auto it = object.find(name);
    if (it == object.end()) return true;
    if (!it->is_string()) return Fail(pointer + "/" + name, "must be a string");
    text = Utf8ToU16(it->get_ref<const std::string&>());
    return true;
  }

  // Appends one key event to the mapping, and only after both members have passed, so a refused
  // key adds nothing. The caller enforces the limit on the number of keys.
  bool Key(const json& value, const std::string& pointer, kelvaro::Mapping& mapping) {
    if (!value.is_object()) return Fail(pointer, "must be an object");
    if (!OnlyMembers(value, pointer, {"code", "up"})) return false;
    const json* code = Member(value, pointer, "code");
    if (code == nullptr) return false;
    const auto codeValue = Integer(*code, pointer + "/code", std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(),
                                   "must be a signed 32-bit integer");
    if (!codeValue) return false;
    const json* up = Member(value, pointer, "up");
    if (up == nullptr) return false;
    if (!up->is_boolean()) return Fail(pointer + "/up", "must be true or false");
    mapping.keys.push_back({static_cast<std::int32_t>(*codeValue), up->get<bool>()});
    return true;
  }

  // Fills `mapping` step by step, so after a false return it may be half filled and must be thrown
  // away, as Project does.
  bool OneMapping(const json& value, const std::string& pointer, kelvaro::Mapping& mapping) {
    if (!value.is_object()) return Fail(pointer, "must be an object");
    if (!OnlyMembers(value, pointer, {"dmxChannel", "appName", "appClass", "levelFrom", "levelTo", "settleMs", "keys"})) {
      return false;
    }
    const json* channel = Member(value, pointer, "dmxChannel");
    if (channel == nullptr) return false;
    const auto channelValue =
        Integer(*channel, pointer + "/dmxChannel", 0, DmxSlots - 1, "must be 0 to 511");
    if (!channelValue) return false;
    mapping.dmxChannel = static_cast<std::int32_t>(*channelValue);
    if (!Text(value, pointer, "appName", mapping.appName)) return false;
    if (!Text(value, pointer, "appClass", mapping.appClass)) return false;
    // Starts from the defaults, in the same order as `fields` below; the loop matches the two by
    // index, so they must change together.
    std::int64_t trigger[3] = {DefaultLevelFrom, DefaultLevelTo, 0};
    const struct {
      const char* name;
      std::int64_t high;
      const char* rangeText;
    } fields[] = {{"levelFrom", 255, "must be 0 to 255"},
                  {"levelTo", 255, "must be 0 to 255"},
                  {"settleMs", MaxSettleMs, "must be 0 to 10000"}};
    for (int k = 0; k < 3; ++k) {
      const auto it = value.find(fields[k].name);
      if (it == value.end()) continue;
      const auto number = Integer(*it, pointer + "/" + fields[k].name, 0, fields[k].high, fields[k].rangeText);
      if (!number) return false;
      trigger[k] = *number;
    }
    // Compared after the defaults are filled in, so a file that gives only one of the two levels
    // is checked against the default of the other. Equal levels are allowed.
    if (trigger[0] > trigger[1]) return Fail(pointer + "/levelFrom", "must not be above levelTo");
    // The range checks above make these narrowing casts lossless.
    SetTrigger(mapping, static_cast<std::uint8_t>(trigger[0]), static_cast<std::uint8_t>(trigger[1]),
               static_cast<std::int32_t>(trigger[2]));
    const json* keys = Member(value, pointer, "keys");
    if (keys == nullptr) return false;
    if (!keys->is_array()) return Fail(pointer + "/keys", "must be an array");
    for (std::size_t j = 0; j < keys->size(); ++j) {
      const std::string at = pointer + "/keys/" + std::to_string(j);
      // Checked inside the loop so that the problem points at the first key too many: with 20
      // allowed, the 21st is reported as /keys/20 under its mapping.
      if (j >= static_cast<std::size_t>(MaxKeys)) return Fail(at, "a mapping holds at most 20 keys");
      if (!Key((*keys)[j], at, mapping)) return false;
    }
    return true;
  }

  // Mappings go into `table` as they are read, so a failure at a later one leaves the earlier ones
  // there. Pass an empty table, and discard it when this returns false.
  bool Project(const json& root, MappingTable& table, std::int32_t& channelCount, project::ProjectExtras& extras) {
    if (!root.is_object()) return Fail("", "must be an object");
    if (!OnlyMembers(root, "", {"version", "channelCount", "input", "mappings"})) return false;
    if (const auto it = root.find("input"); it != root.end()) {
      // The type is tested first because get_ref throws on a value that is not a string. The
      // length counts UTF-8 bytes, not characters.
      if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
          it->get_ref<const std::string&>().size() > project::MaxInputName) {
        return Fail("/input", "must be a string of 1 to 255 bytes");
      }
      extras.input = it->get<std::string>();
    }
    if (const auto it = root.find("version"); it != root.end()) {
      // The version may be left out, and a valid one is only checked: its value is not handed back
      // to the caller.
      if (!Integer(*it, "/version", 2, 3, "must be 2 or 3")) return false;
    }
    const json* count = Member(root, "", "channelCount");
    if (count == nullptr) return false;
    const auto countValue = Integer(*count, "/channelCount", 1, 512, "must be 1 to 512");
    if (!countValue) return false;
    const json* mappings = Member(root, "", "mappings");
    if (mappings == nullptr) return false;
    if (!mappings->is_array()) return Fail("/mappings", "must be an array");
    for (std::size_t i = 0; i < mappings->size(); ++i) {
      const std::string at = "/mappings/" + std::to_string(i);
      if (i >= static_cast<std::size_t>(MaxMappings)) {
        return Fail(at, "a project holds at most 24 mappings");
      }
      // Built outside the table, so a mapping that fails its checks is freed on return and never
      // added.
      auto mapping = std::make_unique<kelvaro::Mapping>();
      if (!OneMapping((*mappings)[i], at, *mapping)) return false;
      table.Add(std::move(mapping));
    }
    // Set last, so the caller's count changes only when the whole document is accepted.
    channelCount = static_cast<std::int32_t>(*countValue);
    return true;
  }

 private:
  std::string error_;
};

}  // namespace

// Writes the text by hand, which keeps the members in this order; a json object would sort them by
// name. Version 3 with 24 channels, no input and no mappings gives {"version": 3, "channelCount":
// 24, "mappings": []} and a line feed.
std::string ExportJson(const MappingTable& table, std::int32_t channelCount, std::int32_t version,
                       const project::ProjectExtras& extras) {
  std::string out = "{\"version\": " + std::to_string(version) + ", \"channelCount\": " + std::to_string(channelCount);
  if (extras.input) out += ", \"input\": " + Quoted(*extras.input);
  out += ", \"mappings\": [";
  for (int i = 0; i < table.size(); ++i) {
    const Mapping& mapping = table.at(i);
    if (i > 0) out += ", ";
    out += "{\"dmxChannel\": " + std::to_string(mapping.dmxChannel);
    out += ", \"appName\": " + Quoted(U16ToUtf8(mapping.appName));
    out += ", \"appClass\": " + Quoted(U16ToUtf8(mapping.appClass));
    // The three trigger members are written together or not at all. When they are absent,
    // OneMapping puts the defaults back on import.
    if (!HasDefaultTrigger(mapping)) {
      out += ", \"levelFrom\": " + std::to_string(mapping.levelFrom) + ", \"levelTo\": " +
             std::to_string(mapping.levelTo) + ", \"settleMs\": " + std::to_string(mapping.settleMs);
    }
    out += ", \"keys\": [";
    for (int j = 0; j < EventCount(mapping); ++j) {
      const KeyEvent& key = mapping.keys[static_cast<std::size_t>(j)];
      if (j > 0) out += ", ";
      out += "{\"code\": " + std::to_string(key.code) + ", \"up\": " + (key.up ? "true" : "false") + "}";
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

// Problems in the JSON come back in the result, with ok false and the message set. On failure
// `table` may already hold some mappings, while `channelCount` and `extras` are untouched.
// `extras` may be null when the caller does not want them.
ImportResult ImportJson(std::string_view text, MappingTable& table, std::int32_t& channelCount,
                        project::ProjectExtras* extras) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // what() reads "[json.exception.parse_error.101] parse error at line 1, ...".
    std::string message = e.what();
    if (const auto end = message.find("] "); message.starts_with("[json.") && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return {false, message};
  }
  Checker checker;
  // Read into a local first, so the caller's extras are replaced only after the whole document has
  // passed.
  project::ProjectExtras read;
  if (!checker.Project(root, table, channelCount, read)) return {false, checker.error()};
  if (extras) *extras = std::move(read);
  return {true, {}};
}

}  // namespace kelvaro::tools
