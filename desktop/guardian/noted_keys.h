// SPDX-License-Identifier: GPL-3.0-or-later
// The guardian's note of the keys down: fed with the bytes that come over
// the pipe (records may arrive split), it keeps the keys pressed and not
// released since, in the order pressed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/guardian/guard_record.h"

namespace kelvaro::desktop::guardian {

class NotedKeys {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t size) {
    partial_.insert(partial_.end(), bytes, bytes + size);
    std::size_t at = 0;
    for (; at + kRecordSize <= partial_.size(); at += kRecordSize) {
      if (const auto record = Decode(partial_.data() + at)) Note(*record);
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // The keys down, last pressed first (the order to let go of them).
  std::vector<GuardKey> LastFirst() const { return {down_.rbegin(), down_.rend()}; }
  void Clear() { down_.clear(); }

 private:
  void Note(const GuardRecord& record) {
    const auto it = std::find(down_.begin(), down_.end(), record.key);
    if (record.down && it == down_.end()) down_.push_back(record.key);
    if (!record.down && it != down_.end()) down_.erase(it);
  }

  std::vector<GuardKey> down_;
  std::vector<std::uint8_t> partial_;
};

}  // namespace kelvaro::desktop::guardian
