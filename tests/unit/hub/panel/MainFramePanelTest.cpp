// The frame's panel work on the fakes: connection, the reports of its
// commands, animations, the panel's buttons and the user-defined buttons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "common/ButtonIds.h"
#include "common/PanelProtocol.h"
#include "common/RegistryNames.h"
#include "platform/hid/fake/FakeHidSystem.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

using Report = FakeHidSystem::Report;
// Runs the hub's frame against fake system services and compares the reports recorded for a fake
// panel. Tests act through posted window messages, registry values or direct calls on the frame,
// then read the record straight away, so they rely on Post having handled its message when it
// returns. Start-up sends a batch of reports by itself, and a test that looks at one action clears
// the record first. Two paths run on other threads, the looped animation and the input reader, and
// their tests wait for the result before they compare.
constexpr const char* kPanel = "/dev/hidraw-fake-panel";

// Report bytes 1.. with trailing zeros cut.
std::vector<int> Bytes(const Report& report) {
  // Byte 0 is left out because the command starts at byte 1. Cutting the zeros means that a value
  // of 0 at the end cannot be told from no value: {CMD_FAN} stands for the command followed by
  // zeros only.
  std::vector<int> bytes(report.begin() + 1, report.end());
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  // For example, 0, CMD_BATTERY, 50, 0, 0 and so on becomes {CMD_BATTERY, 50}. A report of zeros
  // alone becomes an empty list, which has no element 0 to look at.
  return bytes;
}

// Stands in for the frame's dialogs: it records what was asked and answers at once from a field,
// so no test waits for a user. Set the answer before posting the command that asks.
class FakePanelDialogs final : public PanelDialogs {
 public:
  void ShowHidWrite(HidCtrl& link) override { hidWriteLinks.push_back(&link); }
  // An empty optional plays the user's Cancel, which is different from an entered 0.
  std::optional<std::uint32_t> AskLoopCount() override {
    ++loopQuestions;
    return loopAnswer;
  }
  // Borrowed pointers, kept only to compare which link the frame handed over.
  std::vector<HidCtrl*> hidWriteLinks;
  int loopQuestions = 0;
  std::optional<std::uint32_t> loopAnswer;
};

class PanelHubTest : public HubTest {
 protected:
  // The platform must point at the fake panel system before the hub starts, because start-up
  // already looks for the panel. The user key is made here because the panel's presence is
  // recorded only where that key exists.
  void SetUp() override {
    HubTest::SetUp();
    fakes.platform.hid = &hid;
    fakes.registry.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
  }
  // The panel is added before the hub starts, so the first attempt finds it and no retry pauses
  // are recorded. EXPECT is used because a fatal assertion needs a function that returns void.
  CMainFrame& StartWithPanel() {
    hid.AddPanel();
    CMainFrame& frame = StartHub();
    EXPECT_EQ(frame.panelConnected, 1);
    return frame;
  }
  std::vector<Report> Written() { return hid.Written(kPanel); }
  // Lists the reports from index `from` on, each cut by Bytes. An index at or past the end gives
  // an empty list.
  std::vector<std::vector<int>> WrittenBytes(std::size_t from = 0) {
    std::vector<std::vector<int>> all;
    const auto written = Written();
    for (std::size_t i = from; i < written.size(); ++i) all.push_back(Bytes(written[i]));
    return all;
  }
  void Command(UINT id) { Post(WM_COMMAND, id, 0); }
  // The button number travels in the second message parameter, while Command puts its number in
  // the first.
  void Press(DWORD button) { Post(WM_PANEL_BUTTON, 0, button); }
  // Empty when the value is not there, so a test can tell "never written" from a stored 0.
  std::optional<DWORD> UserDword(const char* name) {
    return ReadDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, name);
  }

  FakeHidSystem hid;
};

