// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/extension_block.h"

#include <array>
#include <optional>

namespace kelvaro::project {
namespace {

// Encodes the level ranges, settle times and project settings as one checksummed block of tagged
// fields, and reads such a block back. Encoding collects the fields first, because their total
// length goes into the header in front of them. Reading checks the header, then the checksum, then
// each field through a Cursor, and keeps the results in local values. The table and the extras
// change after the last check has passed, so a refused block leaves no half-applied state.
// EntryValues starts from the defaults, which stand for any field an entry leaves out.
struct EntryValues {
  std::uint8_t from = DefaultLevelFrom;
  std::uint8_t to = DefaultLevelTo;
  std::int32_t settleMs = 0;
};

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The size counts the value alone, without the six bytes of tag and size before it.
void PutField(std::vector<std::uint8_t>& out, std::uint16_t tag, std::span<const std::uint8_t> value) {
  PutU16(out, tag);
  PutU32(out, static_cast<std::uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// Reads little-endian numbers from the block's bytes; every read checks the
// end, and a failed one leaves the cursor where it was.
class Cursor {
 public:
  // The cursor and the spans it hands out point into the caller's bytes, so the vector behind them
  // must not be resized or destroyed while they are in use.
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - at_; }
  bool U8(std::uint8_t& value) { return Take(1, [&](const std::uint8_t* p) { value = p[0]; }); }
  bool U16(std::uint16_t& value) {
    return Take(2, [&](const std::uint8_t* p) { value = static_cast<std::uint16_t>(p[0] | p[1] << 8); });
  }
  bool U32(std::uint32_t& value) {
    return Take(4, [&](const std::uint8_t* p) {
      // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
      // more would be shifted into the sign bit.
      value = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
              static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    });
  }
  bool Bytes(std::size_t count, std::span<const std::uint8_t>& out) {
    return Take(count, [&](const std::uint8_t* p) { out = {p, count}; });
  }

 private:
  template <typename Use>
  bool Take(std::size_t count, Use use) {
    // Compares with what is left instead of adding `count` to the position, so a huge size from
    // the file cannot wrap around. `at_` stays within the span, which keeps left() from going
    // below zero.
    if (left() < count) return false;
    use(bytes_.data() + at_);
    at_ += count;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::u16string Number(long long value) { return AsciiToU16(std::to_string(value)); }

std::u16string FileWords(std::u16string_view fileName) {
  if (fileName.empty()) return u"The project file";
  return u"The project file \"" + std::u16string(fileName) + u"\"";
}

ProjectResult Damaged(std::u16string_view fileName, const std::u16string& reason) {
  ProjectResult result;
  result.status = ProjectStatus::DamagedBlock;
  result.text = FileWords(fileName) + u" has a damaged block of level ranges: " + reason +
                u". No mapping was loaded.";
  return result;
}

// One mapping entry's fields; a reason when they are damaged.
std::optional<std::u16string> ReadEntry(std::span<const std::uint8_t> bytes, int number, EntryValues& values) {
  Cursor in(bytes);
  const std::u16string which = u"mapping " + Number(number);
  while (in.left() > 0) {
    std::uint8_t tag = 0, size = 0;
    std::span<const std::uint8_t> value;
    // The three reads run in order and stop at the first that fails: a lone last byte gives a tag
    // but no size. An entry of no bytes skips the loop and keeps the defaults.
    if (!in.U8(tag) || !in.U8(size) || !in.Bytes(size, value)) {
      return u"a field of " + which + u" runs past the end of its entry";
    }
    Cursor field(value);
    if (tag == RangeTag) {
      // The size test comes first, so a longer value is refused as well as a shorter one. A
      // repeated range tag overwrites the earlier range.
      if (size != 2 || !field.U8(values.from) || !field.U8(values.to)) return u"the range of " + which + u" is not 2 bytes";
      // Equal levels pass, so a range may be a single level. The values are already stored when
      // this fails, but ReadBlock then drops them all.
      if (values.from > values.to) {
        return which + u" has From level " + Number(values.from) + u" above To level " + Number(values.to);
      }
    } else if (tag == SettleTag) {
      std::uint16_t ms = 0;
      if (size != 2 || !field.U16(ms)) return u"the settle time of " + which + u" is not 2 bytes";
      if (ms > MaxSettleMs) {
        return which + u" has a settle time of " + Number(ms) + u" ms, above " + Number(MaxSettleMs);
      }
      values.settleMs = ms;
    }
    // Other tags belong to later versions of the program: skipped.
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // Built once, on the first call. Each entry is the result of eight single-bit steps for one byte
  // value, so the loop below needs one lookup per byte.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool NeedsBlock(const MappingTable& table, const ProjectExtras& extras) {
  if (!extras.empty()) return true;
  for (int i = 0; i < table.size(); ++i) {
    if (!HasDefaultTrigger(table.at(i))) return true;
  }
  return false;
}

std::vector<std::uint8_t> EncodeBlock(const MappingTable& table, const ProjectExtras& extras) {
  std::vector<std::uint8_t> fields;
  if (extras.input && extras.input->size() <= MaxInputName) {
    PutField(fields, InputTag,
             {reinterpret_cast<const std::uint8_t*>(extras.input->data()), extras.input->size()});
  }
  std::vector<std::uint8_t> mappings;
  // The count is written even when it is 0, as ReadBlock compares it with the size of its table.
  PutU32(mappings, static_cast<std::uint32_t>(table.size()));
  for (int i = 0; i < table.size(); ++i) {
    const Mapping& record = table.at(i);
    // A settle time of 300 (0x012C) is stored as 2C 01. With its 16-bit size in front an entry
    // takes 10 bytes, so three mappings make a value of 4 + 30 = 34 bytes.
    const std::uint8_t entry[] = {RangeTag, 2, record.levelFrom, record.levelTo, SettleTag, 2,
                                  static_cast<std::uint8_t>(record.settleMs),
                                  static_cast<std::uint8_t>(record.settleMs >> 8)};
    PutU16(mappings, sizeof entry);
    mappings.insert(mappings.end(), std::begin(entry), std::end(entry));
  }
  PutField(fields, MappingsTag, mappings);

  std::vector<std::uint8_t> block(std::begin(BlockMagic), std::end(BlockMagic));
  PutU16(block, BlockVersion);
  PutU32(block, static_cast<std::uint32_t>(fields.size()));
  block.insert(block.end(), fields.begin(), fields.end());
  // The checksum is computed before PutU32 appends it, so it covers everything but itself.
  PutU32(block, Crc32(block));
  return block;
}

// The four bytes taken to look for the magic are not put back into `in`, so this has to be the
// last thing read from it. An empty result stands both for a block applied and for no block found.
ProjectResult ReadBlock(BufferedReader& in, MappingTable& table, ProjectExtras& extras,
                        std::u16string_view fileName) {
  const auto readFailure = [&](ReadStatus status) {
    if (status == ReadStatus::Error) {
      ProjectResult result;
      result.status = ProjectStatus::ReadError;
      result.text = PlatformErrorText(u"read", fileName, in.error());
      return result;
    }
    return Damaged(fileName, u"it ends inside its header or before its checksum");
  };
  if (in.Remaining() < sizeof BlockMagic) return {};
  std::vector<std::uint8_t> block(sizeof BlockMagic);
  // A source that ends here has shown no magic, so it counts as having no block; a failed read is
  // still reported.
  if (const ReadStatus s = in.Read(block); s != ReadStatus::Ok) return s == ReadStatus::Error ? readFailure(s) : ProjectResult{};
  if (!std::equal(block.begin(), block.end(), std::begin(BlockMagic))) return {};  // other trailing bytes

  std::uint16_t version = 0;
  std::uint32_t length = 0;
  if (const ReadStatus s = in.ReadU16(version); s != ReadStatus::Ok) return readFailure(s);
  // Tested before the length and the checksum, so nothing after the version number of a newer form
  // is interpreted.
  if (version > BlockVersion) {
    ProjectResult result;
    result.status = ProjectStatus::NewerBlock;
    result.text = FileWords(fileName) + u" holds level ranges in a newer form (block version " + Number(version) +
                  u"; this Kelvaro reads version " + Number(BlockVersion) +
                  u"). Open it with a newer Kelvaro. No mapping was loaded.";
    return result;
  }
  if (version == 0) return Damaged(fileName, u"its version is 0");
  if (const ReadStatus s = in.ReadU32(length); s != ReadStatus::Ok) return readFailure(s);
  // Four bytes are set aside for the checksum: with 24 left, a length of 20 passes and 21 does
  // not. The first test keeps the subtraction from wrapping below zero, and the second also bounds
  // the resize below.
  if (in.Remaining() < 4 || length > in.Remaining() - 4) {
    return Damaged(fileName, u"its length of " + Number(length) + u" bytes runs past the end of the file");
  }
  // The checksum covers the header too, so the version and length go back into `block` as the same
  // bytes that were read.
  PutU16(block, version);
  PutU32(block, length);
  const std::size_t fieldsAt = block.size();
  block.resize(fieldsAt + length);
  std::uint32_t stored = 0;
  if (const ReadStatus s = in.Read(std::span(block).subspan(fieldsAt)); s != ReadStatus::Ok) return readFailure(s);
  if (const ReadStatus s = in.ReadU32(stored); s != ReadStatus::Ok) return readFailure(s);
  if (Crc32(block) != stored) return Damaged(fileName, u"the checksum does not match");

  // The fields, checked whole before anything is applied.
  Cursor fields(std::span<const std::uint8_t>(block).subspan(fieldsAt));
  // Values wait in `read` and `entries` until the whole block has been checked.
  ProjectExtras read;
  std::optional<std::vector<EntryValues>> entries;
  while (fields.left() > 0) {
    std::uint16_t tag = 0;
    std::uint32_t size = 0;
    std::span<const std::uint8_t> value;
    if (!fields.U16(tag) || !fields.U32(size) || !fields.Bytes(size, value)) {
      return Damaged(fileName, u"a field runs past the end of the block");
    }
    if (tag == InputTag) {
      if (size == 0 || size > MaxInputName) {
        return Damaged(fileName, u"the input name is " + Number(size) + u" bytes, not 1 to " + Number(MaxInputName));
      }
      read.input = std::string(value.begin(), value.end());
    } else if (tag == MappingsTag) {
      if (entries) return Damaged(fileName, u"it holds two lists of mappings");
      Cursor list(value);
      std::uint32_t count = 0;
      if (!list.U32(count)) return Damaged(fileName, u"the list of mappings has no count");
      // The mappings must already be in the table when the block is read. The test also limits the
      // allocation below to the table's own size, whatever count the file claims.
      if (count != static_cast<std::uint32_t>(table.size())) {
        return Damaged(fileName, u"it holds " + Number(count) + u" mapping entries for " +
                                     Number(table.size()) + u" mappings");
      }
      entries.emplace(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t entrySize = 0;
        std::span<const std::uint8_t> entry;
        if (!list.U16(entrySize) || !list.Bytes(entrySize, entry)) {
          return Damaged(fileName, u"the entry of mapping " + Number(i + 1) + u" runs past the end of the list");
        }
        if (auto reason = ReadEntry(entry, static_cast<int>(i + 1), (*entries)[i])) return Damaged(fileName, *reason);
      }
    }
    // Other tags belong to later versions of the program: skipped.
  }

  // A block without a list leaves the mappings alone. With one, the count check above guarantees
  // an entry for each index.
  if (entries) {
    for (int i = 0; i < table.size(); ++i) {
      const EntryValues& v = (*entries)[static_cast<std::size_t>(i)];
      SetTrigger(table.at(i), v.from, v.to, v.settleMs);
      table.UpdateLine(i);
    }
  }
  // Replaces the settings whole: a block without an input name clears one that `extras` held
  // before.
  extras = std::move(read);
  return {};
}

}  // namespace kelvaro::project
