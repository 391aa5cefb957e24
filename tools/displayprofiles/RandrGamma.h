#pragma once
// Loads a display profile into the gamma ramps of the X screen's outputs
// through RandR (1.2 or later): every connected output with a CRTC gets the
// ramps of its setting.
#include "tools/displayprofiles/DisplayProfiles.h"
#include "tools/displayprofiles/GammaLoad.h"

namespace orv::display {

// Uses the display named by $DISPLAY. Changes nothing when there is no
// display, no RandR or no output with a gamma ramp, and refuses Xwayland,
// whose ramps never reach the screen.
LoadResult LoadThroughRandr(const DisplayProfile& profile);

}  // namespace orv::display
