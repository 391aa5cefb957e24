/*
 * Starts the hub on fakes and checks the RegSvr32.exe commands it launches for the plug-in in the
 * install folder. Each test writes that folder to the fake registry first, because the paths in
 * the expected commands are built from it while StartHub runs. The recorded process starts are
 * then filtered down to the RegSvr32 ones and compared. Where programs hang or cannot start, the
 * tests also look for INIT_CONNECTION among the panel commands, which shows that the start
 * sequence went on.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/RegistryNames.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

// Keeps the launch order, so index 0 is the first command run. Other programs started by the hub
// are dropped and cannot disturb the counts.
std::vector<FakeProcesses::Started> RegSvr32Starts(const FakeProcesses& processes) {
  std::vector<FakeProcesses::Started> starts;
  for (const auto& start : processes.Starts()) {
    if (start.commandLine.starts_with("RegSvr32.exe")) starts.push_back(start);
  }
  return starts;
}

class PluginRegistrationTest : public HubTest {
 protected:
  // Call this before StartHub: the folder is read while the hub starts.
  void InstallIn(const std::string& folder) {
    fakes.registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
    WriteString(fakes.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir, folder);
  }
};

TEST_F(PluginRegistrationTest, StartUnregistersThenRegistersThePluginHiddenAndWaited) {
  InstallIn("/opt/orv key center");
  StartHub();
  const auto starts = RegSvr32Starts(fakes.processes);
  ASSERT_EQ(starts.size(), 2u);
  // The folder has spaces in it, so this holds only if the path is quoted. The file name is joined
  // with a backslash even after a folder written with forward slashes.
  EXPECT_EQ(starts[0].commandLine, "RegSvr32.exe /s /u \"/opt/orv key center\\OrvEQBkgd.dll\"");
  EXPECT_EQ(starts[1].commandLine, "RegSvr32.exe /s \"/opt/orv key center\\OrvEQBkgd.dll\"");
  for (const auto& start : starts) {
    EXPECT_TRUE(start.options.hidden);
    EXPECT_TRUE(start.options.wait);
  }
}

// A registration that hangs is ended at the wait limit, with a line in the
// hub's log, and START goes on with the next command and the panel.
TEST_F(PluginRegistrationTest, ARegistrationThatHangsIsEndedAfterThirtySeconds) {
  InstallIn("/opt/orv");
  fakes.processes.SetProgramsHang(true);
  StartHub();
  const auto starts = RegSvr32Starts(fakes.processes);
  ASSERT_EQ(starts.size(), 2u);
  for (const auto& start : starts) {
    EXPECT_EQ(start.waitLimit, std::chrono::milliseconds(30000)) << start.commandLine;
  }
  EXPECT_EQ(fakes.processes.EndlessWaits(), 0) << "no wait without a limit";
  const auto commands = Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), cmd::INIT_CONNECTION), commands.end());
  std::ifstream log(LogPath());
  std::stringstream text;
  text << log.rdbuf();
  // The limit of 30000 ms appears in the log as 30 s, and the line ends in CR LF.
  EXPECT_NE(text.str().find("RegSvr32.exe /s /u \"/opt/orv\\OrvEQBkgd.dll\" did not end within 30 s"
                            " and was ended\r\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("RegSvr32.exe /s \"/opt/orv\\OrvEQBkgd.dll\" did not end"),
            std::string::npos);
}

TEST_F(PluginRegistrationTest, CommandsThatCannotStartAreSkipped) {
  InstallIn("/opt/orv");
  fakes.processes.SetStartsSucceed(false);
  CMainFrame& frame = StartHub();
  // Both were tried, and START went on to the panel connection.
  EXPECT_EQ(RegSvr32Starts(fakes.processes).size(), 2u);
  const auto commands = Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), cmd::INIT_CONNECTION), commands.end());
  EXPECT_EQ(frame.panelConnected, 0);
}

}  // namespace
}  // namespace orv::test
