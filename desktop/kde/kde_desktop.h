// The desktop on KDE Plasma's Wayland session (KWin): keys through KWin's fake
// input (org_kde_kwin_fake_input), windows from Plasma's window management
// (org_kde_plasma_window_management). KWin offers both only to a program
// whose executable is the Exec of a desktop entry that asks for them
// (X-KDE-Wayland-Interfaces), which Kelvaro's installed entry does.
#pragma once

#include <memory>
#include <string>

#include "desktop/wayland/wayland_desktop.h"

namespace kelvaro::desktop {

class KdeDesktop : public wayland::WaylandDesktop {
 public:
  explicit KdeDesktop(std::string display = {});
  // Releases the held keys and closes the connection.
  ~KdeDesktop() override;

  std::string Name() const override { return "kde"; }

  // The compositor's objects (defined in the .cpp file).
  struct State;

 protected:
  void InjectKey(std::uint8_t virtualKey, bool keyUp) override;
  void BindGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) override;
  std::string Missing() const override;
  // Authenticates for fake input (once per connection).
  std::string Prepare() override;
  void Activate(wayland::Window& window) override;
  void Unbind() override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelvaro::desktop