// The expected list fixes both the content and the order: mail state, time, the four status
// values, and the page last. Fan and temperature are 0 here, so only their command bytes remain
// after the cut.
TEST_F(PanelHubTest, StartUpOpensThePanelAndSendsTheSetUpInOrder) {
  fakes.system.powerStatus = PowerStatus{55, true};
  fakes.clock.SetLocalTime({2026, 12, 16, 3, 9, 30, 15, 0});
  StartWithPanel();
  EXPECT_EQ(UserDword(reg::kSecDisModuleExistence), 1u);
  // One connection holds two handles on the device, which is also why a reconnection raises the
  // open count by two.
  EXPECT_EQ(hid.OpenHandles(kPanel), 2);
  // The charge is sent as a coarse step and not as the exact figure: 55 percent goes out as 50.
  // The page number is the character '3', not the number 3.
  EXPECT_EQ(WrittenBytes(), (std::vector<std::vector<int>>{
                                {CMD_MAIL_INDICATOR},
                                {CMD_SET_TIME, 9, 30, 15, 3, 12, 16},
                                {CMD_CPU, 0xA3},
                                {CMD_BATTERY, 50},
                                {CMD_FAN},
                                {CMD_TEMPERATURE},
                                {CMD_SHOW_SCREEN, '3'},
                            }));
}

// Six attempts have five pauses between them, so the clock records five sleeps of 3000 and none
// after the last attempt.
TEST_F(PanelHubTest, AbsentPanelIsTriedSixTimesAndNothingIsSent) {
  CMainFrame& frame = StartHub();
  EXPECT_EQ(frame.panelConnected, 0);
  EXPECT_EQ(UserDword(reg::kSecDisModuleExistence), 0u);
  EXPECT_EQ(fakes.clock.Sleeps(), std::vector<Clock::Duration>(5, Clock::Duration(3000)));
  // With no link these commands must leave the record empty. The button still moves the stored
  // page from 0 to 1, so the choice holds for a later connection.
  Command(cmd::ANIMATION);
  Command(cmd::SHOW_EQ);
  Press(button::kScreen);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(UserDword(reg::kSecDisStartupMode), 1u);  // the step is stored all the same
}

TEST_F(PanelHubTest, PresenceIsNotRecordedWithoutTheUserKey) {
  // Takes away the key that SetUp made. Recording the presence must not create it, so the value
  // stays absent even though the panel is there.
  fakes.registry.DeleteKey(Hive::CurrentUser, reg::kSuiteKey);
  hid.AddPanel();
  StartHub();
  // START's sync period creates the key only after the attempt.
  EXPECT_EQ(UserDword(reg::kSecDisModuleExistence), std::nullopt);
}

