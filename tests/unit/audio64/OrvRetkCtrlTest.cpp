// The audio companion on the fakes: start-up with a button, forwarding to
// the resident instance, the idle time on the fake clock, and the rules of
// applying a button.
#include <gtest/gtest.h>

#include "audio64/COrvRetkCtrlApp.h"
#include "common/Messages.h"
#include "common/RegistryNames.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "platform/com/fake/FakeComRuntime.h"
#include "platform/process/Processes.h"
#include "tests/support/FakeAudioDriver.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

using Calls = std::vector<std::string>;

// Wires the fake audio and COM services into the fake platform before a test builds its app. The
// app lives in the test body, so it is destroyed before the fakes it works on.
class RetkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.platform.audio = &audio;
    fakes.platform.com = &com;
    auto& server = audio.Enumerator();
    server.AddEndpoint({"sink/speakers", AudioFlow::Render, "Speakers"});
    server.AddEndpoint({"sink/hdmi", AudioFlow::Render, "HDMI"});
    // The second endpoint is the default, so the driver calls expected below carry device 1, as in
    // "get 1"; code that took the first endpoint would show up as device 0.
    server.SetDefault("sink/hdmi");  // audio device index 1
    audio.mediaDevices = std::vector<MediaDevice>{VendorCodec()};
    driver = RegisterFakeAudioDriver(com);
  }

  // Puts a program path in front of the arguments, as a real start would, and pumps the fake
  // windows once, so that messages waiting after the start are handled before the test looks at
  // the results. The app is returned even when InitInstance declines to stay resident; *running
  // tells the two apart.
  std::unique_ptr<COrvRetkCtrlApp> Start(std::vector<std::string> arguments, bool* running) {
    arguments.insert(arguments.begin(), "/opt/orv/OrvRetkCtrl");
    auto app = std::make_unique<COrvRetkCtrlApp>(fakes.platform);
    *running = app->InitInstance(arguments);
    fakes.windows.Pump();
    return app;
  }
  // The clock moves first and the pump follows, so a timer that falls due within the step is
  // handled before the caller checks.
  void Advance(int ms) {
    fakes.clock.Advance(std::chrono::milliseconds(ms));
    fakes.windows.Pump();
  }

  FakePlatform fakes;
  FakeAudioSystem audio;
  FakeComRuntime com;
  std::shared_ptr<FakeAudioDriverState> driver;
};

TEST(RetkArgumentTest, ButtonArgumentsAreReadWithoutCase) {
  // The prefix must stand at the start, colon included. Hex digits are then read up to the first
  // other character, so "7Fzz" gives 0x7F and "xyz" gives 0. An argument without the prefix gives
  // no value, which is not the same as 0.
  const std::vector<std::pair<std::string, std::optional<DWORD>>> cases = {
      {"BTNID:7B", 0x7B},   {"btnid:7c", 0x7C},     {"BtnID:7Fzz", 0x7F},
      {"BTNID:", 0},        {"BTNID:xyz", 0},       {"XBTNID:7B", std::nullopt},
      {"7B", std::nullopt}, {"BTNID", std::nullopt}};
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(ParseButtonIdArgument(argument), expected) << argument;
  }
}

// Button 0x7B finds the effect of device 1 off, switches it on and then selects preset 12; the
// recorded order is part of the check. The idle timer is 273, and the quit code must be absent at
// 59999 ms and 0 at 60000 ms.
TEST_F(RetkTest, StartButtonIsAppliedAndTheCompanionEndsAfterTheIdleTime) {
  bool running = false;
  auto app = Start({"BtnID:7B"}, &running);
  ASSERT_TRUE(running);
  EXPECT_EQ(fakes.windows.FindWindow("OrvRetkCtrl"), app->Handle());
  EXPECT_EQ(fakes.windows.Title(app->Handle()), "OrvRetkCtrl");
  EXPECT_FALSE(fakes.windows.IsVisible(app->Handle()));
  // No notification window is registered with the driver.
  EXPECT_EQ(driver->calls, (Calls{"available", "get 1", "set 1 1", "preset 1 12"}));
  EXPECT_EQ(fakes.windows.TimerPeriod(app->Handle(), 273), 60000u);
  Advance(59999);
  EXPECT_FALSE(fakes.windows.QuitCode());
  Advance(1);
  EXPECT_EQ(fakes.windows.QuitCode(), 0);
  EXPECT_EQ(driver->liveObjects, 0) << "the controls are released before the end";
}

