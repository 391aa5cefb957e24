// The driver's equaliser on a real PulseAudio: bad input (a device index that
// does not exist, an input, an effect state that is neither 0 nor 1, a preset
// without a curve, a damaged state file), the state surviving a restart of
// its program, and losses (the equaliser removed from outside, the server
// gone) reported once, without leaving the default output on a dead sink.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>

#include "audiodriver/EqualizerDriver.h"
#include "platform/audio/linux/PulseAudioSystem.h"
#include "platform/com/Unknown.h"
#include "platform/debug/Debug.h"
#include "tests/integration/support/PulseServer.h"
#include "tests/support/RequireServer.h"

namespace orv::test {
namespace {

using orv::testing::PulseServer;

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int EqualizerModules() {
  return std::stoi(Output("pactl list short modules | grep -c module-ladspa-sink || true"));
}

class EqualizerDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_SKIP_UNLESS_INSTALLED(test::ServerProgram("ORV_PULSEAUDIO", "/usr/bin/pulseaudio"));
    if (!std::filesystem::exists("/usr/lib/ladspa/caps.so")) {
      GTEST_SKIP() << "caps (the Eq10 equaliser) is not installed";
    }
    ASSERT_TRUE(server.Start()) << "pulseaudio is installed but did not start";
    server.Pactl({"load-module", "module-null-source", "source_name=microphone"});
    orv::testing::WriteTone(server.Dir() + "/tone.raw", 440, 30);
    ASSERT_TRUE(server.Play(server.Dir() + "/tone.raw"));
    options.stateFile = server.Dir() + "/state/audio-driver.state";
    options.presetFile = std::string(ORV_PRESET_FILE);
    SetDebugSink([this](std::string_view, std::string_view text) {
      std::lock_guard lock(linesMutex);
      lines.emplace_back(text);
    });
  }
  void TearDown() override { SetDebugSink({}); }

