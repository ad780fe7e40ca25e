// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual keyboard's keymap, compiled with libxkbcommon as a compositor
// and its clients compile it.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

#include "desktop/virtual_keys.h"
#include "desktop/wlroots/virtual_keymap.h"

namespace kelvaro::desktop {
namespace {

// Compiles the text from BuildVirtualKeymap into an xkb_state and asks that state which keysyms
// and modifiers the key presses give. SetUp builds everything anew for each test, so a modifier
// held or locked in one does not reach the next. Tests name keys by keysym and Code turns that
// into a keycode; Press changes the state that SymOf and Active read, so the order of calls
// matters. The deleter's overloads let one type free all three kinds of libxkbcommon object.
struct XkbDeleter {
  void operator()(xkb_context* p) const { xkb_context_unref(p); }
  void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
  void operator()(xkb_state* p) const { xkb_state_unref(p); }
};

class VirtualKeymapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keymap = BuildVirtualKeymap();
    // No include paths: the keymap must not depend on the system's XKB files.
    context.reset(xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                                 XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    compiled.reset(xkb_keymap_new_from_string(context.get(), keymap.text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS));
    // A keymap that does not compile gives null; stopping here keeps it from xkb_state_new and
    // shows the text that failed.
    ASSERT_TRUE(compiled) << keymap.text;
    state.reset(xkb_state_new(compiled.get()));
  }
  // XKB keycodes lie 8 above the evdev codes kept in keyFor: 30 there is 38 here. A keysym without
  // a key makes at() throw.
  xkb_keycode_t Code(std::uint32_t keysym) { return keymap.keyFor.at(keysym) + 8; }
  std::uint32_t SymOf(std::uint32_t keysym) { return xkb_state_key_get_one_sym(state.get(), Code(keysym)); }
  void Press(std::uint32_t keysym, bool down) {
    xkb_state_update_key(state.get(), Code(keysym), down ? XKB_KEY_DOWN : XKB_KEY_UP);
  }
  bool Active(const char* mod) {
    // The call gives -1 for a modifier the keymap does not have, so comparing with 0 makes that
    // count as not active.
    return xkb_state_mod_name_is_active(state.get(), mod, XKB_STATE_MODS_EFFECTIVE) > 0;
  }

  VirtualKeymap keymap;
  std::unique_ptr<xkb_context, XkbDeleter> context;
  std::unique_ptr<xkb_keymap, XkbDeleter> compiled;
  std::unique_ptr<xkb_state, XkbDeleter> state;
};

TEST_F(VirtualKeymapTest, EveryKeysymOfTheTableIsAloneOnTheFirstLevelOfItsOwnKey) {
  std::set<std::uint32_t> codes;
  for (const VirtualKey& key : VirtualKeyTable()) {
    // Entries with keysym 0 have nothing to look up in the keymap.
    if (key.keysym == 0) continue;
    SCOPED_TRACE(key.name);
    ASSERT_TRUE(keymap.keyFor.count(key.keysym));
    const xkb_keycode_t code = Code(key.keysym);
    EXPECT_LE(code, 255u) << "X11 clients through XWayland see only keycodes up to 255";
    EXPECT_EQ(SymOf(key.keysym), key.keysym);
    codes.insert(code);
  }
  // The set drops repeated codes, so two keysyms on one key would leave it smaller than keyFor.
  EXPECT_EQ(codes.size(), keymap.keyFor.size()) << "two keysyms share a key";
}

TEST_F(VirtualKeymapTest, ShiftGivesCapitalsAndTheUsShiftedSigns) {
  // F13 and keypad 5 stand for keys that Shift must leave unchanged.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {XKB_KEY_a, XKB_KEY_A}, {XKB_KEY_z, XKB_KEY_Z}, {XKB_KEY_1, XKB_KEY_exclam},
      {XKB_KEY_minus, XKB_KEY_underscore}, {XKB_KEY_F13, XKB_KEY_F13}, {XKB_KEY_KP_5, XKB_KEY_KP_5},
  };
  Press(XKB_KEY_Shift_L, true);
  EXPECT_TRUE(Active(XKB_MOD_NAME_SHIFT));
  for (const auto& [base, shifted] : cases) EXPECT_EQ(SymOf(base), shifted) << base;
  Press(XKB_KEY_Shift_L, false);
  EXPECT_FALSE(Active(XKB_MOD_NAME_SHIFT));
  for (const auto& [base, shifted] : cases) EXPECT_EQ(SymOf(base), base) << base;
}

TEST_F(VirtualKeymapTest, ModifierKeysSetTheirModifiers) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {XKB_KEY_Shift_R, XKB_MOD_NAME_SHIFT}, {XKB_KEY_Control_L, XKB_MOD_NAME_CTRL},
      {XKB_KEY_Control_R, XKB_MOD_NAME_CTRL}, {XKB_KEY_Alt_L, XKB_MOD_NAME_ALT},
      {XKB_KEY_Alt_R, XKB_MOD_NAME_ALT},      {XKB_KEY_Super_L, XKB_MOD_NAME_LOGO},
      {XKB_KEY_Super_R, XKB_MOD_NAME_LOGO},
  };
  for (const auto& [keysym, mod] : cases) {
    SCOPED_TRACE(mod);
    Press(keysym, true);
    EXPECT_TRUE(Active(mod));
    // Released before the next case, or a left key still down would make its right twin pass.
    Press(keysym, false);
    EXPECT_FALSE(Active(mod));
  }
  // Caps Lock locks until pressed again, and gives capitals.
  Press(XKB_KEY_Caps_Lock, true);
  Press(XKB_KEY_Caps_Lock, false);
  // Asked after the release, so only a lock can keep it active.
  EXPECT_TRUE(Active(XKB_MOD_NAME_CAPS));
  EXPECT_EQ(SymOf(XKB_KEY_q), static_cast<std::uint32_t>(XKB_KEY_Q));
}

}  // namespace
}  // namespace kelvaro::desktop
