// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/wlroots/virtual_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/virtual_keys.h"

namespace kelvaro::desktop {

namespace {

// The second level of the keys that have one on a US keyboard.
constexpr std::pair<std::uint32_t, std::uint32_t> kUsShifted[] = {
    {XKB_KEY_1, XKB_KEY_exclam},          {XKB_KEY_2, XKB_KEY_at},
    {XKB_KEY_3, XKB_KEY_numbersign},      {XKB_KEY_4, XKB_KEY_dollar},
    {XKB_KEY_5, XKB_KEY_percent},         {XKB_KEY_6, XKB_KEY_asciicircum},
    {XKB_KEY_7, XKB_KEY_ampersand},       {XKB_KEY_8, XKB_KEY_asterisk},
    {XKB_KEY_9, XKB_KEY_parenleft},       {XKB_KEY_0, XKB_KEY_parenright},
    {XKB_KEY_semicolon, XKB_KEY_colon},   {XKB_KEY_equal, XKB_KEY_plus},
    {XKB_KEY_comma, XKB_KEY_less},        {XKB_KEY_minus, XKB_KEY_underscore},
    {XKB_KEY_period, XKB_KEY_greater},    {XKB_KEY_slash, XKB_KEY_question},
    {XKB_KEY_grave, XKB_KEY_asciitilde},  {XKB_KEY_bracketleft, XKB_KEY_braceleft},
    {XKB_KEY_backslash, XKB_KEY_bar},     {XKB_KEY_bracketright, XKB_KEY_braceright},
    {XKB_KEY_apostrophe, XKB_KEY_quotedbl}, {XKB_KEY_less, XKB_KEY_greater},
};

// One modifier or lock key, with the XKB strings written for it in two places: an interpret entry
// in xkb_compat and a modifier_map line in xkb_symbols. Both are needed for a virtual modifier to
// resolve to its real one.
struct Modifier {
  std::uint32_t keysym;
  const char* realMod;     // for modifier_map
  const char* action;      // the key's action in xkb_compat
  // A name used here must also be in the virtual_modifiers lines of xkb_types and xkb_compat.
  const char* virtualMod;  // or nullptr
};

// SetMods holds its modifier only while the key is down; LockMods keeps it on after the release
// until the next press.
constexpr Modifier kModifiers[] = {
    {XKB_KEY_Shift_L, "Shift", "SetMods(modifiers=Shift)", nullptr},
    {XKB_KEY_Shift_R, "Shift", "SetMods(modifiers=Shift)", nullptr},
    {XKB_KEY_Control_L, "Control", "SetMods(modifiers=Control)", nullptr},
    {XKB_KEY_Control_R, "Control", "SetMods(modifiers=Control)", nullptr},
    {XKB_KEY_Alt_L, "Mod1", "SetMods(modifiers=Mod1)", "Alt"},
    {XKB_KEY_Alt_R, "Mod1", "SetMods(modifiers=Mod1)", "Alt"},
    {XKB_KEY_Super_L, "Mod4", "SetMods(modifiers=Mod4)", "Super"},
    {XKB_KEY_Super_R, "Mod4", "SetMods(modifiers=Mod4)", "Super"},
    {XKB_KEY_Caps_Lock, "Lock", "LockMods(modifiers=Lock)", nullptr},
    {XKB_KEY_Num_Lock, "Mod2", "LockMods(modifiers=Mod2)", "NumLock"},
};

// Empty when xkbcommon has no name for the keysym, which it reports with a negative result.
std::string KeysymName(std::uint32_t keysym) {
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) return {};
  return name.data();
}

// 0 means no shifted sign, so the caller can use the result directly as a condition.
std::uint32_t ShiftedOf(std::uint32_t keysym) {
  for (const auto& [base, shifted] : kUsShifted) {
    if (base == keysym) return shifted;
  }
  return 0;
}

}  // namespace

