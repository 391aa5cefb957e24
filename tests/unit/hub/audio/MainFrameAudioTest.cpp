// The frame's audio work on the fakes: the player state and the capture
// commands, the player's window, endpoint notifications and the device index.
#include <gtest/gtest.h>

#include <fstream>

#include "common/PanelProtocol.h"
#include "common/RegistryNames.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "platform/hid/fake/FakeHidSystem.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

constexpr const char* kPanel = "/dev/hidraw-fake-panel";
// Log expectations pair each message with this one time, which holds because the fixture's clock
// is a fake and moves when something sleeps.
constexpr const char* kTimeLine = "2026\\12\\16  09:30:00";

class AudioHubTest : public HubTest {
 protected:
  // Order matters: the base class prepares the fakes filled in here, and the endpoints must exist
  // before Start, because the hub looks up the default device while it starts.
  void SetUp() override {
    HubTest::SetUp();
    fakes.platform.hid = &hid;
    fakes.platform.audio = &audio;
    fakes.registry.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
    auto& server = audio.Enumerator();
    server.AddEndpoint({"sink/speakers", AudioFlow::Render, "Speakers"});
    server.AddEndpoint({"sink/hdmi", AudioFlow::Render, "HDMI"});
    server.AddEndpoint({"source/mic", AudioFlow::Capture, "Microphone"});
    // The default is the second endpoint, so a correct lookup gives index 1 and can't be confused
    // with the 0 reported when there is no sound server.
    server.SetDefault("sink/hdmi");
    // Capture threads end at once: these tests are about who starts and
    // stops them (the threads themselves are tested on their own).
    server.FailFrom("ActivateLoopback", AUDCLNT_E_DEVICE_INVALIDATED);
  }

  // The panel has to be plugged in before StartHub for the hub to find it during startup. The
  // returned reference dies with `app`.
  CMainFrame& Start(bool withPanel) {
    if (withPanel) hid.AddPanel();
    CMainFrame& frame = StartHub();
    EXPECT_EQ(frame.panelConnected, withPanel ? 1 : 0);
    return frame;
  }
  // State 1 means playing and 0 stopped or paused. The message number is read from the running
  // frame, so the hub must have been started first.
  void PlayerEvent(LPARAM state) { Post(app->MainFrame()->msgWmpEvent, 0, state); }
  void Command(UINT id) { Post(WM_COMMAND, id, 0); }
  // Counts threads ever started, not those still running, so it never goes down on a stop. A frame
  // without a capture object counts as 0.
  int Threads() {
    auto& frame = *app->MainFrame();
    return frame.eqCapture ? frame.eqCapture->ThreadsStarted() : 0;
  }
  // Audio level reports written to the panel, as their ten heights.
  std::vector<std::vector<int>> LevelReports() {
    // Byte 1 of a report is its command and the values start at byte 2. Everything up to the end
    // is kept, padding included, which is why a cleared display compares equal to 63 zeros rather
    // than ten.
    std::vector<std::vector<int>> levels;
    for (const auto& report : hid.Written(kPanel)) {
      if (report[1] == CMD_AUDIO_LEVELS) levels.emplace_back(report.begin() + 2, report.end());
    }
    return levels;
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(LogPath(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      // Splitting at line feeds leaves the carriage return of a CR LF ending on the line, so it is
      // dropped here before comparing.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  FakeHidSystem hid;
  FakeAudioSystem audio;
};

// The repeated play event starts no second thread even though the first one has already failed on
// ActivateLoopback: the running flag decides, and it stays set until a stop. After the stop, the
// next play event starts thread number two.
TEST_F(AudioHubTest, PlayerEventsTurnTheCaptureOnAndOff) {
  CMainFrame& frame = Start(true);
  PlayerEvent(1);
  PlayerEvent(1);
  EXPECT_EQ(frame.captureRunning.load(), 1);
  EXPECT_EQ(Threads(), 1);
  // A stop clears the bars at once, whatever the thread is doing.
  PlayerEvent(0);
  EXPECT_EQ(frame.captureRunning.load(), 0);
  const auto levels = LevelReports();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), std::vector<int>(63, 0));
  PlayerEvent(1);
  EXPECT_EQ(Threads(), 2);
  // Any other state changes nothing.
  PlayerEvent(2);
  EXPECT_EQ(frame.captureRunning.load(), 1);
  EXPECT_EQ(Threads(), 2);
}

// LOG_MP_STATUS switches logging on, and each event then writes a text line and a time line. State
// 2 has no text of its own, so it leaves an empty line, making six lines for three events.
TEST_F(AudioHubTest, WithoutThePanelPlayerEventsAreOnlyLogged) {
  CMainFrame& frame = Start(false);
  Command(cmd::LOG_MP_STATUS);
  PlayerEvent(1);
  PlayerEvent(2);
  PlayerEvent(0);
  EXPECT_EQ(frame.captureRunning.load(), 0);
  EXPECT_EQ(Threads(), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"MP is playing", kTimeLine, "", kTimeLine,
                                                  "MP is stop/paused", kTimeLine}));
}

