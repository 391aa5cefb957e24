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

// OrvKeyCenter/audio-driver.state in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state), else in the runtime folder
// ($XDG_RUNTIME_DIR). Empty, with a diagnostic line, when the user has none of
// them: the state is then not kept.
std::filesystem::path DriverStateFile();
// Where this process writes the file first, before it takes the file's place.
std::filesystem::path DriverStateTemporary(const std::filesystem::path& file);
// Lines that cannot be read are left out with a diagnostic line.
DriverStates ParseDriverStates(std::string_view text);
// The file and its folder are used only when they are this user's own and no
// symbolic link: anything else reads as no state, with a diagnostic line.
DriverStates LoadDriverStates(const std::filesystem::path& file);
// Written whole into a new file that then replaces the old one. The folder is
// made (0700) when missing; links are never followed.
bool SaveDriverStates(const std::filesystem::path& file, const DriverStates& states);

}  // namespace orv