// Follows a panel through removal and return. The registry value tells whether the device is
// present now, while panelConnected stays 1 after the removal, so the two may differ.
TEST_F(PanelHubTest, VanishedPanelKeepsItsLinkAndIsReopenedWhenItIsBack) {
  CMainFrame& frame = StartWithPanel();
  hid.RemoveDevice(kPanel);
  Post(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  // The device change is acted on after a delay, so the clock has to move on before the registry
  // value can be checked.
  Advance(1000);
  EXPECT_EQ(UserDword(reg::kSecDisModuleExistence), 0u);
  EXPECT_EQ(frame.panelConnected, 1);
  EXPECT_TRUE(fakes.clock.Sleeps().empty());  // no retries held up the window thread

  hid.AddPanel();
  // Clears the record so that the last report checked below comes from the reconnection and not
  // from the first start.
  hid.ClearWritten(kPanel);
  Post(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  Advance(1000);
  EXPECT_EQ(UserDword(reg::kSecDisModuleExistence), 1u);
  // Two opens at start-up and two after the return make 4; the attempt made while the panel was
  // away adds none.
  EXPECT_EQ(hid.OpenCount(kPanel), 4);
  EXPECT_EQ(WrittenBytes().back(), (std::vector<int>{CMD_SHOW_SCREEN, '3'}));
}

TEST_F(PanelHubTest, StatusCommandsStoreShowAndSendTheirValues) {
  CMainFrame& frame = StartWithPanel();
  // Turns on the information boxes, so that each status command below shows its value as well as
  // sending it.
  Command(cmd::SHOW_MSGBOX);
  // Plants a stale value: the 0 found afterwards proves that the command writes the mode to the
  // registry.
  WriteDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kCpuMode, 7);
  hid.ClearWritten(kPanel);
  Command(cmd::GET_CPU_SPEED);
  Command(cmd::GET_FAN_SPEED);
  Command(cmd::GET_TEMPERATURE);
  EXPECT_EQ(UserDword(reg::kCpuMode), 0u);
  std::vector<std::string> texts;
  for (const auto& box : fakes.boxes.Boxes()) {
    EXPECT_EQ(box.caption, "Information");
    texts.push_back(box.text);
  }
  // The boxes come in the order of the commands, one for each.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"CPU Speed: 0MHz", "Fan Speed: 0RPM", "Temperature: 0%"}));
  EXPECT_EQ(WrittenBytes(),
            (std::vector<std::vector<int>>{{CMD_CPU, 0xA3}, {CMD_FAN}, {CMD_TEMPERATURE}}));
  EXPECT_EQ(frame.cpuMode, 0);
}

// Pins the steps and limits of the battery report. At 8 percent an extra byte 0x55 follows the
// step, and at 9 it is gone although both are sent as 12. A figure of 255 and an unreadable status
// both send a step of 0, which the cut removes.
TEST_F(PanelHubTest, BatteryFromThePowerStatus) {
  struct Case {
    std::optional<PowerStatus> status;
    std::vector<int> bytes;
  };
  // The order of the last two cases matters: the unreadable status must follow 255, since the
  // check after the loop expects that figure to be left over.
  const Case cases[] = {
      {PowerStatus{8, false}, {CMD_BATTERY, 12, 0x55}}, {PowerStatus{9, false}, {CMD_BATTERY, 12}},
      {PowerStatus{20, false}, {CMD_BATTERY, 25}},      {PowerStatus{80, true}, {CMD_BATTERY, 100}},
      {PowerStatus{255, true}, {CMD_BATTERY}},          {std::nullopt, {CMD_BATTERY}},
  };
  CMainFrame& frame = StartWithPanel();
  for (const Case& c : cases) {
    fakes.system.powerStatus = c.status;
    hid.ClearWritten(kPanel);
    Command(cmd::GET_BATTERY_CAPACITY);
    EXPECT_EQ(WrittenBytes(), std::vector<std::vector<int>>{c.bytes});
  }
  EXPECT_EQ(frame.batteryPercent, 255);  // an unreadable status keeps the last figure
}

TEST_F(PanelHubTest, TimeReportAtTheEndOfAYear) {
  StartWithPanel();
  fakes.clock.SetLocalTime({2022, 12, 31, 6, 23, 59, 58, 0});
  hid.ClearWritten(kPanel);
  Command(cmd::GET_TIME);
  // The report holds hour, minute, second, weekday, month and day. The weekday 6 stands after the
  // day in the clock's value but between second and month here, and the year is not sent.
  EXPECT_EQ(WrittenBytes(), (std::vector<std::vector<int>>{{CMD_SET_TIME, 23, 59, 58, 6, 12, 31}}));
}

TEST_F(PanelHubTest, DisconnectedCommandsStillReadAndShowButSendNothing) {
  CMainFrame& frame = StartHub();
  Command(cmd::SHOW_MSGBOX);
  fakes.system.powerStatus = PowerStatus{42, false};
  Command(cmd::GET_BATTERY_CAPACITY);
  Command(cmd::GET_FAN_SPEED);
  // The figure is read and kept although no panel can receive it.
  EXPECT_EQ(frame.batteryPercent, 42);
  // The two commands show one box between them.
  EXPECT_EQ(fakes.boxes.Boxes().size(), 1u);
}

// Each action must send exactly one report. Comparing the whole record, not only its last entry,
// also catches an extra one.
TEST_F(PanelHubTest, FixedReportsOfTheFrame) {
  CMainFrame& frame = StartWithPanel();
  struct Case {
    std::function<void()> act;
    std::vector<int> bytes;
  };
  // The expected bytes are not cut as Bytes cuts the recorded ones, so this comparison works only
  // while the word does not end in 0.
  std::vector<int> bootloader{CMD_BOOTLOADER};
  for (std::uint8_t byte : kBootloaderWord) bootloader.push_back(byte);
  const Case cases[] = {
      {[&] { Command(cmd::BOOTLOADER_MODE); }, bootloader},
      {[&] { Command(cmd::FIRMWARE_VERSION); }, {CMD_FIRMWARE_QUERY, 0x66}},
      {[&] { Command(cmd::SHOW_TIME); }, {CMD_SHOW_SCREEN, '1'}},
      {[&] { Command(cmd::SHOW_FAN_AND_TEMPERATURE); }, {CMD_SHOW_SCREEN, '2'}},
      {[&] { Command(cmd::SHOW_CPU); }, {CMD_SHOW_SCREEN, '3'}},
      {[&] { Command(cmd::SHOW_EQ); }, {CMD_SHOW_SCREEN, '4'}},
      {[&] {
         // Sets the state directly and calls the sender, without the mail message. A pending value
         // of 1 goes out as 0xFF.
         frame.mailPending = 1;
         frame.SetMailIndicator();
       },
       {CMD_MAIL_INDICATOR, 0xFF}},
      {[&] { frame.SetPanelDisplayPower(false); }, {CMD_DISPLAY_POWER, 0xAE}},
      {[&] { frame.SetPanelDisplayPower(true); }, {CMD_DISPLAY_POWER, 0xAF}},
  };
  for (const Case& c : cases) {
    hid.ClearWritten(kPanel);
    c.act();
    EXPECT_EQ(WrittenBytes(), std::vector<std::vector<int>>{c.bytes});
  }
}

// The display's power and the machine's suspend reach a connected panel.
TEST_F(PanelHubTest, DisplayPowerAndSuspendSwitchThePanelsDisplay) {
  StartWithPanel();
  // Posted before the record is cleared, so that whatever this first notice sends is not counted
  // below.
  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 1);  // the state at registration
  hid.ClearWritten(kPanel);
  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0);
  EXPECT_EQ(WrittenBytes(), (std::vector<std::vector<int>>{{CMD_DISPLAY_POWER, kDisplayOff}}));

  hid.ClearWritten(kPanel);
  Post(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 1);
  // Only the command bytes are compared, as the order is what matters: the values and the page go
  // out first, and the display is switched on last.
  std::vector<int> codes;
  for (const auto& bytes : WrittenBytes()) codes.push_back(bytes.at(0));
  EXPECT_EQ(codes,
            (std::vector<int>{CMD_MAIL_INDICATOR, CMD_SET_TIME, CMD_CPU, CMD_BATTERY, CMD_FAN,
                              CMD_TEMPERATURE, CMD_SHOW_SCREEN, CMD_DISPLAY_POWER}));
  EXPECT_EQ(WrittenBytes().back(), (std::vector<int>{CMD_DISPLAY_POWER, kDisplayOn}));

  hid.ClearWritten(kPanel);
  Post(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  // back() on an empty list is undefined, so the test has to stop here if suspending sent nothing.
  ASSERT_FALSE(WrittenBytes().empty());
  EXPECT_EQ(WrittenBytes().back(), (std::vector<int>{CMD_DISPLAY_POWER, kDisplayOff}));
}

