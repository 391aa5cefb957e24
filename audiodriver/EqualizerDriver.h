#pragma once
// The driver's sound effect on the user's sound server: switching it on for
// a device puts an equaliser sink (module-ladspa-sink with the ten-band
// octave equaliser "Eq10" of the caps plug-ins, one per channel) in front of
// that output, makes it the default when the output was, and moves the
// output's streams onto it; a preset sets its band gains, on the running
// equaliser through the server's D-Bus protocol where the server offers it,
// else by a new equaliser that takes over from the old one; switching it off
// moves the streams back, restores the default and removes the equaliser.
// The state of every device index is kept in a file.
//
// Device indexes count the sound server's outputs (leaving out equaliser
// sinks) and then its inputs (leaving out monitors), each in the server's
// order, as the audio facility lists endpoints. Results: 0 success, a
// negative HRESULT on failure, each failure with a diagnostic line.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "audiodriver/DriverState.h"
#include "audiodriver/EqPresets.h"
#include "audiodriver/LadspaControls.h"
#include "audiodriver/PulseControl.h"
#include "common/Win32Types.h"
#include "platform/audio/AudioDeviceChange.h"

namespace orv {

// Names of the equaliser sinks this driver creates.
inline constexpr std::string_view kEqSinkPrefix = kSuiteEqualizerPrefix;

class EqualizerDriver {
 public:
  struct Options {
    std::filesystem::path presetFile;  // the installed curves
    std::filesystem::path stateFile;
    std::string ladspaPlugin = "caps";
    std::string ladspaLabel = "Eq10";
    // Change a running equaliser's gains in place (false: always reload).
    bool changeInPlace = true;
  };
  // Called (on any thread) when the driver can no longer serve: the
  // equaliser sink went away behind its back or the sound server is gone.
  using LossHandler = std::function<void()>;

  EqualizerDriver(Options options, LossHandler onLoss);
  ~EqualizerDriver();

  // True when the sound server answers.
  bool Available();
  HRESULT GetEffect(std::int32_t device, std::int32_t& state);
  HRESULT SetEffect(std::int32_t device, std::int32_t state);
  HRESULT SelectPreset(std::int32_t device, std::int32_t preset);

 private:
  PulseControl* Connection();
  // The sink name of an output device index; failure when the index is no
  // output.
  HRESULT OutputOf(std::int32_t device, std::string& sink);
  // Drops "on" states whose equaliser sink is gone.
  void ForgetVanishedEqualizers();
  HRESULT SwitchOn(DeviceState& state, const std::string& master);
  HRESULT SwitchOff(DeviceState& state);
  // A new equaliser sink in front of `master` with the preset's curve.
  std::optional<std::string> LoadEqualizer(const std::string& master, std::int32_t preset);
  // Moves every stream on `from` to `to`.
  void MoveStreams(const std::string& from, const std::string& to);
  void UnloadEqualizer(const std::string& eqSink);
  // Gives the running equaliser the preset's gains; false when the server
  // cannot change them in place.
  bool ChangeInPlace(const std::string& eqSink, std::int32_t preset);
  LadspaControls* Controls();
  // Ends the controls' connection, and the protocol module when this driver
  // loaded it and no equaliser is on any more.
  void ReleaseControls();
  EqBandGains Gains(std::int32_t preset) const;
  void WatchEqualizers();
  void Save();
  void OnSinkRemoved(std::uint32_t index);

  Options options_;
  LossHandler onLoss_;
  std::mutex mutex_;  // serialises the calls; never taken by the server's thread
  std::unique_ptr<PulseControl> pulse_;
  std::unique_ptr<LadspaControls> controls_;
  std::optional<std::uint32_t> protocolModule_;  // module-dbus-protocol, loaded by this driver
  bool controlsRefused_ = false;                 // the server has no D-Bus protocol
  DriverStates states_;
  std::uint32_t generation_ = 0;
  // Sink indexes of the equaliser sinks in use, and those being removed on
  // purpose; read by the server's thread.
  std::mutex watchMutex_;
  std::set<std::uint32_t> watched_;
  std::atomic<bool> lost_{false};
};

}  // namespace orv
