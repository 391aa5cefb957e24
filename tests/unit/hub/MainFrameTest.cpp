// The running hub's window procedure: timers, power and device events, the
// private messages and the registered ones.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/RegistryNames.h"
#include "platform/debug/Debug.h"
#include "platform/registry/Registry.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

// The commands of one full refresh. The tests compare whole lists, so the order counts as well as
// the content.
const std::vector<UINT> kRefresh{cmd::CHANGE_SYN_CYCLE, cmd::GET_TIME,
                                 cmd::GET_CPU_SPEED,    cmd::GET_BATTERY_CAPACITY,
                                 cmd::GET_FAN_SPEED,    cmd::GET_TEMPERATURE};

// The first list is taken by value, so kRefresh itself stays unchanged.
std::vector<UINT> Concat(std::vector<UINT> a, const std::vector<UINT>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DeviceChangeTest : public HubTest {
 protected:
  // Counts from the mark on, which leaves out the Init Connection that belongs to the start.
  long InitConnections(std::size_t mark) {
    const auto commands = Commands(mark);
    return std::count(commands.begin(), commands.end(), cmd::INIT_CONNECTION);
  }
};

// Each node change starts the wait again. The five come at 0, 200, 400, 600 and 800 ms, so nothing
// may happen at 1799 ms and one Init Connection follows at 1800 ms. The timer is then removed, so
// 5000 ms more bring no second one.
TEST_F(DeviceChangeTest, DeviceNodeBurstGivesOneInitConnection1000msAfterTheLast) {
  CMainFrame& frame = StartHub();
  const std::size_t mark = Mark();
  for (int i = 0; i < 5; ++i) {
    if (i > 0) Advance(200);
    Post(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }
  Post(WM_DEVICECHANGE, 0x8000, 0);  // device arrival: not a node change
  Advance(999);
  EXPECT_EQ(InitConnections(mark), 0);
  Advance(1);
  EXPECT_EQ(InitConnections(mark), 1);
  EXPECT_EQ(frame.reconnectTimerId, 0u);
  EXPECT_FALSE(fakes.windows.TimerPeriod(Hub(), TIMER_RECONNECT));
  Advance(5000);
  EXPECT_EQ(InitConnections(mark), 1);
}

TEST_F(HubTest, SyncTimerRefreshesWithTheStoredPeriodUnlessTheMonitorIsOff) {
  CMainFrame& frame = StartHub();
  WriteDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSynMPTime, 5000);
  std::size_t mark = Mark();
  // The running timer still has its old period of 60000 ms; the new one takes effect through
  // CHANGE_SYN_CYCLE, which is part of the refresh this tick sends.
  Advance(60000);
  EXPECT_EQ(Commands(mark), kRefresh);
  EXPECT_EQ(fakes.windows.TimerPeriod(Hub(), TIMER_SYNC), 5000u);

  // With the monitor off, the tick sends no commands, so the stored 7000 is not picked up and the
  // timer keeps 5000.
  frame.monitorOff = 1;
  WriteDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSynMPTime, 7000);
  mark = Mark();
  Advance(5000);
  EXPECT_TRUE(Commands(mark).empty());  // fired, nothing refreshed, period kept
  EXPECT_EQ(fakes.windows.TimerPeriod(Hub(), TIMER_SYNC), 5000u);
}

// The settings hand on a stored 0 as it is, and the lower bound comes from the timer itself, so
// the period ends at kTimerMinimumMs.
TEST_F(HubTest, ASyncPeriodOfZeroIsPassedOnAndClampedByTheTimer) {
  StartHub();
  WriteDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSynMPTime, 0);
  Post(WM_COMMAND, cmd::CHANGE_SYN_CYCLE, 0);
  EXPECT_EQ(fakes.windows.TimerPeriod(Hub(), TIMER_SYNC), kTimerMinimumMs);
}

// The lParam is the display state, 0 for off. The first 0 just clears skipFirstPowerSetting;
// without that step the hub would take the report of the current state for a switch. The second 0
// sets monitorOff, and the 1 clears it and brings a full refresh followed by SHOW_CPU.
TEST_F(HubTest, DisplayPowerSkipsTheFirstNotificationThenSwitchesOffAndOn) {
  CMainFrame& frame = StartHub();
  std::size_t mark = Mark();
  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0);  // the current state, right after START
  EXPECT_EQ(frame.monitorOff, 0);
  EXPECT_EQ(frame.skipFirstPowerSetting, 0);
  EXPECT_TRUE(Commands(mark).empty());

  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0);
  EXPECT_EQ(frame.monitorOff, 1);
  EXPECT_TRUE(Commands(mark).empty());

  mark = Mark();
  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 1);
  EXPECT_EQ(frame.monitorOff, 0);
  EXPECT_EQ(Commands(mark), Concat(kRefresh, {cmd::SHOW_CPU}));
}

