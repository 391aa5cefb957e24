// The hub's audio buttons on the fakes: codec detection and the driver
// control set-up at START, the EQ and Dolby buttons on both paths, and the
// events that take the driver controls away.
#include <gtest/gtest.h>

#include "common/ButtonIds.h"
#include "common/RegistryNames.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "platform/com/fake/FakeComRuntime.h"
#include "tests/support/FakeAudioDriver.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

using Calls = std::vector<std::string>;

// Runs a hub against a fake sound system and a fake audio driver and checks which driver calls,
// OSD messages and program starts an audio button causes. START looks for the codec, asks the
// driver whether it is available and registers the hub's window. The buttons 0x7A to 0x7F then
// work through those driver controls or, under Wow64, through a companion program. The driver's
// shared state records calls as text, so their order and arguments are compared in one list.
// Whatever START reads has to be arranged before the hub is started.
class AudioButtonsTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // The platform only points to these members, so they are hooked in before a hub starts and
    // belong to the fixture, not to the test body.
    fakes.platform.audio = &audio;
    fakes.platform.com = &com;
    fakes.registry.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
    fakes.registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
    WriteString(fakes.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir, "/opt/orv");
    auto& server = audio.Enumerator();
    server.AddEndpoint({"sink/speakers", AudioFlow::Render, "Speakers"});
    server.AddEndpoint({"sink/hdmi", AudioFlow::Render, "HDMI"});
    server.AddEndpoint({"source/mic", AudioFlow::Capture, "Microphone"});
    // The second render endpoint is made the default, so the expected index 1 cannot be mistaken
    // for a zero that was never set.
    server.SetDefault("sink/hdmi");  // audio device index 1
    audio.mediaDevices = std::vector<MediaDevice>{VendorCodec()};
    // The state is shared with the test, which can still read calls and liveObjects after the hub
    // has been destroyed.
    driver = RegisterFakeAudioDriver(com);
  }

  CMainFrame& Start() {
    CMainFrame& frame = StartHub();
    // Drops the "available" and "register" calls of START, so a test sees just the calls of its
    // buttons. Tests about START itself use StartHub directly.
    driver->calls.clear();
    return frame;
  }
  // Takes the way through the message loop. Tests that need the result of the action call
  // DispatchAudioButton instead.
  void Press(DWORD id) { Post(WM_BIOS_BUTTON, 0, static_cast<LPARAM>(id)); }
  // The OSD modes posted to the OSD window.
  std::vector<LPARAM> OsdModes() {
    // The list grows over the whole test, also across several hubs, so loops compare it with an
    // earlier size. Once a message is recorded a hub must be running, because the expected message
    // number is read from its frame.
    std::vector<LPARAM> modes;
    for (const auto& record : fakes.windows.MessagesTo(osd)) {
      EXPECT_EQ(record.msg, app->MainFrame()->msgEqOsd);
      EXPECT_EQ(record.wParam, 0u);
      modes.push_back(record.lParam);
    }
    return modes;
  }
  std::vector<std::string> StartedLines() {
    std::vector<std::string> lines;
    for (const auto& start : fakes.processes.Starts()) {
      // The player plug-in's registration runs at START; not ours to check.
      if (start.commandLine.find("RegSvr32") != std::string::npos) continue;
      EXPECT_TRUE(start.options.hidden) << start.commandLine;
      EXPECT_FALSE(start.options.wait) << start.commandLine;
      lines.push_back(start.commandLine);
    }
    return lines;
  }

  FakeAudioSystem audio;
  FakeComRuntime com;
  std::shared_ptr<FakeAudioDriverState> driver;
  // The base fixture is constructed before this member, so its fakes can be used here, and the OSD
  // window exists before the first hub starts.
  HWND osd = fakes.windows.AddForeignWindow("OrvEQOSD");
};

