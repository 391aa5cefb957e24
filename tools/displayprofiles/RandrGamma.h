#pragma once
// Loads a display profile into the gamma ramps of the X screen's outputs
// through RandR (1.2 or later): every connected output with a CRTC gets the
// ramps of its setting.
#include <string>
#include <vector>

#include "tools/displayprofiles/DisplayProfiles.h"

namespace orv::display {

struct ApplyResult {
  bool ok = false;
  std::string message;               // why it failed
  std::vector<std::string> outputs;  // the outputs that were set
};

// Uses the display named by $DISPLAY. Changes nothing when there is no
// display, no RandR or no output with a gamma ramp.
ApplyResult ApplyProfile(const DisplayProfile& profile);

}  // namespace orv::display
