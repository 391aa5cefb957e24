#pragma once
// Loads a display profile on wlroots compositors (sway, Hyprland, labwc,
// river) through the wlr-gamma-control protocol: one control per output,
// whose `gamma_size` event gives the ramp size; the three ramps go to the
// compositor in a memory file.
//
// The compositor puts an output's own ramps back as soon as the client that
// set them goes away. So once the ramps are set, Cli leaves a small resident
// copy of itself that keeps the connection open: it ends when the next Cli
// replaces it (its PID is in $XDG_RUNTIME_DIR), when the compositor takes
// the control back or goes away, or on SIGTERM, and the screen then shows
// the compositor's own ramps again.
#include "platform/hid/linux/UniqueFd.h"
#include "tools/displayprofiles/DisplayProfiles.h"
#include "tools/displayprofiles/GammaLoad.h"

namespace orv::display {

struct WaylandOffers {
  bool reachable = false;     // a compositor answered on $WAYLAND_DISPLAY
  bool gammaControl = false;  // it announces zwlr_gamma_control_manager_v1
};
WaylandOffers AskWaylandCompositor();

// The file `set_gamma` takes: red, green and blue one after the other, read
// from its start. Invalid when no memory file could be made.
UniqueFd GammaTableFile(const GammaTable& table);

// In the calling process the result; on success a holder process goes on in
// the background.
LoadResult LoadThroughWlroots(const DisplayProfile& profile);

}  // namespace orv::display
