// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/project_format.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "project/counted_string.h"
#include "project/extension_block.h"

namespace kelvaro::project {
namespace {

// The reader takes in all five words but judges only the first, the version.
constexpr std::int32_t HeaderWords[] = {WrittenVersion, 1, 130208, 0, 0};

std::u16string Number(long long value) {
  return AsciiToU16(std::to_string(value));
}

ProjectResult BadMapping(std::int32_t number, const std::u16string& problem) {
  ProjectResult result = Failure(ProjectStatus::InvalidMapping);
  result.text += u" Record " + Number(number) + u": " + problem;
  return result;
}

class Reader {
 public:
  // `channelCount` receives each channelCount as it is read; it lives outside
  // the reader so that a value read before an allocation failure survives it.
  Reader(ByteSource& source, MappingTable& table, std::optional<std::int32_t>& channelCount,
         ProjectExtras& extras, const ReadOptions& options)
      : in_(source), table_(table), channelCount_(channelCount), extras_(extras), options_(options) {
    // The locale's code page is looked up only when the caller gives none. codePage_ may then
    // point into this very object, so a copied or moved Reader would hold a pointer to the old
    // one.
    if (options.codePage == nullptr) ownCodePage_ = AnsiCodePage::ForCurrentLocale();
    codePage_ = options.codePage != nullptr ? options.codePage : &*ownCodePage_;
  }

  ProjectResult Run() {
    // All five words are read before the version is checked, so a file that ends within the header
    // gives PastEnd even if its first word is a wrong version.
    std::int32_t header[5] = {};
    for (std::int32_t& word : header) {
      if (const ReadStatus s = in_.ReadI32(word); s != ReadStatus::Ok) return Fail(s);
    }
    const std::int32_t version = header[0];
    if (version != 2 && version != 3) {
      ProjectResult result = Failure(ProjectStatus::InvalidVersion);
      result.version = version;
      return result;
    }
    ProjectResult result = ReadBody(version == 3);
    // Set for a failed body too; a failure within the header leaves the version at 0.
    result.version = version;
    return result;
  }

 private:
  ProjectResult ReadBody(bool withAppClass) {
    std::int32_t count = 0;
    if (const ReadStatus s = in_.ReadI32(count); s != ReadStatus::Ok) return Fail(s);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t number = i + 1;
      if (table_.size() >= MaxMappings) {
        return BadMapping(number, u"a project holds at most " + Number(MaxMappings) + u" mappings.");
      }
      auto mapping = std::make_unique<Mapping>();
      if (const ReadStatus s = in_.ReadI32(mapping->dmxChannel); s != ReadStatus::Ok) return Fail(s);
      if (mapping->dmxChannel < 0 || mapping->dmxChannel >= DmxSlots) {
        return BadMapping(number, u"DMX channel " + Number(mapping->dmxChannel) +
                                     u" is not within 0 to " + Number(DmxSlots - 1) + u".");
      }
      if (const ReadStatus s = ReadCountedString(in_, *codePage_, mapping->appName);
          s != ReadStatus::Ok) {
        return Fail(s);
      }
      if (withAppClass) {
        if (const ReadStatus s = ReadCountedString(in_, *codePage_, mapping->appClass);
            s != ReadStatus::Ok) {
          return Fail(s);
        }
      }
      std::int32_t keyCount = 0;
      if (const ReadStatus s = in_.ReadI32(keyCount); s != ReadStatus::Ok) return Fail(s);
      if (keyCount < 0 || keyCount > MaxKeys) {
        return BadMapping(number, u"key count " + Number(keyCount) + u" is not within 0 to " +
                                     Number(MaxKeys) + u".");
      }
      // Each key entry: the 32-bit code and a release byte (any value not 0 is a release).
      mapping->keys.resize(static_cast<std::size_t>(keyCount));
      for (KeyEvent& key : mapping->keys) {
        std::uint8_t up = 0;
        if (const ReadStatus s = in_.ReadI32(key.code); s != ReadStatus::Ok) return Fail(s);
        if (const ReadStatus s = in_.ReadU8(up); s != ReadStatus::Ok) return Fail(s);
        key.up = up != 0;
      }
      table_.Add(std::move(mapping));
      if (!withAppClass) {
        if (const ReadStatus s = ReadChannelCount(); s != ReadStatus::Ok) return Fail(s);
      }
    }
    if (withAppClass) {
      if (const ReadStatus s = ReadChannelCount(); s != ReadStatus::Ok) return Fail(s);
      ProjectResult block = ReadBlock(in_, table_, extras_, options_.fileName);
      // A cue at a level nobody chose is worse than none: no mapping stays.
      if (!block.ok()) table_.RemoveAll();
      return block;
    }
    return {};
  }

