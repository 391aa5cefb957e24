/*
 * The first test compares two snapshots of one device and expects at most one notification code
 * for the difference. The second checks which snapshots count as active endpoints and how an
 * endpoint id is formed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/audio/AudioDeviceChange.h"

namespace orv {
namespace {

TEST(AudioDeviceChange, MapsDeviceChangesToNotificationCodes) {
  // This is the earlier state in each comparison. Its last field is the port's availability, where
  // 2 still counts as present and 1 as unplugged.
  const AudioDeviceSnapshot base{
      "out", AudioFlow::Render, false, 48000, 2, "front-left,front-right", "analog-output-speaker",
      2};
  struct Case {
    const char* what;
    std::function<void(AudioDeviceSnapshot&)> change;
    std::optional<AudioEndpointEvent> event;
  };
  const Case cases[] = {
      {"nothing (a volume or mute change)", [](auto&) {}, std::nullopt},
      {"rate", [](auto& s) { s.rate = 44100; }, AudioEndpointEvent::PropertyValueChanged},
      {"channels", [](auto& s) { s.channels = 6; }, AudioEndpointEvent::PropertyValueChanged},
      {"channel map", [](auto& s) { s.channelMap = "front-right,front-left"; },
       AudioEndpointEvent::PropertyValueChanged},
      {"active port", [](auto& s) { s.activePort = "analog-output-headphones"; },
       AudioEndpointEvent::PropertyValueChanged},
      {"unplugged", [](auto& s) { s.portAvailable = 1; }, AudioEndpointEvent::DeviceStateChanged},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps one change from leaking into the next.
    AudioDeviceSnapshot after = base;
    c.change(after);
    EXPECT_EQ(ClassifyDeviceChange(base, after), c.event) << c.what;
  }
}

TEST(AudioDeviceChange, MonitorsAndUnpluggedDevicesAreNotActiveEndpoints) {
  AudioDeviceSnapshot device;
  device.flow = AudioFlow::Capture;
  EXPECT_TRUE(device.Active());
  // Only this field differs from the active snapshot above, so it alone decides.
  device.portAvailable = 1;
  EXPECT_FALSE(device.Active());
  AudioDeviceSnapshot monitor;
  monitor.monitor = true;
  EXPECT_FALSE(monitor.Active());
  // The prefix follows the flow, so an output and an input of the same name get different ids.
  EXPECT_EQ(EndpointId(AudioFlow::Render, "out"), "sink/out");
  EXPECT_EQ(EndpointId(AudioFlow::Capture, "in"), "source/in");
}

}  // namespace
}  // namespace orv
