// The preset file and the driver's state file: what is read, what is left
// out, and the pre-gain that keeps every preset below the plain signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "audiodriver/DriverState.h"
#include "audiodriver/EqPresets.h"
#include "platform/audio/AudioDeviceChange.h"
#include "tests/support/TempFolder.h"

namespace orv::test {
namespace {

TEST(EqPresetsTest, CurvesAreReadAndBadLinesLeftOutWithAReason) {
  std::vector<std::string> problems;
  const auto presets = EqPresets::Parse(
      "# comment\n"
      "12 = 4 4 3.5 3 2 1 0 -0.5 0 1 2 2.5 3 3 2.5   # jazz\n"
      "0 = 1 2 3\n"                              // too few gains
      "8 = 1 1 1 1 1 1 1 1 1 1 1 1 1 1 x\n"      // not a number
      "pop = 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"    // not a preset number
      "11 = 40 0 0 0 0 0 0 0 0 0 0 0 0 0 -99\n"  // cut to the allowed range
      "no equals sign\n",
      &problems);
  EXPECT_EQ(presets.Curve(12)[0], 4);
  EXPECT_EQ(presets.Curve(12)[7], -0.5);
  EXPECT_EQ(presets.Curve(0), EqCurve{}) << "a bad line leaves the preset flat";
  EXPECT_EQ(presets.Curve(8), EqCurve{});
  EXPECT_EQ(presets.Curve(11)[0], kEqMaxGainDb);
  EXPECT_EQ(presets.Curve(11)[14], kEqMinGainDb);
  EXPECT_EQ(presets.Curve(-5), EqCurve{}) << "any other number is flat";
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].rfind("line 3: ", 0), 0u) << problems[0];
}

TEST(EqPresetsTest, PreGainTakesOffTheLargestBoost) {
  const EqCurve boosted = {6, 6, 5, 3, 1, 0, -1, -1, 0, 1, 2, 3, 4, 4, 3};
  const EqCurve gains = EqPresets::WithPreGain(boosted);
  EXPECT_EQ(*std::max_element(gains.begin(), gains.end()), 0);
  EXPECT_EQ(gains[6], -7);
  const EqCurve cut = {-1, -2, -3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(EqPresets::WithPreGain(cut), cut) << "a curve without boosts keeps its level";
}

TEST(EqPresetsTest, GainBetweenBandsFollowsLogFrequency) {
  EqCurve curve{};
  curve[0] = 6;  // 50 Hz
  curve[1] = 0;  // 100 Hz
  EXPECT_DOUBLE_EQ(EqPresets::GainAt(curve, 50), 6);
  EXPECT_NEAR(EqPresets::GainAt(curve, std::sqrt(5000.0)), 3, 1e-9);
  EXPECT_DOUBLE_EQ(EqPresets::GainAt(curve, 20), 6);
  EXPECT_DOUBLE_EQ(EqPresets::GainAt(curve, 30000), 0);
}

// The ten octave bands take the curve at their centres: 31 Hz below the
// curve's first point, 16 kHz between its last two; the largest of the ten
// boosts is taken off all of them.
TEST(EqPresetsTest, OctaveBandsSampleTheCurveAtTheirCentres) {
  const EqCurve dance = {6, 6, 5.5, 4.5, 3, 1.5, 0, -1, -1, 0, 1.5, 3, 4, 4, 3.5};
  const EqBandGains gains = EqPresets::BandGains(dance);
  for (std::size_t band = 0; band < kEqualizerBands; ++band) {
    EXPECT_NEAR(gains[band], EqPresets::GainAt(dance, kEqualizerCentres[band]) - 6, 1e-9)
        << kEqualizerCentres[band] << " Hz";
  }
  EXPECT_DOUBLE_EQ(gains[0], 0) << "31 Hz plays the curve's 50 Hz gain";
  EXPECT_NEAR(gains[9], 4 - 0.5 * std::log2(1.6) - 6, 1e-9) << "16 kHz between 10 and 20 kHz";
  EqCurve cut{};
  cut.fill(-2);
  EXPECT_DOUBLE_EQ(EqPresets::BandGains(cut)[5], -2) << "a curve without boosts keeps its level";
}

TEST(EqPresetsTest, TheUsersCopyOverridesTheInstalledFile) {
  TempFolder folder;
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  std::ofstream(folder / "installed.conf") << "12 = 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
  EXPECT_EQ(EqPresets::Load(folder / "installed.conf").Curve(12)[0], 1);
  std::filesystem::create_directories(folder / "config/OrvKeyCenter");
  std::ofstream(folder / "config/OrvKeyCenter/eq-presets.conf")
      << "12 = 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2\n";
  EXPECT_EQ(EqPresets::Load(folder / "installed.conf").Curve(12)[0], 2);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(DriverStateTest, StatesRoundTripAndDamagedLinesAreLeftOut) {
  TempFolder folder;
  const auto file = folder / "state/audio-driver.state";
  DriverStates states;
  states[0] = DeviceState{1, 12, "hw", "orvkeycenter.eq.7.1", "hw"};
  states[3] = DeviceState{0, 8, {}, {}, {}};
  states[4] = DeviceState{1, 0, "hw", "orvkeycenter.eq.7.2", {}};
  ASSERT_TRUE(SaveDriverStates(file, states));
  const auto back = LoadDriverStates(file);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back.at(0).eqSink, "orvkeycenter.eq.7.1");
  EXPECT_EQ(back.at(0).previous, "hw");
  EXPECT_EQ(back.at(3).effect, 0);
  EXPECT_EQ(back.at(3).preset, 8);
  EXPECT_EQ(back.at(4).previous, "");

  const auto damaged = ParseDriverStates(
      "1 1 12\n"           // on, but no equaliser named
      "2 7 0\n"            // effect neither 0 nor 1
      "x 0 0\n"            // no device number
      "\x01\x02garbage\n"  // binary junk
      "5 0 11\n");
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged.at(5).preset, 11);
  EXPECT_TRUE(LoadDriverStates(folder / "missing").empty());
}