TEST_F(AudioButtonsTest, StartSetsUpTheDriverControlsWithTheHubsWindow) {
  CMainFrame& frame = StartHub();
  EXPECT_EQ(driver->calls, (Calls{"available", "register 0x812C"}));
  EXPECT_EQ(driver->notifyWindow, frame.Handle());
  EXPECT_TRUE(frame.driverControl && frame.effectSwitch && frame.eqPreset);
  EXPECT_EQ(frame.audioDeviceIndex, 1);
}

// Which sound devices make the hub create the driver controls.
TEST_F(AudioButtonsTest, CodecDetectionTakesOnlyTheVendorCodecOnItsOwnDriver) {
  // An empty list and a missing one are separate cases: the first means that no devices were
  // found, the second that they could not be listed.
  struct Case {
    const char* name;
    std::optional<std::vector<MediaDevice>> devices;
    bool expected;
  };
  // Shares the vendor number 10EC and the driver service with the real codec and differs in the
  // bus, so neither of the two may be enough for a match.
  const MediaDevice usbSameVendor{{"USB\\VID_10EC&PID_4001&MI_00"}, "IntcAzAudAddService"};
  // The matching 10EC entry stands second, behind one for 8086, and must not be reached.
  const MediaDevice otherCodecFirst{
      {"HDAUDIO\\FUNC_01&VEN_8086&DEV_2812", "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269"},
      "IntcAzAudAddService"};
  const std::vector<Case> cases = {
      {"vendor codec on the vendor driver", std::vector{VendorCodec()}, true},
      {"vendor codec on the generic driver", std::vector{VendorCodec("HdAudAddService")}, false},
      {"USB audio device of the same vendor", std::vector{usbSameVendor}, false},
      {"only the first hardware ID counts", std::vector{otherCodecFirst}, false},
      {"vendor codec after a USB device", std::vector{usbSameVendor, VendorCodec()}, true},
      {"no sound devices", std::vector<MediaDevice>{}, false},
      {"sound class not listable", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audio.mediaDevices = c.devices;
    CMainFrame& frame = StartHub();
    EXPECT_EQ(static_cast<bool>(frame.driverControl), c.expected);
    EXPECT_EQ(driver->liveObjects, c.expected ? 1 : 0);
    app.reset();
    EXPECT_EQ(driver->liveObjects, 0) << "teardown releases the driver controls";
    driver->calls.clear();
  }
}

TEST_F(AudioButtonsTest, SetUpStopsWhereTheDriverRefuses) {
  // The driver object is created and then reports itself unavailable. Set-up ends there: no
  // "register" call follows and the other two interfaces stay empty.
  driver->available = 0;
  CMainFrame& frame = StartHub();
  EXPECT_EQ(driver->calls, (Calls{"available"}));
  EXPECT_TRUE(frame.driverControl) << "the main interface stays held";
  EXPECT_FALSE(frame.effectSwitch || frame.eqPreset);
  app.reset();

  driver->available = 1;
  // Only the effect switch is refused, yet the preset interface must stay empty as well.
  driver->refuseEffectSwitch = true;
  CMainFrame& second = StartHub();
  EXPECT_FALSE(second.effectSwitch || second.eqPreset);
  // A held object without an effect switch: the OSD still shows, nothing else.
  driver->calls.clear();
  Press(button::kJazz);
  EXPECT_EQ(OsdModes(), (std::vector<LPARAM>{1}));
  EXPECT_TRUE(driver->calls.empty());
}

TEST_F(AudioButtonsTest, EachEqButtonSwitchesTheEffectOnAndSelectsItsPreset) {
  struct Case {
    DWORD id;
    int preset;
    LPARAM osdMode;
  };
  // For 0x7B the expected calls are "get 1", "set 1 1" and "preset 1 12", with OSD mode 1: the
  // effect is found off, switched on, and then the preset is chosen.
  for (const Case& c : {Case{0x7B, 12, 1}, Case{0x7C, 0, 2}, Case{0x7D, 8, 3}, Case{0x7E, 11, 4}}) {
    SCOPED_TRACE(c.id);
    CMainFrame& frame = Start();
    const auto before = OsdModes().size();
    EXPECT_EQ(frame.DispatchAudioButton(c.id), 1);
    EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 1", "preset 1 " + std::to_string(c.preset)}));
    EXPECT_EQ(OsdModes().size(), before + 1);
    EXPECT_EQ(OsdModes().back(), c.osdMode);
    // The effect state belongs to the driver and outlives the hub. Left on, it would make the next
    // round skip its "set 1 1".
    driver->effect.clear();
    app.reset();
  }
}

TEST_F(AudioButtonsTest, EffectAlreadyOnOnlySelectsThePreset) {
  CMainFrame& frame = Start();
  // The query now finds the effect on, so the "set" call is left out and the action still reports
  // 1.
  driver->effect[1] = 1;
  EXPECT_EQ(frame.DispatchAudioButton(button::kClassical), 1);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "preset 1 11"}));
}

