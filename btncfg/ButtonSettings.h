#pragma once
// What one user-defined button starts, as stored for the hub under
// HKEY_CURRENT_USER "Software\\OrvKeyCenter\\%X": "FuncOption" (0 the media
// player, 1 the web browser, 2 the program file) and "AppPath".
#include <string>

#include "common/Win32Types.h"

namespace orv {

class Registry;

struct ButtonSettings {
  DWORD choice = 0;
  std::string programPath;

  bool operator==(const ButtonSettings&) const = default;
};

// The most characters "AppPath" holds (the terminating zero not counted).
inline constexpr std::size_t kMaxProgramPathChars = 259;

// "Software\\OrvKeyCenter\\%X" for the button code.
std::string ButtonSettingsKey(DWORD buttonCode);

// Missing key or values give choice 0 and an empty path; a choice above 2
// becomes 0. "AppPath" is read with room for 260 characters and up to its
// first zero; a longer text, or one stored with a type other than a string,
// reads as empty.
ButtonSettings LoadButtonSettings(Registry& registry, DWORD buttonCode);

// Opens or creates the key and writes "FuncOption" and then "AppPath" (with
// its terminating zero). False when the key can be neither opened nor
// created or a write failed.
bool SaveButtonSettings(Registry& registry, DWORD buttonCode, const ButtonSettings& settings);

}  // namespace orv