TEST_F(HubTest, PowerEventsByKind) {
  struct Case {
    WPARAM event;
    std::vector<UINT> commands;
  } cases[] = {
      {PBT_APMRESUMECRITICAL, {cmd::INIT_CONNECTION}},
      {PBT_APMRESUMESUSPEND, {cmd::INIT_CONNECTION}},
      {PBT_APMRESUMEAUTOMATIC, {cmd::INIT_CONNECTION}},
      {PBT_APMPOWERSTATUSCHANGE, {cmd::GET_BATTERY_CAPACITY}},
      {PBT_APMSUSPEND, {}},  // panel not connected: nothing
      {99, {}},
  };
  // One hub serves all the cases, so each of them takes its own mark.
  StartHub();
  for (const auto& c : cases) {
    const std::size_t mark = Mark();
    fakes.windows.PostMessage(Hub(), WM_POWERBROADCAST, c.event, 0);
    fakes.windows.Pump(1);  // the event only, not what it posts
    auto commands = Commands(mark);
    EXPECT_EQ(commands, c.commands) << "event " << c.event;
    // Handles what the event left in the queue, so that it does not show up in the next case.
    fakes.windows.Pump();
  }
}

TEST_F(HubTest, TimeChangeSendsGetTime) {
  StartHub();
  const std::size_t mark = Mark();
  Post(WM_TIMECHANGE, 0, 0);
  EXPECT_EQ(Commands(mark), std::vector<UINT>{cmd::GET_TIME});
}

// A repeated 1 plays the animation again although mail is already pending, so the hub must not
// filter out unchanged states. A value other than 1, here 2, clears the flag without a command.
TEST_F(HubTest, MailStatePlaysTheAnimationEachTimeAndClearsOnAnyOtherValue) {
  CMainFrame& frame = StartHub();
  std::size_t mark = Mark();
  Post(frame.msgMailWatch, 0, 1);
  Post(frame.msgMailWatch, 0, 1);
  EXPECT_EQ(frame.mailPending, 1);
  EXPECT_EQ(Commands(mark),
            (std::vector<UINT>{cmd::ANIMATION, cmd::SHOW_CPU, cmd::ANIMATION, cmd::SHOW_CPU}));
  mark = Mark();
  Post(frame.msgMailWatch, 0, 2);
  EXPECT_EQ(frame.mailPending, 0);
  EXPECT_TRUE(Commands(mark).empty());
}

// The kinds go to the same hub one after another. Kind 1 changes neither field, kind 2 asks for a
// capture restart, and kind 4 marks the device as changed; captureRestart is not checked there
// because it was already set by kind 2.
TEST_F(HubTest, AudioEndpointEventsByKind) {
  CMainFrame& frame = StartHub();
  Post(WM_AUDIO_ENDPOINT_EVENT, 0, 1);
  EXPECT_EQ(frame.captureRestart.load(), 0);
  EXPECT_EQ(frame.audioDeviceChanged, 0);
  Post(WM_AUDIO_ENDPOINT_EVENT, 0, 2);
  EXPECT_EQ(frame.captureRestart.load(), 1);
  EXPECT_EQ(frame.audioDeviceChanged, 0);
  Post(WM_AUDIO_ENDPOINT_EVENT, 0, 4);
  EXPECT_EQ(frame.audioDeviceChanged, 1);
}

// Messages that must leave no trace: nothing sent or posted anywhere, no
// program started, nothing stored, no state changed.
TEST_F(HubTest, IgnoredButtonsAndUnknownMessagesLeaveNoTrace) {
  CMainFrame& frame = StartHub();
  // A window that the hub could find by its class, there to record anything sent to it.
  const HWND osd = fakes.windows.AddForeignWindow("OrvEQOSD");
  // Counted after the start, because starting may itself write to the registry.
  const int writes = fakes.registry.WriteCount();
  const std::size_t mark = Mark();
  // A properly registered id whose name the hub does not know, as opposed to the plain number
  // 0x7777.
  const UINT unregistered = fakes.windows.RegisterWindowMessage("SOMETHING_ELSE");
  struct Case {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {WM_BIOS_BUTTON, 0, 0x79},
      {WM_BIOS_BUTTON, 0, 0x80},
      {WM_BIOS_BUTTON, 0, 0x8B},
      {WM_BIOS_BUTTON, 0, -1},
      {0x7777, 1, 2},
      {unregistered, 3, 4},
      {0, 0, 0},
      {WM_AUDIO_DRIVER_EVENT, 10, 0},
      {WM_PANEL_FIRMWARE, 0x1234, 0x105},
      {WM_COMMAND, 40000, 0},
  };
  for (const auto& c : cases) {
    // Sent, not posted, so that the result of the window procedure can be checked as well.
    EXPECT_EQ(fakes.windows.SendMessage(Hub(), c.msg, c.wParam, c.lParam, {}), 0)
        << std::hex << c.msg;
  }
  fakes.windows.Pump();
  // The messages sent here are recorded too, so the count may grow by exactly their number; one
  // more would be a message the hub gave itself.
  EXPECT_EQ(fakes.windows.MessagesTo(Hub()).size(), mark + std::size(cases));
  EXPECT_TRUE(fakes.windows.MessagesTo(osd).empty());
  EXPECT_TRUE(fakes.processes.Starts().empty());
  EXPECT_EQ(fakes.registry.WriteCount(), writes);
  EXPECT_TRUE(fakes.boxes.Boxes().empty());
  EXPECT_EQ(frame.pollPeriod.load(), 20);
}