TEST_F(AudioButtonsTest, FailingDriverCallsEndTheActionAfterTheOsd) {
  CMainFrame& frame = Start();
  // A failed switch ends the action with 0 before any preset is selected.
  driver->setEffectResult = E_FAIL;
  EXPECT_EQ(frame.DispatchAudioButton(button::kJazz), 0);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 1"}));
  driver->setEffectResult = S_OK;
  // Now the switch works and the last step fails, which gives 0 as well.
  driver->selectPresetResult = E_FAIL;
  driver->calls.clear();
  EXPECT_EQ(frame.DispatchAudioButton(button::kPop), 0);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 1", "preset 1 0"}));
  // The successful "set" just before left the effect on, so the off button really has something to
  // switch off, and its failure is reported as 0.
  driver->setEffectResult = E_FAIL;
  driver->calls.clear();
  EXPECT_EQ(frame.DispatchAudioButton(button::kEqOff), 0);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 0"}));
  EXPECT_EQ(OsdModes(), (std::vector<LPARAM>{1, 2, 0}));
}

TEST_F(AudioButtonsTest, NormalButtonSwitchesTheEffectOffOnlyWhenOn) {
  CMainFrame& frame = Start();
  // The effect starts off, so the query is the only call. Having nothing to switch off still
  // counts as success.
  EXPECT_EQ(frame.DispatchAudioButton(button::kEqOff), 1);
  EXPECT_EQ(driver->calls, (Calls{"get 1"}));
  driver->effect[1] = 1;
  driver->calls.clear();
  EXPECT_EQ(frame.DispatchAudioButton(button::kEqOff), 1);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 0"}));
  EXPECT_EQ(OsdModes(), (std::vector<LPARAM>{0, 0}));
}

TEST_F(AudioButtonsTest, WithoutAnOsdWindowTheDriverPartStillRuns) {
  fakes.windows.RemoveForeignWindow(osd);
  Start();
  Press(button::kDance);
  EXPECT_EQ(driver->calls, (Calls{"get 1", "set 1 1", "preset 1 8"}));
}

