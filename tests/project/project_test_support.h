// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the project-file tests: a byte builder for hand-made
// files, a scratch folder.
#pragma once

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mapping_table.h"
#include "project/project_format.h"

namespace kelvaro::project::testing {

using Bytes = std::vector<std::uint8_t>;

// Builds a project file byte by byte, little-endian.
class FileBuilder {
 public:
  FileBuilder& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  FileBuilder& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  FileBuilder& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  FileBuilder& U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)).U32(v >> 32); }
  FileBuilder& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  FileBuilder& Raw(std::initializer_list<std::uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw);
    return *this;
  }
  FileBuilder& Chars(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // The five header words as the program writes them, with `version` first.
  FileBuilder& Header(std::int32_t version) {
    return I32(version).I32(1).I32(130208).I32(0).I32(0);
  }
  // A counted string in the written form (UTF-16 tag, one-byte length).
  FileBuilder& Tagged(std::u16string_view text) {
    Raw({0xFF, 0xFE, 0xFF}).U8(static_cast<std::uint8_t>(text.size()));
    for (char16_t unit : text) U16(unit);
    return *this;
  }
  // An 8-bit counted string with a one-byte length.
  FileBuilder& Narrow(std::string_view text) {
    return U8(static_cast<std::uint8_t>(text.size())).Chars(text);
  }
  // keyCount and the key entries: a press and a release of each code.
  FileBuilder& PressRelease(std::initializer_list<std::int32_t> codes) {
    I32(static_cast<std::int32_t>(codes.size() * 2));
    for (std::int32_t code : codes) I32(code).U8(0).I32(code).U8(1);
    return *this;
  }
  // A complete version 3 mapping with an empty appClass.
  FileBuilder& Record3(std::int32_t channel, std::u16string_view name,
                       std::initializer_list<std::int32_t> codes) {
    return I32(channel).Tagged(name).Tagged(u"").PressRelease(codes);
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The channel count a caller holds after a load, as the main window applies
// it: the result's when it carries one, else the value from before.
inline std::int32_t Applied(const ProjectResult& result, std::int32_t before) {
  return result.channelCount.value_or(before);
}

inline std::unique_ptr<Mapping> MakeMapping(std::int32_t channel, std::u16string name,
                                            std::u16string windowClass,
                                            std::initializer_list<std::pair<std::int32_t, bool>> keys) {
  auto mapping = std::make_unique<Mapping>();
  mapping->dmxChannel = channel;
  mapping->appName = std::move(name);
  mapping->appClass = std::move(windowClass);
  for (const auto& [code, up] : keys) {
    mapping->keys.push_back({code, up});
  }
  return mapping;
}

// The one mapping of the 58-byte example: channel 0, "ab", space pressed and released.
inline void AddWorkedExample(MappingTable& table) {
  table.Add(MakeMapping(0, u"ab", u"", {{0x20, false}, {0x20, true}}));
}

inline bool SameMapping(const Mapping& a, const Mapping& b) {
  return a.dmxChannel == b.dmxChannel && a.appName == b.appName && a.appClass == b.appClass &&
         a.keys == b.keys &&
         a.levelFrom == b.levelFrom && a.levelTo == b.levelTo && a.settleMs == b.settleMs;
}

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
#ifdef _WIN32
    for (unsigned n = std::random_device()(); n != 0; ++n) {
      const auto candidate = std::filesystem::temp_directory_path() / ("kelvaro-test-" + std::to_string(n));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        break;
      }
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvaro-test-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
#endif
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Switches LC_ALL for the life of the object.
class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) {
    if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleGuard() { std::setlocale(LC_ALL, previous_.c_str()); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_ = "C";
  bool active_ = false;
};

}  // namespace kelvaro::project::testing
