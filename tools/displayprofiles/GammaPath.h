#pragma once
// Which way a gamma ramp reaches the screen in the session Cli runs in. On
// Wayland the compositor owns the screen: GNOME (Mutter) takes ramps over
// its D-Bus display interface, wlroots compositors (sway, Hyprland, labwc,
// river) through the wlr-gamma-control protocol, and the others (KDE Plasma,
// for one) let no program set them; RandR there would only reach Xwayland,
// which changes nothing on the screen. On X11, RandR.
#include <string>
#include <string_view>

namespace orv::display {

enum class GammaPath { Randr, Mutter, Wlroots, Unsupported };

struct SessionEnvironment {
  std::string waylandDisplay;  // $WAYLAND_DISPLAY
  std::string sessionType;     // $XDG_SESSION_TYPE
  std::string currentDesktop;  // $XDG_CURRENT_DESKTOP

  static SessionEnvironment FromProcess();
  bool IsWayland() const;
};

// What the Wayland session's compositor offers, found out by asking it.
struct CompositorOffers {
  bool mutterDisplayConfig = false;  // org.gnome.Mutter.DisplayConfig on the session bus
  bool waylandReachable = false;     // a Wayland compositor answered
  bool wlrGammaControl = false;      // it announces zwlr_gamma_control_manager_v1
};

// `offers` is only asked for in a Wayland session.
template <typename Probe>
GammaPath ChooseGammaPath(const SessionEnvironment& session, Probe&& offers) {
  if (!session.IsWayland()) return GammaPath::Randr;
  const CompositorOffers found = offers();
  if (found.mutterDisplayConfig) return GammaPath::Mutter;
  if (found.wlrGammaControl) return GammaPath::Wlroots;
  // A stale WAYLAND_DISPLAY with no compositor behind it: the X display may
  // still be a real X server (the RandR path refuses Xwayland itself).
  if (!found.waylandReachable) return GammaPath::Randr;
  return GammaPath::Unsupported;
}

// The one line Cli prints on a desktop that does not let programs set gamma.
std::string UnsupportedDesktopLine(const SessionEnvironment& session);

}  // namespace orv::display
