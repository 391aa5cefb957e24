// Cli: loads a named display profile into the screen's gamma ramps, as the
// hub's cinema button asks for, the way the session allows: GNOME's display
// interface, wlroots' gamma control, or RandR on X11. Exit status: 0 loaded,
// 1 unknown profile, 2 usage, 3 no display to load it into (this desktop
// offers no way, or its compositor went away), 4 the desktop refused the
// ramp, or the setting could not be written.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/RegistryNames.h"
#include "platform/registry/linux/FileRegistry.h"
#include "tools/displayprofiles/CliCommandLine.h"
#include "tools/displayprofiles/DisplayProfiles.h"
#include "tools/displayprofiles/GammaPath.h"
#include "tools/displayprofiles/MutterGamma.h"
#include "tools/displayprofiles/RandrGamma.h"
#include "tools/displayprofiles/WlrGamma.h"

namespace {

constexpr int kExitUnknownProfile = 1;
constexpr int kExitUsage = 2;
using orv::display::kExitNoDisplay;
constexpr int kExitNotWritten = 4;

orv::display::DisplayProfiles LoadProfiles() {
  auto profiles = orv::display::DisplayProfiles::BuiltIn();
  const auto file = orv::display::FindProfileFile();
  if (!file) return profiles;
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> diagnostics;
  profiles.Apply(text.str(), file->string(), diagnostics);
  for (const auto& line : diagnostics) std::fprintf(stderr, "Cli: %s\n", line.c_str());
  return profiles;
}

orv::display::LoadResult LoadAsTheSessionAllows(const orv::display::DisplayProfile& profile) {
  using orv::display::GammaPath;
  const auto session = orv::display::SessionEnvironment::FromProcess();
  const auto path = orv::display::ChooseGammaPath(session, [] {
    orv::display::CompositorOffers offers;
    offers.mutterDisplayConfig = orv::display::MutterDisplayConfigOnBus();
    if (!offers.mutterDisplayConfig) {
      const auto wayland = orv::display::AskWaylandCompositor();
      offers.waylandReachable = wayland.reachable;
      offers.wlrGammaControl = wayland.gammaControl;
    }
    return offers;
  });
  switch (path) {
    case GammaPath::Mutter:
      return orv::display::LoadThroughMutter(profile);
    case GammaPath::Wlroots:
      return orv::display::LoadThroughWlroots(profile);
    case GammaPath::Randr:
      return orv::display::LoadThroughRandr(profile);
    case GammaPath::Unsupported:
      break;
  }
  return orv::display::LoadResult::Failed(orv::display::LoadStatus::NoDisplay,
                                          orv::display::UnsupportedDesktopLine(session));
}

int LoadProfile(const std::string& name) {
  const auto profiles = LoadProfiles();
  const auto* profile = profiles.Find(name);
  if (!profile) {
    std::fprintf(stderr, "Cli: no display profile \"%s\"; known:", name.c_str());
    for (const auto& known : profiles.All()) std::fprintf(stderr, " %s", known.name.c_str());
    std::fputs("\n", stderr);
    return kExitUnknownProfile;
  }
  const auto result = LoadAsTheSessionAllows(*profile);
  if (result.status != orv::display::LoadStatus::Loaded) {
    std::fprintf(stderr, "Cli: %s; profile \"%s\" not loaded\n", result.message.c_str(),
                 profile->name.c_str());
    return result.status == orv::display::LoadStatus::Refused ? kExitNotWritten : kExitNoDisplay;
  }
  std::string outputs;
  for (const auto& output : result.outputs) outputs += " " + output;
  std::printf("Cli: profile \"%s\" loaded into%s\n", profile->name.c_str(), outputs.c_str());
  return 0;
}

// The hub finds the tool through "Location": this program's own folder.
int Register() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "Cli: cannot tell where this program is: %s\n", error.message().c_str());
    return kExitNotWritten;
  }
  orv::FileRegistry registry(orv::DefaultHiveFolders());
  const std::string folder = self.parent_path().string();
  if (!registry.CreateKey(orv::Hive::LocalMachine, orv::reg::kAtiCoreKey) ||
      !orv::WriteString(registry, orv::Hive::LocalMachine, orv::reg::kAtiCoreKey,
                        orv::reg::kAtiLocation, folder)) {
    std::fprintf(stderr, "Cli: cannot write the machine setting \"Location\"\n");
    return kExitNotWritten;
  }
  std::printf("Cli: \"Location\" = %s\n", folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A compositor or X server that goes away mid-call closes its socket: a
  // write to it fails with EPIPE and the path reports it, instead of the
  // signal ending the program without a word.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto request = orv::display::ParseCliArgs(args);
  if (!request) {
    std::fputs(orv::display::kCliUsage.data(), stderr);
    return kExitUsage;
  }
  if (request->verb == orv::display::CliRequest::Verb::Register) return Register();
  return LoadProfile(request->profileName);
}
