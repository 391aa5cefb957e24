// Display profiles: the built-in four, the profile file over them (with its
// garbage reported line by line), the ramps, and the tool's command line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tools/displayprofiles/CliCommandLine.h"
#include "tools/displayprofiles/DisplayProfiles.h"

namespace orv::display {
namespace {

// Tests pick profiles from this array by index: 0 is the neutral one, while 1 to 3 change the
// picture, so reordering the names changes what the tests below expect.
constexpr const char* kNames[] = {"BramloUnitapDisplayNormalMode", "BramloUnitapDisplayPictureMode",
                                  "BramloUnitapDisplayMovieMode", "BramloUnitapDisplayGameMode"};

TEST(DisplayProfiles, TheFourProfilesAreBuiltInAndNormalChangesNothing) {
  const auto profiles = DisplayProfiles::BuiltIn();
  for (const char* name : kNames) EXPECT_NE(profiles.Find(name), nullptr) << name;
  // Lookup ignores case. Comparing pointers shows that both spellings reach the same stored
  // profile; the loop above has already ruled out two null results being equal.
  EXPECT_EQ(profiles.Find("bramlounitapdisplaymoviemode"), profiles.Find(kNames[2]));
  EXPECT_EQ(profiles.Find("BramloUnitapDisplayCinemaMode"), nullptr);
  // A default-constructed OutputSetting is the neutral one, with gamma 1 for the three channels
  // and brightness 1.
  EXPECT_EQ(profiles.Find(kNames[0])->all, OutputSetting{});
  for (const char* name : {kNames[1], kNames[2], kNames[3]}) {
    EXPECT_NE(profiles.Find(name)->all, OutputSetting{}) << name;
  }
}

// The file installed for users to edit says what is built in.
TEST(DisplayProfiles, TheShippedFileMatchesTheBuiltInProfiles) {
  std::ifstream in(ORV_SHIPPED_PROFILES);
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  DisplayProfiles fromFile = DisplayProfiles::BuiltIn();
  for (const char* name : kNames) {
    // Start from neutral settings so that only the file speaks.
    std::vector<std::string> unused;
    // A single Gamma number sets the three channels, so after this loop the four profiles are
    // neutral. A non-neutral value the shipped file leaves out then shows up as a difference in
    // the final comparison.
    fromFile.Apply(std::string("[") + name + "]\nGamma=1\nBrightness=1\n", "reset", unused);
  }
  std::vector<std::string> diagnostics;
  fromFile.Apply(text.str(), "DisplayProfiles.conf", diagnostics);
  // The message is evaluated only if the expectation fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
  const auto builtIn = DisplayProfiles::BuiltIn();
  EXPECT_EQ(fromFile.All(), builtIn.All());
}

TEST(DisplayProfiles, FileChangesAndAddsProfilesAndPerOutputSettings) {
  auto profiles = DisplayProfiles::BuiltIn();
  std::vector<std::string> diagnostics;
  // The text mixes what a hand-edited file may hold: both comment characters, a section name in
  // another case, spaces around key and value, an output prefix, a lower-case key and a line
  // ending in CR LF.
  profiles.Apply(
      "# comment\n"
      "; another\n"
      "[bramlounitapdisplaygamemode]\n"
      "  Brightness = 0.75  \n"
      "HDMI-1.Gamma = 2\n"
      "[Reading]\n"
      "gamma=1.0:0.95:0.8\r\n",
      "p.conf", diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  const auto* game = profiles.Find(kNames[3]);
  // The file gave this profile a brightness and no general gamma, so 1.25 is the built-in value
  // shining through: applying a file edits a profile instead of replacing it.
  EXPECT_EQ(game->all, (OutputSetting{1.25, 1.25, 1.25, 0.75}));
  // The output's own gamma of 2 replaces the three channels, while its brightness of 0.75 comes
  // from the profile-wide line.
  EXPECT_EQ(game->For("HDMI-1"), (OutputSetting{2, 2, 2, 0.75}));
  // An output without lines of its own gets the profile-wide setting.
  EXPECT_EQ(game->For("eDP-1"), game->all);
  ASSERT_NE(profiles.Find("reading"), nullptr);
  // Reading is not built in, so its section header created it. Brightness was not given and stays
  // at the neutral 1.0.
  EXPECT_EQ(profiles.Find("Reading")->all, (OutputSetting{1.0, 0.95, 0.8, 1.0}));
}

TEST(DisplayProfiles, GarbageLinesAreReportedAndSkipped) {
  auto profiles = DisplayProfiles::BuiltIn();
  std::vector<std::string> diagnostics;
  profiles.Apply(
      "Gamma = 1.2\n"                     // 1: outside a profile
      "[BramloUnitapDisplayMovieMode]\n"  // 2
      "Gamma = 0.5:0.5\n"                 // 3: two channels
      "Gamma = nan\n"                     // 4
      "Brightness = 3\n"                  // 5: out of range
      "Gamma = 0.05\n"                    // 6: out of range
      "Contrast = 2\n"                    // 7: unknown
      "\x01\xff binary junk\n"            // 8
      "[]\n"                              // 9
      "Gamma = 1.1\n"                     // 10: no profile after [] -> outside
      ".Gamma = 1\n"                      // 11
      "[BramloUnitapDisplayMovieMode\n",  // 12: no closing bracket
      "bad.conf", diagnostics);
  const std::vector<int> lines = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // This has to stop the test on a mismatch, because the loop below indexes both vectors by the
  // same i.
  ASSERT_EQ(diagnostics.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(diagnostics[i].rfind("bad.conf:" + std::to_string(lines[i]) + ": ", 0), 0u)
        << diagnostics[i];
  }
  EXPECT_EQ(profiles.All(), DisplayProfiles::BuiltIn().All());
}

TEST(DisplayProfiles, RampsFollowXrandr) {
  // The smallest useful ramp has just its two ends, black and full scale.
  EXPECT_EQ(GammaRamp(2, 1.0, 1.0), (std::vector<std::uint16_t>{0, 65535}));
  const auto ramp = GammaRamp(256, 0.8, 0.9);
  ASSERT_EQ(ramp.size(), 256u);
  EXPECT_EQ(ramp.front(), 0);
  // The last input is 1, and 1 to any power stays 1, so brightness alone sets the top: 0.9 * 65535
  // is 58981.5, which rounds to 58982.
  EXPECT_EQ(ramp.back(), std::lround(0.9 * 65535));
  // Entry i is (i / (size - 1)) ^ (1 / gamma) * brightness * 65535, rounded. For 128 of 256 that
  // is 0.502 ^ 1.25, about 0.4225, times 0.9 * 65535, or about 24920. The divisor is 255, not 256,
  // so that the last entry reaches the top.
  EXPECT_EQ(ramp[128], std::lround(std::pow(128.0 / 255, 1 / 0.8) * 0.9 * 65535));
  // Rounding may make neighbours equal, so the ramp is required not to fall rather than to rise.
  for (std::size_t i = 1; i < ramp.size(); ++i) EXPECT_GE(ramp[i], ramp[i - 1]);
  // A size of zero gives an empty ramp, not an error.
  EXPECT_TRUE(GammaRamp(0, 1.0, 1.0).empty());
}

// Every way to the screen loads this table: each channel its own gamma, all
// under the one brightness; the normal profile is the identity.
TEST(DisplayProfiles, TheTableGivesEachChannelItsOwnRamp) {
  // Three different gammas, so a swapped channel or one gamma used for the whole table fails.
  const OutputSetting setting{0.8, 1.6, 2.4, 0.7};
  const GammaTable table = BuildGammaTable(setting, 1024);
  EXPECT_EQ(table.red, GammaRamp(1024, 0.8, 0.7));
  EXPECT_EQ(table.green, GammaRamp(1024, 1.6, 0.7));
  EXPECT_EQ(table.blue, GammaRamp(1024, 2.4, 0.7));

  const auto* normal = DisplayProfiles::BuiltIn().Find(kNames[0]);
  const GammaTable identity = BuildGammaTable(normal->For("eDP-1"), 256);
  for (std::size_t i = 0; i < 256; ++i) {
    // With 256 entries the step is 65535 / 255 = 257, so the identity runs 0, 257, 514 and on to
    // 65535.
    ASSERT_EQ(identity.red[i], i * 257) << i;
  }
  EXPECT_EQ(identity.green, identity.red);
  EXPECT_EQ(identity.blue, identity.red);
}

TEST(CliCommandLine, ReadsTheHubsArgumentsAndRejectsTheRest) {
  using Args = std::vector<std::string_view>;
  // No profile means the arguments must be refused. The rows show that words and key match in any
  // case, that quotes around the name are dropped, and that order and count are fixed: an empty
  // name, swapped words or one extra argument is enough for a refusal.
  const struct {
    Args args;
    std::optional<std::string> profile;
  } cases[] = {
      {{"Start", "Load", "Profilename=BramloUnitapDisplayGameMode"}, "BramloUnitapDisplayGameMode"},
      {{"start", "LOAD", "profilename=\"X Y\""}, "X Y"},
      {{"Start", "Load", "Profilename="}, std::nullopt},
      {{"Start", "Load", "Profilename=\"\""}, std::nullopt},
      {{"Start", "Load", "Profile=Game"}, std::nullopt},
      {{"Start", "Load"}, std::nullopt},
      {{"Load", "Start", "Profilename=A"}, std::nullopt},
      {{"Start", "Load", "Profilename=A", "extra"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto request = ParseCliArgs(c.args);
    // Both sides must agree before going on, since the block below dereferences c.profile whenever
    // a request came back.
    ASSERT_EQ(request.has_value(), c.profile.has_value()) << c.args.size();
    if (request) {
      EXPECT_EQ(request->verb, CliRequest::Verb::LoadProfile);
      EXPECT_EQ(request->profileName, *c.profile);
    }
  }
  const Args registerArgs = {"register"};
  EXPECT_EQ(ParseCliArgs(registerArgs)->verb, CliRequest::Verb::Register);
}

}  // namespace
}  // namespace orv::display