// Any mail value but 1 clears the indicator on the panel.
TEST_F(PanelHubTest, MailValuesOtherThanOneClearTheIndicator) {
  CMainFrame& frame = StartWithPanel();
  for (LPARAM value : {LPARAM{0}, LPARAM{2}, LPARAM{-1}}) {
    // Sets the indicator again in each pass, so that the value under test has something to clear.
    // Setting it ends with a page report; clearing it sends the mail report alone.
    Post(frame.msgMailWatch, 0, 1);
    EXPECT_EQ(WrittenBytes().back().at(0), CMD_SHOW_SCREEN);
    hid.ClearWritten(kPanel);
    Post(frame.msgMailWatch, 0, value);
    // Cut in the same way as Bytes cuts the recorded report, so the comparison holds even when the
    // "off" value is 0.
    std::vector<int> cleared{CMD_MAIL_INDICATOR, kMailIndicatorOff};
    while (!cleared.empty() && cleared.back() == 0) cleared.pop_back();
    EXPECT_EQ(WrittenBytes(), std::vector<std::vector<int>>{cleared}) << value;
  }
}

// Pages 0 to 12 belong to the mail animation and 13 to 17 to the CPU animation. They must be
// filled at start-up, because the commands only upload what is already there.
TEST_F(PanelHubTest, StartBuildsTheMailAndCpuPagesAndAnimationUploadsThem) {
  CMainFrame& frame = StartWithPanel();
  for (const PanelPage& page : frame.displayPages) EXPECT_NE(page, PanelPage{});
  hid.ClearWritten(kPanel);
  Command(cmd::ANIMATION);
  auto written = Written();
  // One report opens the animation, then each of the 13 pages takes a page begin and 16 data
  // reports: 1 + 13 * 17 = 222.
  ASSERT_EQ(written.size(), 222u);
  EXPECT_EQ(Bytes(written[0]), (std::vector<int>{CMD_ANIMATION_BEGIN, 0xF2}));
  EXPECT_EQ(Bytes(written[1]), std::vector<int>{CMD_PAGE_BEGIN});
  EXPECT_TRUE(
      std::equal(written[2].begin() + 1, written[2].end(), frame.displayPages[0].bytes.begin()));
  // Report 221 is the last one and carries the sixteenth piece of page 12, bytes 960 to 1023.
  EXPECT_TRUE(std::equal(written[221].begin() + 1, written[221].end(),
                         frame.displayPages[12].bytes.begin() + 15 * 64));
  // The plain mail animation makes no pause; the flagged one and the CPU animation below do.
  EXPECT_TRUE(fakes.clock.Sleeps().empty());

  hid.ClearWritten(kPanel);
  Command(cmd::MAIL_ANIMATION_FLAGGED);
  EXPECT_EQ(Written().size(), 222u);
  hid.ClearWritten(kPanel);
  Command(cmd::CPU_ANIMATION);
  written = Written();
  // Five pages give 1 + 5 * 17 = 86 reports, and the data starts with page 13.
  ASSERT_EQ(written.size(), 86u);
  EXPECT_TRUE(
      std::equal(written[2].begin() + 1, written[2].end(), frame.displayPages[13].bytes.begin()));
  // Clearing the written reports does not clear the sleeps, so the two pauses are one from the
  // flagged mail animation and one from the CPU animation.
  EXPECT_EQ(fakes.clock.Sleeps(), std::vector<Clock::Duration>(2, Clock::Duration(300)));
  EXPECT_EQ(frame.animationBusy.load(), 0);
}