  // Stores a value only after a good read, so a failed one leaves the last count standing. Stored
  // values of 0 and 600 both become 512.
  ReadStatus ReadChannelCount() {
    std::int32_t stored = 0;
    const ReadStatus s = in_.ReadI32(stored);
    if (s == ReadStatus::Ok) channelCount_ = ClampChannelCount(stored);
    return s;
  }

  // Turns a failed read into a result. Only ReadStatus::Error leaves the switch, because its text
  // needs the file name and the errno kept by the buffered reader.
  ProjectResult Fail(ReadStatus status) const {
    switch (status) {
      case ReadStatus::End: return Failure(ProjectStatus::PastEnd);
      case ReadStatus::BadLength: return Failure(ProjectStatus::UnknownError);
      case ReadStatus::NoMemory: return Failure(ProjectStatus::OutOfMemory);
      case ReadStatus::Error: break;
      case ReadStatus::Ok: return {};
    }
    ProjectResult result;
    result.status = ProjectStatus::ReadError;
    result.text = PlatformErrorText(u"read", options_.fileName, in_.error());
    return result;
  }

  BufferedReader in_;
  MappingTable& table_;
  std::optional<std::int32_t>& channelCount_;
  ProjectExtras& extras_;
  const ReadOptions& options_;
  std::optional<AnsiCodePage> ownCodePage_;
  const AnsiCodePage* codePage_ = nullptr;
};

}  // namespace

ProjectResult ReadProject(ByteSource& source, MappingTable& table, const ReadOptions& options) {
  std::optional<std::int32_t> channelCount;
  ProjectExtras extras;
  ProjectResult result;
  try {
    Reader reader(source, table, channelCount, extras, options);
    result = reader.Run();
  } catch (const std::bad_alloc&) {
    // Allocation failures thrown in the reader end here, and what it had stored in channelCount
    // and extras is still handed on below.
    result = Failure(ProjectStatus::OutOfMemory);
  }
  result.channelCount = channelCount;
  result.extras = std::move(extras);
  return result;
}

int WriteProject(ByteSink& sink, const MappingTable& table, std::int32_t channelCount, const ProjectExtras& extras) {
  if (extras.input && (extras.input->empty() || extras.input->size() > MaxInputName)) return EINVAL;
  BufferedWriter out(sink);
  for (std::int32_t word : HeaderWords) out.WriteI32(word);
  out.WriteI32(table.size());
  for (int i = 0; i < table.size(); ++i) {
    const Mapping& mapping = table.at(i);
    out.WriteI32(mapping.dmxChannel);
    WriteCountedString(out, mapping.appName);
    WriteCountedString(out, mapping.appClass);
    const int keyCount = EventCount(mapping);
    out.WriteI32(keyCount);
    for (int j = 0; j < keyCount; ++j) {
      const KeyEvent& key = mapping.keys[static_cast<std::size_t>(j)];
      out.WriteI32(key.code);
      out.WriteU8(key.up ? 1 : 0);
    }
  }
  out.WriteI32(channelCount);
  if (NeedsBlock(table, extras)) out.Write(EncodeBlock(table, extras));
  out.Flush();
  return out.error();
}

}  // namespace kelvaro::project
