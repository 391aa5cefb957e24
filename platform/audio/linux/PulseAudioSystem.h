#pragma once
// The audio facility on PulseAudio (and PipeWire's PulseAudio server):
// sinks are render endpoints, sources that are not monitors are capture
// endpoints, and a loopback is a float32 record stream on a sink's monitor.
#include "platform/audio/AudioSystem.h"
#include "platform/audio/linux/SysfsMediaDevices.h"

namespace orv {

class PulseAudioSystem final : public AudioSystem {
 public:
  // Connects with the client name `applicationName` shown by the server.
  explicit PulseAudioSystem(std::string applicationName = "OrvAvCtrl")
      : applicationName_(std::move(applicationName)) {}
  std::shared_ptr<AudioEndpointEnumerator> CreateEnumerator() override;
  // From sysfs (SysfsRoot()).
  std::optional<std::vector<MediaDevice>> PresentMediaDevices() override {
    return ListSysfsMediaDevices(SysfsRoot());
  }

 private:
  std::string applicationName_;
};

}  // namespace orv
