// Cli: loads a named display profile into the X screen's gamma ramps, as the
// hub's cinema button asks for. Exit status: 0 loaded, 1 unknown profile,
// 2 usage, 3 no display to load it into, 4 the setting could not be written.
#include <unistd.h>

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
#include "tools/displayprofiles/RandrGamma.h"

namespace {

constexpr int kExitUnknownProfile = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDisplay = 3;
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

int LoadProfile(const std::string& name) {
  const auto profiles = LoadProfiles();
  const auto* profile = profiles.Find(name);
  if (!profile) {
    std::fprintf(stderr, "Cli: no display profile \"%s\"; known:", name.c_str());
    for (const auto& known : profiles.All()) std::fprintf(stderr, " %s", known.name.c_str());
    std::fputs("\n", stderr);
    return kExitUnknownProfile;
  }
  const auto result = orv::display::ApplyProfile(*profile);
  if (!result.ok) {
    std::fprintf(stderr, "Cli: %s; profile \"%s\" not loaded\n", result.message.c_str(),
                 profile->name.c_str());
    return kExitNoDisplay;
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
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto request = orv::display::ParseCliArgs(args);
  if (!request) {
    std::fputs(orv::display::kCliUsage.data(), stderr);
    return kExitUsage;
  }
  if (request->verb == orv::display::CliRequest::Verb::Register) return Register();
  return LoadProfile(request->profileName);
}