TEST_F(PanelHubTest, LoopCycleRepeatsTheMailAnimationFromItsWorker) {
  CMainFrame& frame = StartWithPanel();
  auto dialogs = std::make_unique<FakePanelDialogs>();
  // The frame takes ownership of the dialogs, so this reference is good only while the frame lives
  // and must not be used after app.reset() below.
  FakePanelDialogs& asked = *dialogs;
  frame.panelDialogs = std::move(dialogs);

  // Cancel and a count of 0 must both ask and then send nothing. The record is not cleared again
  // afterwards, so a report sent by either would spoil the exact total at the end.
  asked.loopAnswer = std::nullopt;  // Cancel
  hid.ClearWritten(kPanel);
  Command(cmd::LOOP_CYCLE);
  asked.loopAnswer = 0;
  Command(cmd::LOOP_CYCLE);
  EXPECT_EQ(asked.loopQuestions, 2);

  asked.loopAnswer = 3;
  Command(cmd::LOOP_CYCLE);
  // Three rounds of 222 reports make 666. They come from another thread, so the test has to wait
  // for them before it ends the hub.
  ASSERT_TRUE(hid.WaitForWritten(kPanel, 666));
  app.reset();  // joins the worker
  const auto written = Written();
  ASSERT_EQ(written.size(), 667u);  // and the hub's farewell screen
  // Each round begins with its own opening report, at 0, 222 and 444.
  for (std::size_t i : {0u, 222u, 444u}) EXPECT_EQ(written[i][1], CMD_ANIMATION_BEGIN) << i;
  // The closing screen stands after the last upload, so the hub sends it only when the worker has
  // finished.
  EXPECT_EQ(Bytes(written[666]), (std::vector<int>{CMD_SHOW_SCREEN, '0'}));
}

