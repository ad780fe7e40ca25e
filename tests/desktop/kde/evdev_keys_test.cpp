// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual-key table for KWin against the keymap KWin starts with (evdev
// rules, pc105, us), compiled by libxkbcommon as KWin does: every key sent
// types what its virtual-key code names, with Num Lock on or off, and no key
// left unsent has a plain key of its own there.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

#include "desktop/kde/evdev_keys.h"
#include "desktop/virtual_keys.h"

namespace kelvaro::desktop {
namespace {

constexpr std::uint32_t kEvdevOffset = 8;  // xkb keycode = evdev code + 8

class UsKeymap : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    ASSERT_TRUE(context_);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_TRUE(keymap_) << "the us keymap does not compile (package xkb-data)";
    numLockOff_.reset(xkb_state_new(keymap_.get()));
    numLockOn_.reset(xkb_state_new(keymap_.get()));
    const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap_.get(), XKB_MOD_NAME_NUM);
    ASSERT_NE(numLock, XKB_MOD_INVALID);
    xkb_state_update_mask(numLockOn_.get(), 0, 0, 1u << numLock, 0, 0, 0);
  }
  xkb_keysym_t Sym(xkb_state* state, std::uint16_t evdev) {
    return xkb_state_key_get_one_sym(state, evdev + kEvdevOffset);
  }
  // Every keysym the keymap gives without a modifier, by any key.
  std::set<xkb_keysym_t> PlainKeysyms() {
    std::set<xkb_keysym_t> syms;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_.get()); k <= xkb_keymap_max_keycode(keymap_.get()); ++k) {
      syms.insert(xkb_state_key_get_one_sym(numLockOff_.get(), k));
    }
    return syms;
  }

  struct Unref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
  };
  std::unique_ptr<xkb_context, Unref> context_;
  std::unique_ptr<xkb_keymap, Unref> keymap_;
  std::unique_ptr<xkb_state, Unref> numLockOff_, numLockOn_;
};

TEST_F(UsKeymap, EachKeySentTypesWhatItsCodeNamesWhateverTheNumLockState) {
  int sent = 0;
  for (const VirtualKey& vk : VirtualKeyTable()) {
    const std::uint16_t evdev = EvdevKeyForVirtualKey(vk.code);
    if (evdev == 0) continue;
    ++sent;
    SCOPED_TRACE(vk.name);
    xkb_keysym_t expected = vk.keysym;
    if (vk.code >= 0x60 && vk.code <= 0x69) expected = XKB_KEY_0 + (vk.code - 0x60);  // main-row digit
    EXPECT_EQ(Sym(numLockOff_.get(), evdev), expected) << "evdev " << evdev;
    EXPECT_EQ(Sym(numLockOn_.get(), evdev), expected) << "evdev " << evdev << " with Num Lock";
  }
  EXPECT_GT(sent, 100);  // letters, digits, keypad, F1-F12, modifiers, punctuation, media
}

TEST_F(UsKeymap, NoKeyIsLeftUnsentThatTheKeymapHas) {
  const std::set<xkb_keysym_t> plain = PlainKeysyms();
  // Mode_switch sits on a made-up keycode (<MDSW>), not on a key of the keyboard.
  const std::set<std::uint8_t> noRealKey = {0x1F};
  for (const VirtualKey& vk : VirtualKeyTable()) {
    if (vk.keysym == 0 || EvdevKeyForVirtualKey(vk.code) != 0 || noRealKey.count(vk.code)) continue;
    SCOPED_TRACE(vk.name);
    EXPECT_EQ(plain.count(vk.keysym), 0u) << "the us keymap has a key for " << vk.xName;
  }
}

}  // namespace
}  // namespace kelvaro::desktop
