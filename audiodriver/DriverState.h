#pragma once
// The driver's state per device index, kept in a file so that it survives a
// restart of the program that loaded the driver:
//   # device effect preset master eqsink
//   1 1 12 alsa_output.pci-0000_00_1f.3.analog-stereo orvkeycenter.eq.3
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace orv {

struct DeviceState {
  std::int32_t effect = 0;  // 0 off, 1 on
  std::int32_t preset = 0;
  std::string master;    // the output the equaliser sits in front of
  std::string eqSink;    // the equaliser sink while the effect is on
  std::string previous;  // the default output before the effect came on
};

using DriverStates = std::map<std::int32_t, DeviceState>;

// $XDG_STATE_HOME/OrvKeyCenter/audio-driver.state
std::filesystem::path DriverStateFile();
// Lines that cannot be read are left out with a diagnostic line.
DriverStates ParseDriverStates(std::string_view text);
DriverStates LoadDriverStates(const std::filesystem::path& file);
// Written whole into a new file that then replaces the old one.
bool SaveDriverStates(const std::filesystem::path& file, const DriverStates& states);

}  // namespace orv
