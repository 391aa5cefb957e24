#pragma once
// What loading a profile into the screen's gamma came to, whichever way it
// reached the screen.
#include <string>
#include <utility>
#include <vector>

namespace orv::display {

enum class LoadStatus {
  Loaded,     // the ramps are set
  NoDisplay,  // nothing to load them into: no screen with gamma, a desktop
              // that offers no way, or a compositor that went away
  Refused,    // the desktop was asked and said no
};

// Cli's exit status when nothing was loaded because the display went away.
inline constexpr int kExitNoDisplay = 3;

struct LoadResult {
  LoadStatus status = LoadStatus::NoDisplay;
  std::string message;               // why it was not loaded
  std::vector<std::string> outputs;  // the outputs that were set

  static LoadResult Failed(LoadStatus status, std::string why) {
    return {status, std::move(why), {}};
  }
};

}  // namespace orv::display