// Sets or unsets the variables of one case and restores them afterwards.
class EnvironmentCase {
 public:
  EnvironmentCase(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
  }
  ~EnvironmentCase() {
    for (const auto& [name, value] : saved_) {
      value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DriverStateTest, TheFileLivesInTheUsersStateOrRuntimeFolderOrNowhere) {
  const struct {
    const char* state;
    const char* home;
    const char* runtime;
    std::string file;
  } cases[] = {
      {"/s", "/h", "/r", "/s/OrvKeyCenter/audio-driver.state"},
      {nullptr, "/h", "/r", "/h/.local/state/OrvKeyCenter/audio-driver.state"},
      {"", "", "/r", "/r/OrvKeyCenter/audio-driver.state"},
      {"relative", nullptr, "/r", "/r/OrvKeyCenter/audio-driver.state"},
      {nullptr, nullptr, nullptr, ""},  // never a shared folder such as /tmp
  };
  for (const auto& c : cases) {
    EnvironmentCase env{
        {"XDG_STATE_HOME", c.state}, {"HOME", c.home}, {"XDG_RUNTIME_DIR", c.runtime}};
    EXPECT_EQ(DriverStateFile().string(), c.file)
        << (c.state ? c.state : "-") << " " << (c.home ? c.home : "-");
  }
  EXPECT_FALSE(SaveDriverStates({}, {{0, DeviceState{0, 3, {}, {}, {}}}}));
}

// Someone who can write into the folder before the user does (a shared
// place, a planted link) must not get the driver to read or write a file of
// theirs through a symbolic link.
TEST(DriverStateTest, LinksPlantedAtTheFileItsTemporaryOrItsFolderAreNotFollowed) {
  TempFolder folder;
  const auto victim = folder / "victim";
  const std::string victimText = "0 1 12 hw orvkeycenter.eq.1.1 hw\n";
  std::ofstream(victim) << victimText;
  std::filesystem::create_directories(folder / "state/OrvKeyCenter");
  const auto file = folder / "state/OrvKeyCenter/audio-driver.state";

  std::filesystem::create_symlink(victim, file);
  EXPECT_TRUE(LoadDriverStates(file).empty()) << "the state was read through a link";

  std::filesystem::create_symlink(victim, DriverStateTemporary(file));
  const DriverStates states{{2, DeviceState{0, 5, {}, {}, {}}}};
  ASSERT_TRUE(SaveDriverStates(file, states));
  EXPECT_EQ(ReadFile(victim), victimText) << "the save wrote through a link";
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(DriverStateTemporary(file))));
  ASSERT_EQ(LoadDriverStates(file).size(), 1u);
  EXPECT_EQ(LoadDriverStates(file).at(2).preset, 5);

  // A folder that is a link, or another user's, is not used at all.
  std::filesystem::create_directories(folder / "elsewhere");
  std::filesystem::create_symlink(folder / "elsewhere", folder / "linked");
  EXPECT_FALSE(SaveDriverStates(folder / "linked/audio-driver.state", states));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
  if (::geteuid() == 0) {
    std::filesystem::create_directories(folder / "theirs");
    ASSERT_EQ(::chown((folder / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(SaveDriverStates(folder / "theirs/audio-driver.state", states));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "theirs"));
  }

  // A missing folder is made closed to others.
  ASSERT_TRUE(SaveDriverStates(folder / "new/OrvKeyCenter/audio-driver.state", states));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "new/OrvKeyCenter").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The equaliser's sink names carry the output behind it, so the audio
// facility can look through it without asking the server.
TEST(EqualizerSinkNameTest, TheOutputBehindAnEqualizerComesFromItsName) {
  EXPECT_EQ(OutputBehindEqualizer("orvkeycenter.eq.812.3.alsa_output.pci-0000_00_1f.3.analog"),
            "alsa_output.pci-0000_00_1f.3.analog");
  EXPECT_EQ(OutputBehindEqualizer("hw"), "hw");
  EXPECT_EQ(OutputBehindEqualizer("orvkeycenter.eq.reference"), "");
  AudioDeviceSnapshot eq;
  eq.name = "orvkeycenter.eq.1.1.hw";
  EXPECT_FALSE(eq.Active());
}

}  // namespace
}  // namespace orv::test
