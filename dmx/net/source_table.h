// SPDX-License-Identifier: GPL-3.0-or-later
// The senders of one universe and the frame made of them: the sources with the
// highest priority count, and among those the highest level of each slot wins
// (HTP). A source that stays silent for the timeout is gone. A fixed number of
// places: a source beyond them is ignored until one frees, unless it outranks
// a source held (see Add). No allocation.
//
// Art-Net uses it with two places, one priority and a 10 s timeout; sACN with
// MaxSources places, the packets' priorities and 2.5 s.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "dmx/dmx_levels.h"

namespace kelvaro::net {

inline constexpr std::size_t MaxSources = 8;

// A source's identity: an sACN CID, or an Art-Net sender's IPv4 address.
using SourceKey = std::array<std::uint8_t, 16>;
SourceKey KeyOfAddress(std::uint32_t address);

// Frames a second, counted over windows of a second.
class FrameRate {
 public:
  using Clock = std::chrono::steady_clock;
  void Count(Clock::time_point now);
  // The rate of the last whole window; 0 once the source has been silent for
  // two.
  double At(Clock::time_point now) const;

 private:
  bool started_ = false;
  Clock::time_point start_{};
  std::uint32_t frames_ = 0;
  double rate_ = 0;
};

struct Source {
  SourceKey key{};
  std::array<char, 64> name{};  // NUL-terminated
  std::uint32_t address = 0;    // the sender's IPv4 address, host order
  std::uint8_t priority = 0;
  DmxLevels levels{};           // the last frame's, 0 beyond its length
  bool hasLevels = false;       // a frame with levels came
  std::uint8_t sequence = 0;    // the last accepted packet's
  bool hasSequence = false;
  std::chrono::steady_clock::time_point lastSeen{};
  FrameRate rate;

  std::string_view Name() const { return name.data(); }
  void SetName(std::string_view text);
  // The E1.31 sequence rule: false for a packet whose number is behind the
  // last accepted one by less than 20 (or equal to it); true otherwise, and
  // it becomes the last.
  bool AcceptSequence(std::uint8_t number);
  void SetLevels(std::span<const std::uint8_t> values);
};

class SourceTable {
 public:
  using Clock = std::chrono::steady_clock;
  SourceTable(std::size_t places, Clock::duration timeout);

  // The source with this key; null when there is none.
  Source* Find(const SourceKey& key);
  // A new source seen now, with the priority of its first packet. When every
  // place is taken, it takes the place of a source of lower priority (the
  // lowest, and of those the one silent longest), which could never count
  // beside it; null when there is none.
  Source* Add(const SourceKey& key, Clock::time_point now, std::uint8_t priority = 0);
  void Remove(const SourceKey& key);
  // Removes the sources silent since now - timeout; true when any went.
  bool Expire(Clock::time_point now);
  // When the next source times out if it stays silent; Clock's max() for none.
  Clock::time_point NextExpiry() const;

  // Sources with levels, the ones that make the frame.
  bool HasLevels() const;
  // The merged frame; all 0 without sources.
  void Merge(DmxLevels& out) const;
  // Whether the source counts in the merge (it has levels and the highest
  // priority among those that do).
  bool Counts(const Source& source) const;
  std::size_t size() const;

  // Every place, used or not (see used()).
  std::span<const Source> places() const { return {sources_.data(), places_}; }
  bool used(std::size_t k) const { return used_[k]; }

 private:
  std::uint8_t TopPriority() const;

  std::size_t places_;
  Clock::duration timeout_;
  std::array<Source, MaxSources> sources_{};
  std::array<bool, MaxSources> used_{};
};

}  // namespace kelvaro::net