TEST_F(PanelHubTest, LoopCycleAsksNothingWhileThePanelIsAway) {
  CMainFrame& frame = StartHub();
  auto dialogs = std::make_unique<FakePanelDialogs>();
  FakePanelDialogs& asked = *dialogs;
  frame.panelDialogs = std::move(dialogs);
  Command(cmd::LOOP_CYCLE);
  EXPECT_EQ(asked.loopQuestions, 0);
  Command(cmd::WRITE);  // the raw-report dialog opens all the same
  // The link object exists without a connection, and the dialog gets the frame's own one.
  EXPECT_EQ(asked.hidWriteLinks, std::vector<HidCtrl*>{frame.hidCtrl.get()});
}

// The stored setting is not the page number. Settings 0, 1, 2 and 3 show pages '3', '2', '1' and
// '4', and the step after 3 returns to 0.
TEST_F(PanelHubTest, ScreenButtonStepsShowsAndStoresThePage) {
  CMainFrame& frame = StartWithPanel();
  hid.ClearWritten(kPanel);
  std::vector<DWORD> stored;
  for (int i = 0; i < 4; ++i) {
    Press(button::kScreen);
    // Reading through the optional relies on the press having stored a value.
    stored.push_back(*UserDword(reg::kSecDisStartupMode));
  }
  EXPECT_EQ(WrittenBytes(), (std::vector<std::vector<int>>{{CMD_SHOW_SCREEN, '2'},
                                                           {CMD_SHOW_SCREEN, '1'},
                                                           {CMD_SHOW_SCREEN, '4'},
                                                           {CMD_SHOW_SCREEN, '3'}}));
  EXPECT_EQ(stored, (std::vector<DWORD>{1, 2, 3, 0}));

  // A hand-edited value out of range: no page until the button steps it.
  hid.ClearWritten(kPanel);
  // INIT_CONNECTION reads the setting from the registry again, so the 7 reaches the frame
  // unchanged.
  WriteDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kSecDisStartupMode, 7);
  Command(cmd::INIT_CONNECTION);
  EXPECT_EQ(frame.screenSetting.load(), 7);
  EXPECT_EQ(WrittenBytes().back()[0], CMD_TEMPERATURE);  // the refresh, then no page
  // A step from 7 goes to 0, not to 8, so one press brings the setting back into range and shows
  // page '3'.
  Press(button::kScreen);
  EXPECT_EQ(WrittenBytes().back(), (std::vector<int>{CMD_SHOW_SCREEN, '3'}));
  EXPECT_EQ(UserDword(reg::kSecDisStartupMode), 0u);
}

// The three mode buttons run the same three commands. Their order shows in the record: the
// animation fills reports 0 to 85, then the CPU value follows at 86 and the page at 87.
TEST_F(PanelHubTest, CpuModeButtonsPlayTheCpuAnimationThenRefreshTheCpu) {
  StartWithPanel();
  for (DWORD id : {button::kCpuMode2, button::kCpuMode1, button::kCpuMode0}) {
    hid.ClearWritten(kPanel);
    // Remembers the place in the message log, so that Commands lists only what this press caused.
    const std::size_t mark = Mark();
    Press(id);
    EXPECT_EQ(Commands(mark),
              (std::vector<UINT>{cmd::CPU_ANIMATION, cmd::GET_CPU_SPEED, cmd::SHOW_CPU}));
    const auto written = WrittenBytes();
    ASSERT_EQ(written.size(), 88u);
    EXPECT_EQ(written[0], (std::vector<int>{CMD_ANIMATION_BEGIN, 0xF2}));
    EXPECT_EQ(written[86][0], CMD_CPU);
    EXPECT_EQ(written[87], (std::vector<int>{CMD_SHOW_SCREEN, '3'}));
  }
}