VirtualKeymap BuildVirtualKeymap() {
  VirtualKeymap keymap;
  // One key per distinct keysym, in the table's order (several codes share
  // one keysym, e.g. VK_SHIFT and VK_LSHIFT).
  std::vector<std::uint32_t> keysyms;
  for (const VirtualKey& key : VirtualKeyTable()) {
    if (key.keysym != 0 && !keymap.keyFor.count(key.keysym)) {
      // Codes follow the order of keysyms: the entry at index i has evdev code i + 1. The loops
      // below recompute the code from the index, so both must change together.
      keymap.keyFor[key.keysym] = static_cast<std::uint32_t>(keysyms.size() + 1);  // evdev 1, XKB 9, ...
      keysyms.push_back(key.keysym);
    }
  }
  auto keyName = [](std::uint32_t evdev) { return "<K" + std::to_string(evdev + 8) + ">"; };

  std::string& out = keymap.text;
  out += "xkb_keymap {\n";
  // With the offset of 8, the range up to 255 holds evdev codes 1 to 247, so at most 247 distinct
  // keysyms.
  out += "xkb_keycodes \"kelvaro\" {\n  minimum = 8;\n  maximum = 255;\n";
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const std::uint32_t evdev = static_cast<std::uint32_t>(i + 1);
    out += "  " + keyName(evdev) + " = " + std::to_string(evdev + 8) + ";\n";
  }
  out += "  indicator 1 = \"Caps Lock\";\n  indicator 2 = \"Num Lock\";\n};\n";

  // ALPHABETIC has no entry for Shift and Lock together, so that pair falls back to the first
  // level: Shift with Caps Lock on types a small letter. TWO_LEVEL leaves Lock out, so Caps Lock
  // does not change digits or punctuation.
  out +=
      "xkb_types \"kelvaro\" {\n"
      "  virtual_modifiers NumLock,Alt,Super;\n"
      "  type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
      "  type \"TWO_LEVEL\" { modifiers = Shift; map[Shift] = Level2;\n"
      "    level_name[Level1] = \"Base\"; level_name[Level2] = \"Shift\"; };\n"
      "  type \"ALPHABETIC\" { modifiers = Shift+Lock; map[Shift] = Level2; map[Lock] = Level2;\n"
      "    level_name[Level1] = \"Base\"; level_name[Level2] = \"Caps\"; };\n"
      "};\n";

  out += "xkb_compat \"kelvaro\" {\n  virtual_modifiers NumLock,Alt,Super;\n";
  for (const Modifier& mod : kModifiers) {
    // Keys the table cannot send get no entry. For Shift_L the line reads: interpret Shift_L {
    // action = SetMods(modifiers=Shift); };
    if (!keymap.keyFor.count(mod.keysym)) continue;
    out += "  interpret " + KeysymName(mod.keysym) + " { ";
    if (mod.virtualMod) out += std::string("virtualModifier = ") + mod.virtualMod + "; ";
    out += std::string("action = ") + mod.action + "; };\n";
  }
  // These names must match the indicators declared in xkb_keycodes. NumLock stands for Mod2 here
  // through Num_Lock's interpret entry and its modifier_map line.
  out +=
      "  indicator \"Caps Lock\" { modifiers = Lock; };\n"
      "  indicator \"Num Lock\" { modifiers = NumLock; };\n"
      "};\n";

  out += "xkb_symbols \"kelvaro\" {\n  name[Group1] = \"Kelvaro\";\n";
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const std::uint32_t keysym = keysyms[i];
    const std::string name = keyName(static_cast<std::uint32_t>(i + 1));
    const std::uint32_t upper = xkb_keysym_to_upper(keysym);
    // A key that stays ONE_LEVEL gives the same keysym whether Shift is held or not.
    std::string type = "ONE_LEVEL", levels = KeysymName(keysym);
    // For XKB_KEY_a the levels become "a, A"; for XKB_KEY_1, handled by the next branch, "1,
    // exclam". Second-level keysyms are not added to keyFor, which knows first levels only.
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z && upper != keysym) {
      type = "ALPHABETIC";
      levels += ", " + KeysymName(upper);
    } else if (const std::uint32_t shifted = ShiftedOf(keysym)) {
      type = "TWO_LEVEL";
      levels += ", " + KeysymName(shifted);
    }
    out += "  key " + name + " { type = \"" + type + "\", symbols[Group1] = [ " + levels + " ] };\n";
  }
  for (const Modifier& mod : kModifiers) {
    const auto it = keymap.keyFor.find(mod.keysym);
    if (it != keymap.keyFor.end()) {
      out += std::string("  modifier_map ") + mod.realMod + " { " + keyName(it->second) + " };\n";
    }
  }
  // Closes xkb_symbols, then the xkb_keymap block opened at the start.
  out += "};\n};\n";
  return keymap;
}

}  // namespace kelvaro::desktop