// The second start comes at 30000 ms and restarts the count, so the first instance ends at 30000 +
// 60000 = 90000 ms instead of 60000.
TEST_F(RetkTest, LaterStartsForwardTheirButtonAndRestartTheIdleTime) {
  bool running = false;
  auto first = Start({"BtnID:7B"}, &running);
  ASSERT_TRUE(running);
  Advance(30000);
  // Dropping the calls of the first start leaves just those of the forwarded press: no second
  // "available", and the effect that 0x7B switched on goes off again.
  driver->calls.clear();
  auto second = Start({"btnid:7f"}, &running);
  EXPECT_FALSE(running) << "the forwarding copy ends at once";
  EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 0"}));
  const auto sent = fakes.windows.MessagesTo(first->Handle());
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent.back().sent);
  EXPECT_EQ(sent.back().msg, 0x806Au);
  EXPECT_EQ(sent.back().lParam, 0x7F);
  Advance(59999);
  EXPECT_FALSE(fakes.windows.QuitCode()) << "60 s count from the last press";
  Advance(1);
  EXPECT_EQ(fakes.windows.QuitCode(), 0);
}

// Button 0x7D selects preset 8; if the first argument had won, the last call would be "preset 1
// 12".
TEST_F(RetkTest, TheLastButtonArgumentIsTheStartButton) {
  bool running = false;
  auto app = Start({"BTNID:7B", "other", "BTNID:7D"}, &running);
  ASSERT_TRUE(running);
  EXPECT_EQ(driver->calls, (Calls{"available", "get 1", "set 1 1", "preset 1 8"}));
}

TEST_F(RetkTest, WithoutAButtonItSetsUpAndWaits) {
  bool running = false;
  auto app = Start({}, &running);
  ASSERT_TRUE(running);
  // Set-up asks whether the driver is available but neither reads nor changes the effect.
  EXPECT_EQ(driver->calls, (Calls{"available"}));
  EXPECT_TRUE(app->Controls().effectSwitch && app->Controls().eqPreset);
  Advance(60000);
  EXPECT_EQ(fakes.windows.QuitCode(), 0);
}

TEST_F(RetkTest, ASecondStartWhileTheFirstHasNoWindowYetEnds) {
  // The mutex is taken but there is no window to forward to, so the button is dropped and the
  // driver is not asked.
  auto held = fakes.mutexes.CreateMutex("OrvRetkCtrl_Mutex");
  bool running = true;
  auto app = Start({"BTNID:7B"}, &running);
  EXPECT_FALSE(running);
  EXPECT_TRUE(driver->calls.empty());
}

// Without a vendor codec or an available driver, every button does
// nothing, the Dolby button included; the companion still stays resident.
TEST_F(RetkTest, WithoutDriverControlsNothingHappens) {
  // A complete Dolby entry with an existing program is set up, so an empty start list can be put
  // down to the missing driver controls.
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kDolbyKey);
  WriteString(fakes.registry, Hive::LocalMachine, reg::kDolbyKey, reg::kDolbyInstallPath,
              "/opt/dolby/dcc");
  fakes.processes.AddPath("/opt/dolby/dcc");
  // Each pass lacks one condition: first the codec's service name is wrong while the driver is
  // available, then the name fits while the driver is not. The app of the first pass must be gone
  // before the second starts, or that one would forward its button and end.
  for (bool codec : {false, true}) {
    SCOPED_TRACE(codec);
    audio.mediaDevices =
        std::vector<MediaDevice>{VendorCodec(codec ? "IntcAzAudAddService" : "HdAudAddService")};
    driver->available = codec ? 0 : 1;
    bool running = false;
    auto app = Start({"BTNID:7A"}, &running);
    ASSERT_TRUE(running);
    for (DWORD id = 0x7A; id <= 0x7F; ++id) EXPECT_EQ(app->ApplyButton(id), 0);
    EXPECT_TRUE(fakes.processes.Starts().empty());
    EXPECT_EQ(fakes.windows.TimerPeriod(app->Handle(), 273), 60000u);
  }
}

