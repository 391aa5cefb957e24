#pragma once
// The hub's settings under "Software\\OrvKeyCenter". Every operation is a
// complete open-access-close on the registry; nothing is cached. A missing
// key or value gives the default; a write into a missing per-user key is
// dropped, except for the sync period, which creates the key.
#include <optional>
#include <string>

#include "common/Win32Types.h"
#include "platform/registry/Registry.h"

namespace orv {

inline constexpr DWORD kDefaultSyncPeriodMs = 60000;
// What a user-defined button starts when "FuncOption" is missing.
inline constexpr DWORD kDefaultFuncOption = 2;

struct ButtonConfig {
  DWORD funcOption = kDefaultFuncOption;  // 0 media player, 1 browser, 2 AppPath
  std::optional<std::string> appPath;     // read for option 2 only
};

class HubSettings {
 public:
  explicit HubSettings(Registry& registry) : registry_(registry) {}

  // HKEY_LOCAL_MACHINE "InstallDir"; empty when missing or too long.
  std::string ReadInstallFolder();
  // "SecDisStartupMode"; 0 when missing.
  DWORD ReadScreenSetting();
  void WriteScreenSetting(DWORD value);
  // "SynMPTime"; when the key or the value is missing, 60000 is written
  // (creating the key) and returned.
  DWORD ReadSyncPeriod();
  void WriteCpuMode(DWORD mode);
  void WritePanelPresence(DWORD present);
  // "UnitapCinemaMode"; 0 when missing.
  DWORD ReadCinemaMode();
  void WriteCinemaMode(DWORD mode);
  // "FuncOption" and, for option 2, "AppPath" under "Software\\OrvKeyCenter\\%X".
  ButtonConfig ReadButtonConfig(DWORD buttonId);

  static std::string ButtonKey(DWORD buttonId);

 private:
  void WriteUserDword(const char* name, DWORD value);

  Registry& registry_;
};

}  // namespace orv
