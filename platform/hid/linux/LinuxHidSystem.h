#pragma once
// The hid facility on Linux: hidraw nodes found through udev, and simulated
// devices listening in the simulator folder, side by side.
#include <memory>

#include "platform/hid/HidSystem.h"

namespace orv {

std::unique_ptr<HidSystem> MakeLinuxHidSystem();

}  // namespace orv
