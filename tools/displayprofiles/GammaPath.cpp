/*
 * Reads the session's environment variables and draws from them whether it is a Wayland session
 * and how to name its desktop in a message.
 */
#include "tools/displayprofiles/GammaPath.h"

#include <cstdlib>

namespace orv::display {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from null, so an unset variable reads as empty.
  return value ? value : "";
}

}  // namespace

SessionEnvironment SessionEnvironment::FromProcess() {
  return {Variable("WAYLAND_DISPLAY"), Variable("XDG_SESSION_TYPE"),
          Variable("XDG_CURRENT_DESKTOP")};
}

bool SessionEnvironment::IsWayland() const {
  return !waylandDisplay.empty() || sessionType == "wayland";
}

std::string UnsupportedDesktopLine(const SessionEnvironment& session) {
  // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first.
  const std::string desktop = session.currentDesktop.substr(0, session.currentDesktop.find(':'));
  // "ubuntu:GNOME" becomes "this desktop (ubuntu)".
  const std::string which =
      desktop.empty() ? "this Wayland desktop" : "this desktop (" + desktop + ")";
  return which + " does not let programs set the display's gamma";
}

}  // namespace orv::display