  std::unique_ptr<EqualizerDriver> MakeDriver() {
    return std::make_unique<EqualizerDriver>(options, [this] { ++losses; });
  }
  bool Said(std::string_view part) {
    std::lock_guard lock(linesMutex);
    for (const auto& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 400 && !condition(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
  }

  PulseServer server;
  EqualizerDriver::Options options;
  std::atomic<int> losses{0};
  std::mutex linesMutex;
  std::vector<std::string> lines;
};

TEST_F(EqualizerDriverTest, BadDeviceIndexesAndStatesAreRefusedWithAReason) {
  auto driver = MakeDriver();
  ASSERT_TRUE(driver->Available());
  std::int32_t state = 7;
  EXPECT_EQ(driver->GetEffect(5, state), E_INVALIDARG);
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(Said("there is no device 5"));
  EXPECT_EQ(driver->SetEffect(-1, 1), E_INVALIDARG);
  // Device 1 is the microphone: the effect is for outputs.
  EXPECT_EQ(driver->SetEffect(1, 1), E_INVALIDARG);
  EXPECT_TRUE(Said("device 1 is an input"));
  EXPECT_EQ(driver->SetEffect(0, 2), E_INVALIDARG);
  EXPECT_EQ(driver->SelectPreset(9, 12), E_INVALIDARG);
  EXPECT_EQ(EqualizerModules(), 0);
}

TEST_F(EqualizerDriverTest, APresetWithoutACurveIsFlatAndStateSurvivesARestart) {
  auto driver = MakeDriver();
  EXPECT_EQ(driver->SelectPreset(0, 4711), S_OK);
  EXPECT_EQ(driver->SetEffect(0, 1), S_OK);
  EXPECT_EQ(EqualizerModules(), 1);
  // A flat curve: the same gain on all ten bands.
  const std::string module = Output("pactl list short modules | grep module-ladspa-sink");
  EXPECT_TRUE(std::regex_search(module, std::regex(R"(control=(-?[0-9.]+)(,\1){9}( |$))")))
      << module;
  EXPECT_EQ(Output("pactl get-default-sink").rfind("orvkeycenter.eq.", 0), 0u);
  driver.reset();  // the program ends with the effect on

  auto again = MakeDriver();
  std::int32_t state = 0;
  EXPECT_EQ(again->GetEffect(0, state), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(again->SelectPreset(0, 12), S_OK);
  EXPECT_EQ(EqualizerModules(), 1) << "the new curve replaces the old equaliser";
  EXPECT_EQ(again->SetEffect(0, 0), S_OK);
  EXPECT_EQ(EqualizerModules(), 0);
  EXPECT_EQ(Output("pactl get-default-sink"), "orv_null");
  EXPECT_EQ(losses, 0) << "removals of its own are no loss";
}

std::string EqualizerSink() {
  return Output("pactl list short sinks | awk '/orvkeycenter.eq./ { print $2 }'");
}

// A preset changes the running equaliser's gains through the server's D-Bus
// protocol, which the driver loads for it and removes with the last
// equaliser; without it a preset reloads the equaliser.
TEST_F(EqualizerDriverTest, PresetsChangeTheRunningEqualizerOrReloadIt) {
  auto driver = MakeDriver();
  ASSERT_EQ(driver->SetEffect(0, 1), S_OK);
  const std::string sink = EqualizerSink();
  for (int preset : {12, 0, 8}) EXPECT_EQ(driver->SelectPreset(0, preset), S_OK);
  EXPECT_EQ(EqualizerSink(), sink) << "the same equaliser plays the new gains";
  EXPECT_EQ(Output("pactl list short modules | grep -c module-dbus-protocol || true"), "1");
  EXPECT_FALSE(Said("presets reload it"));
  ASSERT_EQ(driver->SetEffect(0, 0), S_OK);
  EXPECT_EQ(Output("pactl list short modules | grep -c module-dbus-protocol || true"), "0");

  options.changeInPlace = false;
  auto reloading = MakeDriver();
  ASSERT_EQ(reloading->SetEffect(0, 1), S_OK);
  const std::string first = EqualizerSink();
  EXPECT_EQ(reloading->SelectPreset(0, 11), S_OK);
  EXPECT_NE(EqualizerSink(), first);
  EXPECT_EQ(EqualizerModules(), 1);
  EXPECT_EQ(reloading->SetEffect(0, 0), S_OK);
  EXPECT_EQ(losses, 0);
}

TEST_F(EqualizerDriverTest, ADamagedStateFileStartsWithTheEffectOff) {
  std::filesystem::create_directories(std::filesystem::path(options.stateFile).parent_path());
  std::ofstream(options.stateFile) << "0 1 12 orv_null orvkeycenter.eq.gone -\n\x7f\x45LF junk\n";
  auto driver = MakeDriver();
  std::int32_t state = 1;
  EXPECT_EQ(driver->GetEffect(0, state), S_OK);
  EXPECT_EQ(state, 0) << "an equaliser that is not there is not on";
  EXPECT_TRUE(Said("cannot be read"));
  EXPECT_EQ(driver->SetEffect(0, 1), S_OK);
  EXPECT_EQ(driver->SetEffect(0, 0), S_OK);
  EXPECT_EQ(Output("pactl get-default-sink"), "orv_null");
}

TEST_F(EqualizerDriverTest, LossesAreReportedOnceAndTheDefaultIsNeverDead) {
  auto driver = MakeDriver();
  ASSERT_EQ(driver->SetEffect(0, 1), S_OK);
  server.Pactl({"unload-module", Output("pactl list short modules | awk '/module-ladspa-sink/ "
                                        "{ print $1 }'")});
  ASSERT_TRUE(WaitFor([&] { return losses == 1; })) << "removal from outside reported";
  EXPECT_EQ(Output("pactl get-default-sink"), "orv_null");
  std::int32_t state = 1;
  EXPECT_EQ(driver->GetEffect(0, state), S_OK);
  EXPECT_EQ(state, 0);

  ASSERT_EQ(driver->SetEffect(0, 1), S_OK);
  server.Kill();
  ASSERT_TRUE(WaitFor([&] { return losses == 2; })) << "the server going away reported";
  EXPECT_FALSE(driver->Available());
  EXPECT_NE(driver->SelectPreset(0, 8), S_OK);
  EXPECT_TRUE(Said("does not answer"));
  ASSERT_TRUE(server.Restart());
  EXPECT_TRUE(driver->Available());
  EXPECT_EQ(driver->GetEffect(0, state), S_OK);
  EXPECT_EQ(state, 0) << "the equaliser went with the old server";
  EXPECT_EQ(Output("pactl get-default-sink"), "orv_null");
  EXPECT_EQ(losses, 2);
}

// The equaliser is the suite's own: the audio facility lists no endpoint for
// it, raises no notification when it comes and goes, and while it is the
// default output the default render endpoint is its master.
TEST_F(EqualizerDriverTest, TheAudioFacilityLooksThroughTheEqualizer) {
  class Events final : public AudioEndpointNotificationClient {
   public:
    void OnEndpointEvent(AudioEndpointEvent event, std::string_view id) override {
      std::lock_guard lock(mutex);
      seen.push_back(std::to_string(static_cast<int>(event)) + " " + std::string(id));
    }
    std::mutex mutex;
    std::vector<std::string> seen;
  } events;
  PulseAudioSystem audio;
  auto enumerator = audio.CreateEnumerator();
  ASSERT_TRUE(enumerator);
  enumerator->RegisterEndpointNotificationCallback(&events);
  std::vector<AudioEndpoint> before;
  ASSERT_GE(enumerator->EnumActiveEndpoints(before), 0);

  auto driver = MakeDriver();
  ASSERT_EQ(driver->SetEffect(0, 1), S_OK);
  ASSERT_EQ(driver->SelectPreset(0, 8), S_OK);
  std::vector<AudioEndpoint> during;
  ASSERT_GE(enumerator->EnumActiveEndpoints(during), 0);
  EXPECT_EQ(during.size(), before.size());
  std::string defaultId;
  ASSERT_GE(enumerator->GetDefaultRenderEndpoint(defaultId), 0);
  EXPECT_EQ(defaultId, "sink/orv_null");
  ASSERT_EQ(driver->SetEffect(0, 0), S_OK);
  // A sink of its own after the equaliser: its events show that every
  // earlier one has been delivered.
  server.Pactl({"load-module", "module-null-sink", "sink_name=marker"});
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(events.mutex);
    return !events.seen.empty() && events.seen.back() == "3 sink/marker";
  }));
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.seen, std::vector<std::string>{"3 sink/marker"});
  enumerator->UnregisterEndpointNotificationCallback(&events);
}

}  // namespace
}  // namespace orv::test