// Unlike player events, the manual start sets the flag with no panel connected. The second start
// is logged but adds no thread, as the capture already counts as running. The stop writes no zero
// report because there is no panel to receive it.
TEST_F(AudioHubTest, ManualCommandsWorkWithoutThePanelAndAreLogged) {
  CMainFrame& frame = Start(false);
  Command(cmd::START_CAPTURE_MP_PCM);  // not logged yet
  EXPECT_EQ(frame.captureRunning.load(), 1);
  EXPECT_EQ(Threads(), 1);
  Command(cmd::LOG_MP_STATUS);
  Command(cmd::START_CAPTURE_MP_PCM);
  EXPECT_EQ(Threads(), 1);
  Command(cmd::STOP_CAPTURE_MP_PCM);
  EXPECT_EQ(frame.captureRunning.load(), 0);
  EXPECT_TRUE(LevelReports().empty());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Manually START capture PCM", kTimeLine,
                                                  "Manually STOP capture PCM", kTimeLine}));
}

TEST_F(AudioHubTest, StopCommandAndSuspendClearTheBarsOfAConnectedPanel) {
  CMainFrame& frame = Start(true);
  for (bool suspend : {false, true}) {
    Command(cmd::START_CAPTURE_MP_PCM);
    EXPECT_EQ(frame.captureRunning.load(), 1);
    // Counting before the stop ties the zero report to this pass; otherwise the one left by the
    // first pass would satisfy the second.
    const std::size_t before = LevelReports().size();
    if (suspend) {
      Post(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    } else {
      Command(cmd::STOP_CAPTURE_MP_PCM);
    }
    EXPECT_EQ(frame.captureRunning.load(), 0);
    const auto levels = LevelReports();
    ASSERT_EQ(levels.size(), before + 1);
    EXPECT_EQ(levels.back(), std::vector<int>(63, 0));
  }
}

TEST_F(AudioHubTest, PlayersMainWindowCountsAsPlayFiveSecondsLater) {
  CMainFrame& frame = Start(true);
  const HWND player = fakes.windows.AddForeignWindow("wmplayerapp");
  const HWND other = fakes.windows.AddForeignWindow("Notepad");
  Post(frame.msgApp, other, 0);
  // Startup may have slept or not, so the list is checked for being empty before back() is read;
  // what matters is that a foreign window of another class causes no five second wait.
  EXPECT_TRUE(fakes.clock.Sleeps().empty() ||
              fakes.clock.Sleeps().back() != std::chrono::milliseconds(5000));
  EXPECT_EQ(frame.captureRunning.load(), 0);
  Post(frame.msgApp, player, 0);
  EXPECT_EQ(fakes.clock.Sleeps().back(), std::chrono::milliseconds(5000));
  // The posted play event has been handled by the pump.
  EXPECT_EQ(frame.captureRunning.load(), 1);
  const auto records = fakes.windows.MessagesTo(Hub());
  const auto played = std::find_if(records.begin(), records.end(), [&](const auto& r) {
    return r.msg == frame.msgWmpEvent && r.wParam == 0 && r.lParam == 1;
  });
  EXPECT_NE(played, records.end());
}

TEST_F(AudioHubTest, DeviceIndexIsTheDefaultsPlaceAmongAllActiveEndpoints) {
  CMainFrame& frame = Start(false);
  EXPECT_EQ(frame.audioDeviceIndex, 1);
  audio.Enumerator().SetDefault("sink/speakers");
  audio.Enumerator().Raise(AudioEndpointEvent::DefaultDeviceChanged, "sink/speakers");
  fakes.windows.Pump();
  EXPECT_EQ(frame.audioDeviceIndex, 0);
  // The identifier differs from the registered one in case alone and must still be found at place
  // 1.
  audio.Enumerator().SetDefault("SINK/HDMI");
  Post(WM_AUDIO_ENDPOINT_EVENT, 0, 0);
  EXPECT_EQ(frame.audioDeviceIndex, 1);
  // Once an endpoint has come or gone, the index stays 0.
  audio.Enumerator().Raise(AudioEndpointEvent::DeviceAdded, "sink/usb");
  fakes.windows.Pump();
  EXPECT_EQ(frame.audioDeviceChanged, 1);
  // The default is still sink/hdmi, which gave 1 above, so the 0 follows from the earlier device
  // event and not from the default's place.
  Post(WM_AUDIO_ENDPOINT_EVENT, 0, 0);
  EXPECT_EQ(frame.audioDeviceIndex, 0);
}

TEST_F(AudioHubTest, NotificationsPostToTheHubUntilTeardown) {
  CMainFrame& frame = Start(false);
  EXPECT_EQ(audio.Enumerator().RegisteredClients(), 1);
  audio.Enumerator().Raise(AudioEndpointEvent::PropertyValueChanged, "sink/hdmi");
  fakes.windows.Pump();
  // No capture thread is running here to take the restart request and clear it, so the flag can
  // still be seen as 1.
  EXPECT_EQ(frame.captureRestart.load(), 1);
  // Destroying the application must unregister the notification client; `frame` dangles from here
  // on.
  app.reset();
  EXPECT_EQ(audio.Enumerator().RegisteredClients(), 0);
}

TEST_F(AudioHubTest, WithoutASoundServerTheHubRunsOn) {
  // Has to be set before Start, since the enumerator is obtained during startup. The play state
  // and the zero report on stop must work without it, which shows that clearing the bars does not
  // depend on a capture thread.
  audio.serverRunning = false;
  CMainFrame& frame = Start(true);
  EXPECT_EQ(frame.audioEnumerator, nullptr);
  EXPECT_EQ(frame.audioDeviceIndex, 0);
  PlayerEvent(1);
  EXPECT_EQ(frame.captureRunning.load(), 1);
  PlayerEvent(0);
  EXPECT_EQ(LevelReports().back(), std::vector<int>(63, 0));
}

}  // namespace
}  // namespace orv::test