// Sends the same sequence as the display coming back on, with the display switched on after the
// page.
TEST_F(PanelHubTest, WakeButtonSendsMailRefreshPageAndDisplayOn) {
  StartWithPanel();
  hid.ClearWritten(kPanel);
  Press(button::kWake);
  std::vector<int> codes;
  for (const auto& bytes : WrittenBytes()) codes.push_back(bytes[0]);
  EXPECT_EQ(codes,
            (std::vector<int>{CMD_MAIL_INDICATOR, CMD_SET_TIME, CMD_CPU, CMD_BATTERY, CMD_FAN,
                              CMD_TEMPERATURE, CMD_SHOW_SCREEN, CMD_DISPLAY_POWER}));
  EXPECT_EQ(WrittenBytes().back(), (std::vector<int>{CMD_DISPLAY_POWER, 0xAF}));
}

TEST_F(PanelHubTest, UserButtonsStartTheChosenProgramOrFallBack) {
  const std::string mp = "Software\\Microsoft\\MediaPlayer";
  const std::string ie = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe";
  // One row describes the registry as the button finds it and the command line expected from it.
  // An empty `started` means that no program may start.
  struct Case {
    const char* name;
    DWORD button;
    std::optional<DWORD> funcOption;  // nullopt: value missing
    std::optional<std::string> appPath;
    bool keyExists;
    bool programsKnown;
    std::optional<std::string> started;
  };
  // Without a button key, or with option 2 and no AppPath value, the configuration program starts
  // with the button number in hexadecimal: 0x56 gives BtnID:56. Option 0 starts the media player,
  // 1 the browser and 2 the AppPath. When FuncOption is missing, an existing AppPath is used.
  const Case cases[] = {
      {"no button key", 0x56, std::nullopt, std::nullopt, false, true,
       "\"/opt/orv\\OrvBtCfg.exe\" BtnID:56"},
      {"no FuncOption", 0x55, std::nullopt, "\"/usr/bin/mpv\" --fs", true, true,
       "\"/usr/bin/mpv\" --fs"},
      {"AppPath with arguments", 0x56, 2, "\"/usr/bin/gimp\" -n pic.png", true, true,
       "\"/usr/bin/gimp\" -n pic.png"},
      {"option 2 without AppPath", 0x57, 2, std::nullopt, true, true,
       "\"/opt/orv\\OrvBtCfg.exe\" BtnID:57"},
      // Saved with "a program file" and no program: the stored choice counts,
      // and it names nothing.
      {"option 2 with an empty AppPath", 0x57, 2, "", true, true, std::nullopt},
      {"media player", 0x55, 0, "ignored", true, true,
       "\"C:\\Program Files\\Windows Media Player\\wmplayer.exe\""},
      {"media player unknown", 0x55, 0, std::nullopt, true, false, std::nullopt},
      {"browser", 0x56, 1, std::nullopt, true, true, "\"C:\\Program Files\\IE\\iexplore.exe\""},
      {"browser unknown", 0x56, 1, std::nullopt, true, false, std::nullopt},
      {"unknown option", 0x57, 5, "\"/usr/bin/true\"", true, true, std::nullopt},
  };
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
  // The configuration program's path is this directory, a backslash and the program name, inside
  // quotes.
  WriteString(fakes.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir, "/opt/orv");
  // No panel is added: the user buttons work from their message alone.
  StartHub();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = HubSettings::ButtonKey(c.button);
    // Cases share one registry, so what an earlier row wrote must go first; otherwise a row that
    // leaves a value out would find the old one.
    fakes.registry.DeleteKey(Hive::CurrentUser, key);
    fakes.registry.DeleteKey(Hive::LocalMachine, mp);
    fakes.registry.DeleteKey(Hive::LocalMachine, ie);
    if (c.keyExists) {
      fakes.registry.CreateKey(Hive::CurrentUser, key);
      if (c.funcOption)
        WriteDword(fakes.registry, Hive::CurrentUser, key, reg::kFuncOption, *c.funcOption);
      if (c.appPath) WriteString(fakes.registry, Hive::CurrentUser, key, reg::kAppPath, *c.appPath);
    }
    if (c.programsKnown) {
      fakes.registry.CreateKey(Hive::LocalMachine, mp);
      WriteString(fakes.registry, Hive::LocalMachine, mp, reg::kMediaPlayerDir,
                  "C:\\Program Files\\Windows Media Player");
      fakes.registry.CreateKey(Hive::LocalMachine, ie);
      WriteString(fakes.registry, Hive::LocalMachine, ie, "",
                  "C:\\Program Files\\IE\\iexplore.exe");
    }
    // Starts pile up over the cases, so only the growth since this point belongs to the current
    // one.
    const std::size_t before = fakes.processes.Starts().size();
    Press(c.button);
    const auto starts = fakes.processes.Starts();
    if (c.started) {
      ASSERT_EQ(starts.size(), before + 1);
      EXPECT_EQ(starts.back().commandLine, *c.started);
      // The program must be visible, and the frame must not wait for it to end.
      EXPECT_FALSE(starts.back().options.hidden);
      EXPECT_FALSE(starts.back().options.wait);
    } else {
      EXPECT_EQ(starts.size(), before);
    }
  }
}

