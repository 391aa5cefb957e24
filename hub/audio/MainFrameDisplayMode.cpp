// The display-mode step of the main frame (the cinema button, 0x8C): the
// next of four picture profiles, shown on the OSD and loaded by the display
// control centre's command-line tool.
#include <array>
#include <string>

#include "common/Messages.h"
#include "common/RegistryNames.h"
#include "hub/CMainFrame.h"

namespace orv {
namespace {

constexpr std::size_t kMaxLocation = 259;
constexpr std::size_t kMaxExpandedLocation = 260;
constexpr WPARAM kOsdKindDisplayMode = 1;

constexpr std::array<const char*, 4> kProfileArguments = {
    "Start Load Profilename=\"BramloUnitapDisplayNormalMode\"",
    "Start Load Profilename=\"BramloUnitapDisplayPictureMode\"",
    "Start Load Profilename=\"BramloUnitapDisplayMovieMode\"",
    "Start Load Profilename=\"BramloUnitapDisplayGameMode\"",
};

}  // namespace

void CMainFrame::SwitchDisplayMode() {
  const HWND osd = platform_.windows.FindWindow(kClassOsd);
  // Any stored value outside 0..2 (taken as unsigned) steps to 0, normal.
  DWORD mode = settings_.ReadCinemaMode() + 1;
  if (mode >= kProfileArguments.size()) mode = 0;
  if (osd != kNoWindow) {
    platform_.windows.PostMessage(osd, msgEqOsd, kOsdKindDisplayMode, static_cast<LPARAM>(mode));
  }
  const std::string arguments = kProfileArguments[mode];
  // Stored only into an existing key.
  settings_.WriteCinemaMode(mode);

  std::string location = ReadString(platform_.registry, Hive::LocalMachine, reg::kAtiCoreKey,
                                    reg::kAtiLocation, kMaxLocation)
                             .value_or(std::string());
  location = platform_.processes.ExpandEnvironmentStrings(location);
  if (CommandLineCharacters(location) > kMaxExpandedLocation) return;
  if (!platform_.processes.PathExists(location)) return;
  const std::string commandLine = "\"" + location + "\\Cli.exe\" " + arguments;
  StartCommandLine(commandLine, StartOptions{.hidden = true, .wait = false});
}

}  // namespace orv
