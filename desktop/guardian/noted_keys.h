// SPDX-License-Identifier: GPL-3.0-or-later
// The guardian's note of the keys down: fed with the bytes that come over
// the pipe (records may arrive split), it keeps the keys pressed and not
// released since, in the order pressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/guardian/guard_record.h"
#include "desktop/keys_down.h"

namespace kelvaro::desktop::guardian {

class NotedKeys {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t size) {
    partial_.insert(partial_.end(), bytes, bytes + size);
    std::size_t at = 0;
    for (; at + kRecordSize <= partial_.size(); at += kRecordSize) {
      if (const auto record = Decode(partial_.data() + at)) down_.Note(record->key, record->down);
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // The keys down, last pressed first (the order to let go of them).
  std::vector<GuardKey> LastFirst() const { return down_.LastFirst(); }
  void Clear() { down_.Clear(); }

 private:
  KeysDown<GuardKey> down_;
  std::vector<std::uint8_t> partial_;
};

}  // namespace kelvaro::desktop::guardian