// The boxes are off until SHOW_MSGBOX arrives, so the first button press shows none and two remain
// from the later messages.
TEST_F(HubTest, ShowMsgBoxAddsDiagnosticBoxesForPanelMessages) {
  StartHub();
  Post(WM_PANEL_BUTTON, 0, 0x54);
  EXPECT_TRUE(fakes.boxes.Boxes().empty());
  Post(WM_COMMAND, cmd::SHOW_MSGBOX, 0);
  Post(WM_PANEL_BUTTON, 0, 0x54);
  Post(WM_PANEL_FIRMWARE, 0x1234, 0x0105);
  const auto boxes = fakes.boxes.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ID: 0x54");
  EXPECT_EQ(boxes[0].caption, "HID");
  EXPECT_EQ(boxes[0].owner, kNoWindow);
  // Both numbers are split into high and low byte: 0x1234 is shown in hex as 12.34, and 0x0105 in
  // decimal as 1.5.
  EXPECT_EQ(boxes[1].text, "Checksum: 12.34 (hex)\nFirmware version: 1.5 (decimal)");
  EXPECT_EQ(boxes[1].caption, "HID");
}

// Binary mode keeps CR LF visible to the comparison; a file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(HubTest, ParserDelayIsStoredAsSentAndLoggedOnceLoggingIsOn) {
  CMainFrame& frame = StartHub();
  Post(WM_PCM_PARSER_DELAY, 0, 50);
  EXPECT_EQ(frame.pollPeriod.load(), 50);
  // The new delay is already in use, but logging is off until LOG_MP_STATUS.
  EXPECT_FALSE(std::filesystem::exists(LogPath()));

  Post(WM_COMMAND, cmd::LOG_MP_STATUS, 0);
  // The fake clock stands still between the two messages, so both entries carry the same time. The
  // 6 is not part of the text.
  fakes.clock.SetLocalTime({2026, 3, 7, 6, 8, 5, 9, 0});
  Post(WM_PCM_PARSER_DELAY, 0, 35);
  Post(WM_PCM_PARSER_DELAY, 0, 0);  // accepted without a range check
  EXPECT_EQ(frame.pollPeriod.load(), 0);
  EXPECT_EQ(ReadFile(LogPath()),
            "PCM parser delay changed to: 35\r\n2026\\03\\07  08:05:09\r\n"
            "PCM parser delay changed to: 0\r\n2026\\03\\07  08:05:09\r\n");
}

// A fresh system has no log folder: START makes it, so the log works; a folder
// removed later only drops the lines.
TEST_F(HubTest, StartCreatesTheLogFolderAndALaterRemovalOnlyDropsLines) {
  ASSERT_FALSE(std::filesystem::exists(windowsFolder_ / "temp"));
  CMainFrame& frame = StartHub();
  EXPECT_TRUE(std::filesystem::is_directory(windowsFolder_ / "temp"));
  Post(WM_COMMAND, cmd::LOG_MP_STATUS, 0);
  Post(WM_PCM_PARSER_DELAY, 0, 35);
  // Compares just the beginning, since a line with the time follows.
  EXPECT_TRUE(ReadFile(LogPath()).starts_with("PCM parser delay changed to: 35\r\n"));

  std::filesystem::remove_all(windowsFolder_ / "temp");
  Post(WM_PCM_PARSER_DELAY, 0, 40);
  // Losing the log line must not keep the new delay from taking effect.
  EXPECT_EQ(frame.pollPeriod.load(), 40);
  EXPECT_FALSE(std::filesystem::exists(windowsFolder_ / "temp"));
}

TEST_F(HubTest, AMissingInstallFolderIsSaidOnTheDebugChannel) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local list, so it is replaced by an empty one before the
  // test ends.
  SetDebugSink([&](std::string_view category, std::string_view text) {
    if (category == "orv.hub") lines.emplace_back(text);
  });
  StartHub();
  SetDebugSink({});
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "InstallDir is missing under HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter"),
            1);
  EXPECT_EQ(app->MainFrame()->installFolder, "");

  lines.clear();
  // The folder is looked up while a hub starts, so the first hub is ended and a second one started
  // once the value is stored.
  app.reset();
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
  ASSERT_TRUE(WriteString(fakes.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir,
                          "/opt/orv"));
  // This sink takes every category, so the check below covers a complaint about InstallDir from
  // any source.
  SetDebugSink([&](std::string_view, std::string_view text) { lines.emplace_back(text); });
  StartHub();
  SetDebugSink({});
  EXPECT_EQ(app->MainFrame()->installFolder, "/opt/orv");
  for (const std::string& line : lines) EXPECT_EQ(line.find("InstallDir"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
