#pragma once
// How a change of one sound-server device maps onto endpoint notification
// codes. Kept apart from the server client so the mapping is tested alone.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/AudioSystem.h"

namespace orv {

// Sinks named "orvkeycenter.eq.<pid>.<n>.<master>" are the suite's own
// equaliser in front of the output <master> (the audio driver control
// server's): not endpoints of their own. While one is the default output,
// the default render endpoint is its master.
inline constexpr std::string_view kSuiteEqualizerPrefix = "orvkeycenter.eq.";

// The output the suite's equaliser sink `name` plays into; `name` itself for
// any other sink.
inline std::string OutputBehindEqualizer(std::string_view name) {
  if (!name.starts_with(kSuiteEqualizerPrefix)) return std::string(name);
  const auto rest = name.substr(kSuiteEqualizerPrefix.size());
  const auto first = rest.find('.');
  const auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  return second == std::string_view::npos ? std::string() : std::string(rest.substr(second + 1));
}

// What the notifications compare of a device between two looks at it.
struct AudioDeviceSnapshot {
  std::string name;
  AudioFlow flow = AudioFlow::Render;
  bool monitor = false;  // a sink's monitor source: not an endpoint
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::string channelMap;
  std::string activePort;
  // Plugged state of the active port: 0 unknown, 1 unplugged, 2 plugged.
  int portAvailable = 0;

  // A device whose active port is known to be unplugged is not active.
  // The suite's equaliser is no endpoint either.
  bool Active() const {
    return !monitor && !name.starts_with(kSuiteEqualizerPrefix) && portAvailable != 1;
  }
};

// A change of format (rate, channels, channel map) or active port is a
// property change; a change of the port's plugged state is a state change;
// anything else (volume, mute, running or idle) is no notification.
std::optional<AudioEndpointEvent> ClassifyDeviceChange(const AudioDeviceSnapshot& before,
                                                       const AudioDeviceSnapshot& after);

// The endpoint ID string of a device: "sink/<name>" or "source/<name>".
std::string EndpointId(AudioFlow flow, std::string_view deviceName);

}  // namespace orv
