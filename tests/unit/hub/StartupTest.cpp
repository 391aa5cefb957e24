// Start-up of a plain hub: single instance, START and Init Connection.
#include <gtest/gtest.h>

#include "common/RegistryNames.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Starts and ends the hub on fake platform services and checks what it leaves there: the mutex,
// the hidden window, the command messages and the registry values. InitInstance creates the window
// and only posts START, so the start steps run once the message loop is pumped. START leads on to
// Init Connection, which is followed by the panel set-up and last by the command for the stored
// page. Anything START reads, such as registry values or display power, therefore has to be
// arranged before the hub starts.
TEST_F(HubTest, PlainStartBecomesTheHubAndASecondPlainStartEndsSilently) {
  app = std::make_unique<COrvAvCtrlApp>(fakes.platform);
  ASSERT_TRUE(app->InitInstance("OrvAvCtrl --unknown-argument"));
  EXPECT_TRUE(fakes.mutexes.IsHeld(kMutexHub));
  EXPECT_EQ(fakes.windows.FindWindow(kClassHub), Hub());
  EXPECT_FALSE(fakes.windows.IsVisible(Hub()));
  EXPECT_EQ(Commands(), std::vector<UINT>{cmd::START});  // posted, runs with the loop

  // Both copies share one platform, so the second meets the mutex held by the first. The mark has
  // to be taken before that copy starts, or the comparison would prove nothing.
  const std::size_t mark = Mark();
  COrvAvCtrlApp second(fakes.platform);
  EXPECT_FALSE(second.InitInstance("OrvAvCtrl"));
  EXPECT_EQ(second.MainFrame(), nullptr);
  EXPECT_EQ(Mark(), mark);  // the first hub got nothing
  EXPECT_FALSE(fakes.windows.IsVisible(Hub()));

  // The second copy is still in scope here, so these checks also show that it keeps neither the
  // mutex nor a window of the hub class.
  app->ExitInstance();
  EXPECT_FALSE(fakes.mutexes.IsHeld(kMutexHub));
  EXPECT_EQ(fakes.windows.FindWindow(kClassHub), kNoWindow);
}

TEST_F(HubTest, AMutexThatCannotBeCreatedLeavesThisCopyAsTheHub) {
  // A failed creation is treated differently from a mutex that is already held: here InitInstance
  // goes on and returns true, while the held mutex above made it return false.
  fakes.mutexes.SetCreationFails(true);
  app = std::make_unique<COrvAvCtrlApp>(fakes.platform);
  EXPECT_TRUE(app->InitInstance("OrvAvCtrl"));
  EXPECT_NE(fakes.windows.FindWindow(kClassHub), kNoWindow);
}

TEST_F(HubTest, StartRunsItsStepsThenSixConnectAttempts3000msApart) {
  // The user's key has to exist beforehand, because the panel's absence is written only into an
  // existing key. The machine key carries the install folder.
  fakes.registry.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
  WriteString(fakes.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir, "/opt/orv");
  fakes.processes.SetWow64(true);
  CMainFrame& frame = StartHub();

  EXPECT_EQ(fakes.windows.Title(Hub()), "OrvAvCtrl");
  auto& windows = fakes.windows;
  EXPECT_EQ(frame.msgMailWatch, windows.RegisterWindowMessage("WM_ORV_MAILWATCH"));
  EXPECT_EQ(frame.msgEqOsd, windows.RegisterWindowMessage("WM_ORV_EQ_OSD"));
  EXPECT_EQ(frame.msgWmpEvent, windows.RegisterWindowMessage("WM_ORV_WMP_EVENT"));
  EXPECT_EQ(frame.msgApp, windows.RegisterWindowMessage("WM_ORV_APP"));
  EXPECT_EQ(fakes.system.displayPowerWindow, Hub());
  // With display power available, one notification is marked to be skipped; the test without it
  // expects 0 here.
  EXPECT_EQ(frame.skipFirstPowerSetting, 1);
  EXPECT_EQ(frame.installFolder, "/opt/orv");
  EXPECT_EQ(frame.isWow64, 1);

  // No panel: six attempts, five waits of 3000 ms on the window thread, and
  // the absence recorded in the existing key.
  EXPECT_EQ(fakes.clock.Sleeps(), std::vector<Clock::Duration>(5, 3000ms));
  EXPECT_EQ(frame.panelConnected, 0);
  EXPECT_EQ(
      ReadDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSecDisModuleExistence),
      0u);
  // Then the panel set-up, whether or not the panel was found.
  EXPECT_EQ(Commands(),
            (std::vector<UINT>{cmd::START, cmd::INIT_CONNECTION, cmd::CHANGE_SYN_CYCLE,
                               cmd::GET_TIME, cmd::GET_CPU_SPEED, cmd::GET_BATTERY_CAPACITY,
                               cmd::GET_FAN_SPEED, cmd::GET_TEMPERATURE, cmd::SHOW_CPU}));
}