// An available object without the effect switch stays held: the Dolby
// button still works, the EQ buttons do nothing, and the start button is not
// applied (the set-up did not complete).
TEST_F(RetkTest, WithoutTheEffectSwitchTheObjectIsKeptForDolby) {
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kDolbyKey);
  WriteString(fakes.registry, Hive::LocalMachine, reg::kDolbyKey, reg::kDolbyInstallPath,
              "/opt/dolby/dcc");
  fakes.processes.AddPath("/opt/dolby/dcc");
  driver->refuseEffectSwitch = true;
  bool running = false;
  auto app = Start({"BTNID:7A"}, &running);
  ASSERT_TRUE(running);
  EXPECT_TRUE(fakes.processes.Starts().empty()) << "the start button waits for a full set-up";
  ASSERT_TRUE(app->Controls().control);
  EXPECT_FALSE(app->Controls().effectSwitch);
  EXPECT_EQ(app->ApplyButton(0x7A), 1);
  ASSERT_EQ(fakes.processes.Starts().size(), 1u);
  EXPECT_EQ(fakes.processes.Starts()[0].commandLine, "\"/opt/dolby/dcc\"");
  // Without the switch a preset button reports 0 while 0x7F reports 1, and neither reaches the
  // driver, whose list still holds the one call from set-up.
  EXPECT_EQ(app->ApplyButton(0x7B), 0);
  EXPECT_EQ(app->ApplyButton(0x7F), 1);
  EXPECT_EQ(driver->calls, (Calls{"available"}));
}

TEST_F(RetkTest, ApplyingButtonsFollowsTheEffectState) {
  bool running = false;
  auto app = Start({}, &running);
  driver->calls.clear();
  // With the effect already on, a preset button goes straight to the preset call, without a "set"
  // in between.
  driver->effect[1] = 1;
  EXPECT_EQ(app->ApplyButton(0x7E), 1);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "preset 1 11"}));
  // This failure stays set for the rest of the test but does not disturb the later steps, because
  // 0x7F selects no preset.
  driver->selectPresetResult = E_FAIL;
  EXPECT_EQ(app->ApplyButton(0x7C), 0);
  driver->effect[1] = 0;
  driver->calls.clear();
  EXPECT_EQ(app->ApplyButton(0x7F), 1) << "already off counts as done";
  EXPECT_EQ(driver->calls, (Calls{"get 1"}));
  driver->effect[1] = 1;
  driver->setEffectResult = E_FAIL;
  EXPECT_EQ(app->ApplyButton(0x7F), 0);
  EXPECT_EQ(app->ApplyButton(0x80), 1) << "any other button: nothing done";
}

TEST_F(RetkTest, DolbyButtonStartsTheExpandedPathHidden) {
  fakes.processes.SetEnv("DOLBY", "/opt/dolby");
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kDolbyKey);
  // The ExpandSz type makes %DOLBY% expand to /opt/dolby, while the backslash after it is kept;
  // the fake therefore gets the program path in that mixed spelling.
  WriteString(fakes.registry, Hive::LocalMachine, reg::kDolbyKey, reg::kDolbyInstallPath,
              "%DOLBY%\\dcc.exe", RegType::ExpandSz);
  fakes.processes.AddPath("/opt/dolby\\dcc.exe");
  bool running = false;
  auto app = Start({"BTNID:7A"}, &running);
  ASSERT_TRUE(running);
  const auto starts = fakes.processes.Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].commandLine, "\"/opt/dolby\\dcc.exe\"");
  EXPECT_TRUE(starts[0].options.hidden);
  EXPECT_FALSE(starts[0].options.wait);
}

}  // namespace
}  // namespace orv::test
