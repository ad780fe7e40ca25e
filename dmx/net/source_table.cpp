// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/net/source_table.h"

#include <algorithm>
#include <cstring>

namespace kelvaro::net {

// Keeps the senders of one universe in a fixed array and merges their levels. A place is live only
// while its used_ flag is set: removal and expiry just clear the flag, and Add resets the slot
// before reuse. TopPriority decides for both Counts and Merge which sources make the frame. Find
// and Add return pointers into the array, so a later Add may give the same slot to another key.
SourceKey KeyOfAddress(std::uint32_t address) {
  SourceKey key{};
  // Most significant byte first: 0x01020304 gives 1, 2, 3, 4, and the other twelve bytes stay 0.
  for (int k = 0; k < 4; ++k) key[k] = static_cast<std::uint8_t>(address >> (24 - 8 * k));
  return key;
}

void FrameRate::Count(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  ++frames_;
  const auto elapsed = now - start_;
  // The window closes on the first frame at or past one second, so the count is divided by its
  // real length: 45 frames in 1.125 s give 40.
  if (elapsed >= std::chrono::seconds(1)) {
    rate_ = frames_ / std::chrono::duration<double>(elapsed).count();
    start_ = now;
    frames_ = 0;
  }
}

double FrameRate::At(Clock::time_point now) const {
  if (now - start_ >= std::chrono::seconds(2)) return 0;
  return rate_;
}

void Source::SetName(std::string_view text) {
  name.fill(0);
  // At most 63 bytes are copied over the zeroed array, which leaves the final 0 that Name() needs.
  if (!text.empty()) std::memcpy(name.data(), text.data(), std::min(text.size(), name.size() - 1));
}

bool Source::AcceptSequence(std::uint8_t number) {
  if (hasSequence) {
    // The eight-bit wrap read as signed gives the distance around the circle. After 250, number 3
    // gives 9 and passes; after 10, number 5 gives -5 and is dropped; after 100, number 80 gives
    // -20 and passes, so a restarted count gets through.
    const auto difference = static_cast<std::int8_t>(static_cast<std::uint8_t>(number - sequence));
    if (difference <= 0 && difference > -20) return false;
  }
  sequence = number;
  hasSequence = true;
  return true;
}

void Source::SetLevels(std::span<const std::uint8_t> values) {
  const std::size_t n = std::min(values.size(), levels.size());
  std::memcpy(levels.data(), values.data(), n);
  std::fill(levels.begin() + static_cast<std::ptrdiff_t>(n), levels.end(), 0);
  hasLevels = true;
}

SourceTable::SourceTable(std::size_t places, Clock::duration timeout)
    : places_(std::clamp<std::size_t>(places, 1, MaxSources)), timeout_(timeout) {}

Source* SourceTable::Find(const SourceKey& key) {
  for (std::size_t k = 0; k < places_; ++k) {
    if (used_[k] && sources_[k].key == key) return &sources_[k];
  }
  return nullptr;
}

Source* SourceTable::Add(const SourceKey& key, Clock::time_point now, std::uint8_t priority) {
  std::size_t place = places_;
  for (std::size_t k = 0; k < places_ && place == places_; ++k) {
    if (!used_[k]) place = k;
  }
  if (place == places_) {
    // Full: the weakest source below the newcomer's priority gives way.
    for (std::size_t k = 0; k < places_; ++k) {
      const Source& s = sources_[k];
      if (s.priority >= priority) continue;
      // Among sources at 50, 80 and 50, a newcomer at 70 takes the place of the 50 silent longest;
      // a newcomer at 50 gets none.
      if (place == places_ || s.priority < sources_[place].priority ||
          (s.priority == sources_[place].priority && s.lastSeen < sources_[place].lastSeen)) {
        place = k;
      }
    }
    if (place == places_) return nullptr;
  }
  used_[place] = true;
  // Clears the former source's levels, sequence and rate. The priority argument only served the
  // choice above; the caller sets the field.
  sources_[place] = Source{};
  sources_[place].key = key;
  sources_[place].lastSeen = now;
  return &sources_[place];
}

void SourceTable::Remove(const SourceKey& key) {
  for (std::size_t k = 0; k < places_; ++k) {
    if (used_[k] && sources_[k].key == key) used_[k] = false;
  }
}

bool SourceTable::Expire(Clock::time_point now) {
  bool any = false;
  for (std::size_t k = 0; k < places_; ++k) {
    if (used_[k] && now - sources_[k].lastSeen >= timeout_) {
      used_[k] = false;
      any = true;
    }
  }
  return any;
}

SourceTable::Clock::time_point SourceTable::NextExpiry() const {
  auto next = Clock::time_point::max();
  for (std::size_t k = 0; k < places_; ++k) {
    if (used_[k]) next = std::min(next, sources_[k].lastSeen + timeout_);
  }
  return next;
}

bool SourceTable::HasLevels() const {
  for (std::size_t k = 0; k < places_; ++k) {
    if (used_[k] && sources_[k].hasLevels) return true;
  }
  return false;
}

std::uint8_t SourceTable::TopPriority() const {
  std::uint8_t top = 0;
  for (std::size_t k = 0; k < places_; ++k) {
    if (used_[k] && sources_[k].hasLevels) top = std::max(top, sources_[k].priority);
  }
  return top;
}

bool SourceTable::Counts(const Source& source) const { return source.hasLevels && source.priority == TopPriority(); }

void SourceTable::Merge(DmxLevels& out) const {
  out.fill(0);
  const std::uint8_t top = TopPriority();
  for (std::size_t k = 0; k < places_; ++k) {
    const Source& s = sources_[k];
    // Without any levels top is 0, which a source can also have, so hasLevels is tested as well.
    if (!used_[k] || !s.hasLevels || s.priority != top) continue;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::max(out[i], s.levels[i]);
  }
}

std::size_t SourceTable::size() const {
  return static_cast<std::size_t>(std::count(used_.begin(), used_.begin() + static_cast<std::ptrdiff_t>(places_), true));
}

}  // namespace kelvaro::net