TEST_F(HubTest, AFreshUserGetsTheSyncPeriodKeyAndTheCpuPage) {
  CMainFrame& frame = StartHub();
  // No key was created by the test, so storing the sync period is what creates it. That happens
  // after the connect attempts, which is why the absence value below is missing.
  EXPECT_EQ(ReadDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSynMPTime), 60000u);
  EXPECT_EQ(fakes.windows.TimerPeriod(Hub(), TIMER_SYNC), 60000u);
  EXPECT_EQ(frame.screenSetting.load(), 0);
  // The key did not exist when the panel's absence was to be recorded.
  EXPECT_FALSE(
      fakes.registry.QueryValue(Hive::CurrentUser, reg::kSuiteKey, reg::kSecDisModuleExistence));
  EXPECT_EQ(Commands().back(), cmd::SHOW_CPU);
}

TEST_F(HubTest, TheStoredStartupPageIsShownAndAnUnknownOneShowsNothing) {
  // The page 0 is covered by the fresh user above. An empty shown means that no page command may
  // follow the panel set-up.
  struct Case {
    DWORD stored;
    std::optional<UINT> shown;
  } cases[] = {{1, cmd::SHOW_FAN_AND_TEMPERATURE},
               {2, cmd::SHOW_TIME},
               {3, cmd::SHOW_EQ},
               {7, std::nullopt}};
  for (const auto& c : cases) {
    // A platform per case keeps the mutex, registry and recorded messages of one case out of the
    // next. Only the Windows folder is taken over from the fixture.
    FakePlatform local;
    local.processes.SetWindowsFolder(fakes.processes.WindowsFolder());
    local.registry.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
    WriteDword(local.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSecDisStartupMode,
               c.stored);
    COrvAvCtrlApp hub(local.platform);
    ASSERT_TRUE(hub.InitInstance("OrvAvCtrl"));
    local.windows.Pump();
    // The stored number is kept as it is, even when no page belongs to it: 7 stays 7 and is not
    // reset to 0.
    EXPECT_EQ(hub.MainFrame()->screenSetting.load(), static_cast<int32_t>(c.stored));
    const auto records = local.windows.MessagesTo(hub.MainFrame()->Handle());
    ASSERT_FALSE(records.empty());
    const UINT last = static_cast<UINT>(records.back().wParam);
    if (c.shown) {
      EXPECT_EQ(last, *c.shown) << c.stored;
    } else {
      EXPECT_EQ(last, cmd::GET_TEMPERATURE) << "nothing after the refresh for " << c.stored;
    }
  }
}

TEST_F(HubTest, WithoutDisplayPowerTheFirstNotificationIsNotSkipped) {
  // Has to be set before StartHub, because the skip count is decided during START.
  fakes.system.displayPowerAvailable = false;
  CMainFrame& frame = StartHub();
  EXPECT_EQ(frame.skipFirstPowerSetting, 0);
  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0);
  EXPECT_EQ(frame.monitorOff, 1);
}

TEST_F(HubTest, ExitClosesTheFrameAndTheTeardownRunsOnDestruction) {
  StartHub();
  // The exit command travels through the message loop and sets the quit code; the checks for
  // window, frame instance and mutex come after ExitInstance.
  Post(WM_COMMAND, cmd::APP_EXIT, 0);
  EXPECT_EQ(fakes.windows.QuitCode(), 0);
  app->ExitInstance();
  EXPECT_EQ(fakes.windows.FindWindow(kClassHub), kNoWindow);
  EXPECT_EQ(CMainFrame::Instance(), nullptr);
  EXPECT_FALSE(fakes.mutexes.IsHeld(kMutexHub));
}

}  // namespace
}  // namespace orv::test
