#pragma once
// Loads a display profile into GNOME's screens through Mutter's display
// interface on the session bus (org.gnome.Mutter.DisplayConfig): the CRTCs
// and the outputs they drive from GetResources, each CRTC's ramp size from
// GetCrtcGamma, the ramps with SetCrtcGamma. Every call carries the serial
// of the screen layout; when the layout changed meanwhile, Mutter refuses
// it, and the load starts again once on the new layout.
#include "tools/displayprofiles/DisplayProfiles.h"
#include "tools/displayprofiles/GammaLoad.h"

namespace orv::display {

// True when a program owns org.gnome.Mutter.DisplayConfig on the session bus.
bool MutterDisplayConfigOnBus();

LoadResult LoadThroughMutter(const DisplayProfile& profile);

}  // namespace orv::display
