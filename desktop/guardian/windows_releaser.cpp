// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "desktop/guardian/releaser.h"

namespace kelvaro::desktop::guardian {

namespace {

// SendInput: the system's keyboard state is one for every process, so a
// release from here lets go of a key Kelvaro pressed.
class WindowsReleaser : public Releaser {
 public:
  bool Release(const std::vector<GuardKey>& keys) override {
    std::vector<INPUT> inputs;
    for (const GuardKey& key : keys) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = static_cast<WORD>(key.code);
      input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.code, MAPVK_VK_TO_VSC));
      input.ki.dwFlags = KEYEVENTF_KEYUP | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
      inputs.push_back(input);
    }
    if (inputs.empty()) return true;
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
  }
};

}  // namespace

std::unique_ptr<Releaser> MakeWindowsReleaser(std::string&) { return std::make_unique<WindowsReleaser>(); }

}  // namespace kelvaro::desktop::guardian
