/*
 * Tests the library registration tool in three stages: reading the arguments, resolving a
 * Windows-style library name to a file, and loading the library to call its entry point. The last
 * stage uses real shared libraries whose paths come in as build-time macros. One of them writes a
 * line to a log file named by an environment variable, so a test can tell that the call really
 * happened. The exit codes distinguish a failed load, a missing entry point and a failed call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tools/regsvr32/RegSvr32Command.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// The library built for these tests; its folder also serves as the folder in which bare names are
// looked up.
const fs::path kSelfRegistering = ORV_SELF_REGISTERING_PATH;

RegSvr32Request Parse(std::vector<std::string> arguments) {
  return ParseRegSvr32Arguments(arguments);
}

TEST(RegSvr32Arguments, SwitchesAndTheLibrary) {
  struct Case {
    std::vector<std::string> arguments;
    bool silent, unregister, usage, error;
    std::string library;
  };
  // The flags stand in the order of the struct. A leading slash does not settle what is a switch:
  // /x is refused as an unknown one, while /x.so and /usr/lib/x.so are taken as libraries. Usage
  // without an error means help was asked for; with an error it goes along with the complaint. Of
  // two libraries the first is kept.
  const Case cases[] = {
      {{"/s", "/u", "C:\\x\\OrvEQBkgd.dll"}, true, true, false, false, "C:\\x\\OrvEQBkgd.dll"},
      {{"/S", "lib.dll"}, true, false, false, false, "lib.dll"},
      {{"-u", "lib.dll", "-s"}, true, true, false, false, "lib.dll"},
      {{"/?"}, false, false, true, false, ""},
      {{}, false, false, true, true, ""},
      {{"/s"}, true, false, true, true, ""},
      {{"/x", "lib.dll"}, false, false, true, true, "lib.dll"},
      {{"a.dll", "b.dll"}, false, false, true, true, "a.dll"},
      {{"/s", "/usr/lib/x.so"}, true, false, false, false, "/usr/lib/x.so"},
      {{"/help"}, false, false, true, false, ""},
      {{"/x.so"}, false, false, false, false, "/x.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto request = Parse(c.arguments);
    EXPECT_EQ(request.silent, c.silent);
    EXPECT_EQ(request.unregister, c.unregister);
    EXPECT_EQ(request.usage, c.usage);
    EXPECT_EQ(!request.error.empty(), c.error);
    EXPECT_EQ(request.library, c.library);
  }
}

TEST(RegSvr32Library, ADllNameResolvesToTheSharedLibraryBesideIt) {
  const fs::path folder = kSelfRegistering.parent_path();
  const std::string windowsStyle = folder.string() + "\\SelfRegistering.dll";
  // The folder is taken from the name itself, with the backslash read as a separator; the fallback
  // folder does not exist, so it cannot have helped.
  EXPECT_EQ(ResolveLibrary(windowsStyle, "/nowhere"), kSelfRegistering);
  // A bare name is looked up in the given folder, and the .dll ending is recognised in any case.
  EXPECT_EQ(ResolveLibrary("SelfRegistering.DLL", folder), kSelfRegistering);
  // An existing file is taken as it is; a missing one that is no .dll too.
  EXPECT_EQ(ResolveLibrary(kSelfRegistering.string(), "/nowhere"), kSelfRegistering);
  EXPECT_EQ(ResolveLibrary("/nowhere/x.so", folder), fs::path("/nowhere/x.so"));
  // A .dll name with no shared library to match it comes back unchanged.
  EXPECT_EQ(ResolveLibrary("/nowhere/Missing.dll", folder), fs::path("/nowhere/Missing.dll"));
}

TEST(RegSvr32Run, OutcomesAndExitCodes) {
  const test::TempFolder scratch;
  const fs::path log = scratch / "registration.log";
  // The library reads this variable when its entry point runs, so it has to be set before the
  // first call.
  setenv("ORV_TEST_REGISTRATION_LOG", log.c_str(), 1);
  const fs::path folder = kSelfRegistering.parent_path();

  RegSvr32Request request = Parse({"/s", "SelfRegistering.dll"});
  auto outcome = RunRegSvr32(request, folder);
  EXPECT_EQ(outcome.exitCode, kRegSvr32Ok);
  // The message repeats the name as it was typed, not the path it was resolved to.
  EXPECT_EQ(outcome.message, "DllRegisterServer in SelfRegistering.dll succeeded.");
  std::ifstream in(log);
  std::string line;
  // The line comes from the library itself, so it proves the call where the message could only
  // claim it.
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "registered");
  fs::remove(log);

  request = Parse({"/u", "SelfRegistering.dll"});
  outcome = RunRegSvr32(request, folder);
  // The test library refuses to unregister with 0x80070005. It was loaded and its entry point was
  // found, so this needs a different code from the two cases below.
  EXPECT_EQ(outcome.exitCode, kRegSvr32CallFailed);
  EXPECT_EQ(outcome.message,
            "The module \"SelfRegistering.dll\" was loaded but the call to DllUnregisterServer "
            "failed with error code 0x80070005.");

  outcome = RunRegSvr32(Parse({ORV_NO_ENTRY_PATH}), folder);
  // This library loads but does not export the entry point, which is told apart from a failed
  // load.
  EXPECT_EQ(outcome.exitCode, kRegSvr32NoEntryPoint);
  EXPECT_NE(outcome.message.find("entry-point DllRegisterServer was not found"), std::string::npos);

  outcome = RunRegSvr32(Parse({"/nowhere/Missing.dll"}), folder);
  EXPECT_EQ(outcome.exitCode, kRegSvr32LoadFailed);
  // Only the beginning is compared; what follows it is left open.
  EXPECT_EQ(outcome.message.rfind("The module \"/nowhere/Missing.dll\" failed to load.", 0), 0u);

  // A file that is no library at all.
  const fs::path garbage = scratch / "garbage.so";
  test::WriteFile(garbage, "not a library");
  outcome = RunRegSvr32(Parse({garbage.string()}), folder);
  // A file that exists but cannot be loaded ends with the same code as a missing one.
  EXPECT_EQ(outcome.exitCode, kRegSvr32LoadFailed);
}

}  // namespace
}  // namespace orv