// After an endpoint came or went, or the driver's event 11, the audio
// buttons do nothing at all: no OSD, no driver call, no Dolby start.
TEST_F(AudioButtonsTest, DeviceChangeAndDriverEventTakeTheControlsAway) {
  // The Dolby program is made startable on purpose: if no start is recorded below, the lost
  // controls are the reason and not a missing path.
  fakes.processes.AddPath("/opt/dolby/dcc");
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kDolbyKey);
  WriteString(fakes.registry, Hive::LocalMachine, reg::kDolbyKey, reg::kDolbyInstallPath,
              "/opt/dolby/dcc");
  for (LPARAM endpointEvent : {3, 4}) {
    SCOPED_TRACE(endpointEvent);
    CMainFrame& frame = Start();
    Post(WM_AUDIO_ENDPOINT_EVENT, 0, endpointEvent);
    // An endpoint event both sets this flag and releases the driver objects; driver event 11 below
    // releases them and leaves the flag at 0.
    EXPECT_EQ(frame.audioDeviceChanged, 1);
    EXPECT_EQ(driver->liveObjects, 0);
    for (DWORD id = 0x7A; id <= 0x7F; ++id) Press(id);
    EXPECT_TRUE(OsdModes().empty());
    EXPECT_TRUE(StartedLines().empty());
    app.reset();
  }
  CMainFrame& frame = Start();
  Post(WM_AUDIO_DRIVER_EVENT, 10, 0);
  EXPECT_TRUE(frame.driverControl) << "other driver events change nothing";
  Post(WM_AUDIO_DRIVER_EVENT, 11, 0);
  EXPECT_FALSE(frame.driverControl || frame.effectSwitch || frame.eqPreset);
  EXPECT_EQ(frame.audioDeviceChanged, 0);
  EXPECT_EQ(driver->liveObjects, 0);
  // Without the main interface not even the OSD shows. This differs from a hub that holds the
  // interface but lacks the effect switch, where the OSD still appears.
  Press(button::kJazz);
  EXPECT_TRUE(OsdModes().empty());
}

TEST_F(AudioButtonsTest, DolbyButtonStartsTheExpandedInstallPathHidden) {
  fakes.processes.SetEnv("ProgramFiles", "/opt/programs");
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kDolbyKey);
  WriteString(fakes.registry, Hive::LocalMachine, reg::kDolbyKey, reg::kDolbyInstallPath,
              "%ProgramFiles%\\Dolby\\dcc.exe", RegType::ExpandSz);
  CMainFrame& frame = Start();
  // A missing program is no failure: the action returns 1 and starts nothing.
  EXPECT_EQ(frame.DispatchAudioButton(button::kDolby), 1);
  EXPECT_TRUE(StartedLines().empty()) << "nothing exists at the path yet";
  // Expansion replaces just the variable, so the path to add is "/opt/programs" followed by the
  // unchanged rest with its backslashes.
  fakes.processes.AddPath("/opt/programs\\Dolby\\dcc.exe");
  EXPECT_EQ(frame.DispatchAudioButton(button::kDolby), 1);
  EXPECT_EQ(StartedLines(), (Calls{"\"/opt/programs\\Dolby\\dcc.exe\""}));
  EXPECT_TRUE(OsdModes().empty());
  EXPECT_TRUE(driver->calls.empty());
}

TEST_F(AudioButtonsTest, CompanionPathHandsEveryButtonToOrvRetkCtrl) {
  // Set before the hub starts, as START takes the value over into the frame.
  fakes.processes.SetWow64(true);
  CMainFrame& frame = Start();
  // On this path the result is 0 for each of the six buttons, although the companion is started.
  // 0x7A shows no OSD, so seven presses in this test give six modes.
  for (DWORD id = 0x7A; id <= 0x7F; ++id) EXPECT_EQ(frame.DispatchAudioButton(id), 0);
  // The companion carries the driver part, even after a device change.
  Post(WM_AUDIO_ENDPOINT_EVENT, 0, 3);
  fakes.processes.SetStartsSucceed(false);
  Press(button::kJazz);
  // The start that fails is recorded too, so the list has seven lines. The id is passed in
  // hexadecimal without a prefix: 0x7B becomes "BtnID:7B".
  EXPECT_EQ(
      StartedLines(),
      (Calls{"\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7A", "\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7B",
             "\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7C", "\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7D",
             "\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7E", "\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7F",
             "\"/opt/orv\\OrvRetkCtrl.exe\" BtnID:7B"}));
  // The OSD shows even when the companion cannot be started.
  EXPECT_EQ(OsdModes(), (std::vector<LPARAM>{1, 2, 3, 4, 0, 1}));
  EXPECT_TRUE(driver->calls.empty());
}

}  // namespace
}  // namespace orv::test
