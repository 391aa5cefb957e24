#pragma once
// Devices of the "Media" setup class (sound hardware), each with its
// hardware-ID list (most specific first) and the name of the driver service
// bound to it.
#include <string>
#include <vector>

namespace orv {

struct MediaDevice {
  std::vector<std::string> hardwareIds;
  std::string service;  // empty when no driver is bound
};

}  // namespace orv
