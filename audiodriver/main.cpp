// OrvAudioDriverSim: registers the audio driver control server library and
// shows what it keeps.
//   OrvAudioDriverSim register [LIBRARY]     calls its DllRegisterServer
//   OrvAudioDriverSim unregister [LIBRARY]   calls its DllUnregisterServer
//   OrvAudioDriverSim state                  prints the state of each device
// LIBRARY defaults to libOrvAudioDriver.so beside this program.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "audiodriver/DriverState.h"
#include "platform/com/linux/ServerRegistration.h"
#include "platform/process/linux/LinuxProcesses.h"

namespace {

std::filesystem::path OwnFolder() {
  if (auto folder = orv::OwnProgramFolder()) return *folder;
  return std::filesystem::current_path();
}

int Usage() {
  std::fprintf(stderr,
               "usage: OrvAudioDriverSim register [LIBRARY] | unregister [LIBRARY] | state\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "register" || verb == "unregister") {
    const std::string library =
        argc > 2 ? argv[2] : (OwnFolder() / "libOrvAudioDriver.so").string();
    const orv::HRESULT hr = orv::CallServerRegistration(library, verb == "unregister");
    if (hr < 0) {
      std::fprintf(stderr, "OrvAudioDriverSim: %s of %s failed (0x%08X)\n", verb.c_str(),
                   library.c_str(), static_cast<unsigned>(hr));
      return 1;
    }
    return 0;
  }
  if (verb == "state") {
    std::ifstream in(orv::DriverStateFile());
    std::cout << in.rdbuf();
    return 0;
  }
  return Usage();
}
