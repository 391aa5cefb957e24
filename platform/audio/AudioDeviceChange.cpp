/*
 * Reduces the differences between two looks at one device to at most one notification code, and
 * builds the ID strings endpoints are known by.
 */
#include "platform/audio/AudioDeviceChange.h"

namespace orv {

std::optional<AudioEndpointEvent> ClassifyDeviceChange(const AudioDeviceSnapshot& before,
                                                       const AudioDeviceSnapshot& after) {
  // Tested first: when the port and its plugged state change together, only the property change is
  // reported.
  if (before.rate != after.rate || before.channels != after.channels ||
      before.channelMap != after.channelMap || before.activePort != after.activePort) {
    return AudioEndpointEvent::PropertyValueChanged;
  }
  if (before.portAvailable != after.portAvailable) return AudioEndpointEvent::DeviceStateChanged;
  return std::nullopt;
}

std::string EndpointId(AudioFlow flow, std::string_view deviceName) {
  std::string id = flow == AudioFlow::Render ? "sink/" : "source/";
  id += deviceName;
  return id;
}

}  // namespace orv
