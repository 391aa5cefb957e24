#include "audiodriver/DriverState.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audiodriver";

bool ParseInt(const std::string& word, std::int32_t& value) {
  char* end = nullptr;
  const long number = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace

std::filesystem::path DriverStateFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = state && *state ? std::filesystem::path(state)
                                     : home && *home ? std::filesystem::path(home) / ".local/state"
                                                     : std::filesystem::path("/tmp");
  return base / "OrvKeyCenter" / "audio-driver.state";
}

DriverStates ParseDriverStates(std::string_view text) {
  DriverStates states;
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string device, effect, preset;
    DeviceState state;
    std::int32_t index = 0;
    words >> device >> effect >> preset >> state.master >> state.eqSink >> state.previous;
    if (!ParseInt(device, index) || !ParseInt(effect, state.effect) ||
        !ParseInt(preset, state.preset) || (state.effect != 0 && state.effect != 1) ||
        (state.effect == 1 && (state.master.empty() || state.eqSink.empty()))) {
      DebugLine(kCategory, "driver state line " + std::to_string(number) +
                               " cannot be read; that device starts with the effect off");
      continue;
    }
    if (state.previous == "-") state.previous.clear();
    if (state.effect == 0) state = DeviceState{0, state.preset, {}, {}, {}};
    states[index] = state;
  }
  return states;
}

DriverStates LoadDriverStates(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return ParseDriverStates(text.str());
}

bool SaveDriverStates(const std::filesystem::path& file, const DriverStates& states) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  const auto temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "# device effect preset master eqsink previous\n";
    for (const auto& [index, state] : states) {
      out << index << ' ' << state.effect << ' ' << state.preset;
      if (state.effect == 1) {
        out << ' ' << state.master << ' ' << state.eqSink << ' '
            << (state.previous.empty() ? "-" : state.previous);
      }
      out << '\n';
    }
    out.flush();
    if (!out) {
      DebugLine(kCategory, "cannot write " + temporary);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) DebugLine(kCategory, "cannot replace " + file.string() + ": " + error.message());
  return !error;
}

}  // namespace orv
