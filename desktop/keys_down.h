// SPDX-License-Identifier: GPL-3.0-or-later
// The keys held down: pressed and not released since, in the order they were
// pressed. One note of them for whoever must let go of them later: the
// desktop (by virtual key), the key guard and the guardian (by the window
// system's own key).
#pragma once

#include <algorithm>
#include <vector>

namespace kelvaro::desktop {

template <typename Key>
class KeysDown {
 public:
  // A press of a key not down yet is noted; true when it was not down.
  bool Press(const Key& key) {
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
    keys_.push_back(key);
    return true;
  }
  // A release; true when the key was down (a release never pressed is not noted).
  bool Release(const Key& key) {
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    if (it == keys_.end()) return false;
    keys_.erase(it);
    return true;
  }
  // Notes a press or a release.
  void Note(const Key& key, bool down) {
    if (down) {
      Press(key);
    } else {
      Release(key);
    }
  }
  bool Has(const Key& key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }
  bool Empty() const { return keys_.empty(); }
  // The last one pressed, no longer noted (the order to let go of them). Only when not Empty().
  Key TakeLast() {
    const Key key = keys_.back();
    keys_.pop_back();
    return key;
  }
  // First pressed first.
  const std::vector<Key>& Keys() const { return keys_; }
  // Last pressed first.
  std::vector<Key> LastFirst() const { return {keys_.rbegin(), keys_.rend()}; }
  void Clear() { keys_.clear(); }

 private:
  std::vector<Key> keys_;
};

}  // namespace kelvaro::desktop