// Sends input through the real reader thread. A first byte of 'a' means a button press with its
// number next; 'b' means firmware data.
TEST_F(PanelHubTest, PanelReportsReachTheFrameThroughTheReader) {
  CMainFrame& frame = StartWithPanel();
  Command(cmd::SHOW_MSGBOX);
  hid.ClearWritten(kPanel);
  // Input is injected only once the reader is waiting for it.
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPanel, 1));
  // It carries the same button number as the full report, so if it were accepted the page would
  // step twice and a second box would appear.
  hid.InjectInput(kPanel, Report{0, 'a', 0x54, 0, 0});  // short: ignored
  Report press(65, 0);
  press[1] = 'a';
  press[2] = 0x54;
  hid.InjectInput(kPanel, press);
  Report firmware(65, 0);
  // Bytes 2 and 3 are the checksum, shown in hexadecimal as 12.34. Bytes 4 and 5 are the version,
  // shown in decimal as 1.5.
  firmware[1] = 'b';
  firmware[2] = 0x12;
  firmware[3] = 0x34;
  firmware[4] = 0x01;
  firmware[5] = 0x05;
  hid.InjectInput(kPanel, firmware);
  // Wait for the reader's two posts, then let the window thread handle them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fakes.windows.QueuedCount() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fakes.windows.Pump();
  EXPECT_EQ(frame.screenSetting.load(), 1);
  // Only the press sends something back; the firmware report just shows its box.
  EXPECT_EQ(WrittenBytes(), (std::vector<std::vector<int>>{{CMD_SHOW_SCREEN, '2'}}));
  std::vector<std::string> texts;
  for (const auto& box : fakes.boxes.Boxes()) texts.push_back(box.caption + ": " + box.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "HID: ID: 0x54", "HID: Checksum: 12.34 (hex)\nFirmware version: 1.5 (decimal)"}));
}

TEST_F(PanelHubTest, TeardownShowsTheEndedScreenOnlyWhenConnected) {
  StartWithPanel();
  hid.ClearWritten(kPanel);
  // Destroys the hub while the fake panel still exists, so that its last report and the closing of
  // its handles can be checked.
  app.reset();
  EXPECT_EQ(WrittenBytes(), (std::vector<std::vector<int>>{{CMD_SHOW_SCREEN, '0'}}));
  EXPECT_EQ(hid.OpenHandles(kPanel), 0);
}

}  // namespace
}  // namespace orv::test
