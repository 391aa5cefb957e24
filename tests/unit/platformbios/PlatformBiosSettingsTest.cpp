/*
 * Checks how settings text becomes a settings value plus a list of diagnostics, both through the
 * parser on literal text and through the loader on files. A refused line adds a diagnostic with
 * its line number while the good lines around it still take effect. The built-in settings are the
 * reference: they fill what the text leaves out and stand in for a file that can't be loaded. The
 * caller owns the diagnostics vector, so a test that reuses one depends on what the earlier calls
 * left in it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "platformbios/PlatformBiosSettings.h"
#include "tests/support/TempFolder.h"

namespace orv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The two values are compared whole, so a change to the shipped file needs the same change in the
// built-in settings.
TEST(PlatformBiosSettingsTest, TheShippedFileIsTheBuiltInSettings) {
  std::vector<std::string> diagnostics;
  const auto settings = LoadPlatformBiosSettings(ORV_SHIPPED_SETTINGS_FILE, diagnostics);
  EXPECT_THAT(diagnostics, IsEmpty());
  EXPECT_EQ(settings, DefaultPlatformBiosSettings());
  // at() throws when the key has no entry, so a missing binding fails the test instead of being
  // added as 0.
  EXPECT_EQ(settings.keys.at(KEY_PROG1), 0x7Au);
  EXPECT_EQ(settings.keys.at(KEY_KBD_LCD_MENU5), 0x7Fu);
}

TEST(PlatformBiosSettingsTest, BadLinesAreReportedAndTheRestLoaded) {
  const char* text =
      "[keys]\n"                           // 1
      "KEY_PROG1 = 0x7A   # Dolby\n"       // 2
      "KEY_FOO = 0x7B\n"                   // 3: unknown name
      "148 = 0x8C\n"                       // 4: KEY_PROG1 again, by number
      "KEY_F13 = banana\n"                 // 5: bad button ID
      "KEY_F14 = 0\n"                      // 6: 0 is no button
      "KEY_F15 = 0x100000000\n"            // 7: beyond 32 bits
      "ABS_X = 5\n"                        // 8: not a key
      "768 = 5\n"                          // 9: beyond KEY_MAX
      "BTN_TRIGGER_HAPPY1 = 4294967295\n"  // 10
      "0x2b9 = 124\n"                      // 11: KEY_KBD_LCD_MENU2
      "KEY_F16\n"                          // 12: no value
      "[colours]\n"                        // 13: unknown section
      "red = 1\n"                          // 14: inside it, not reported again
      "[modes]\n"                          // 15
      "3 = quiet\n"                        // 16
      "1 = custom performance\n"           // 17
      "1 = quiet\n"                        // 18: duplicate
      "2 = low/power\n"                    // 19
      "[sensors]\n"                        // 20
      "temperature = coretemp\n"           // 21: malformed
      "fan = thinkpad:fan2\n"              // 22
      "speed = 3\n";                       // 23
  std::vector<std::string> diagnostics;
  const auto settings = ParsePlatformBiosSettings(text, diagnostics);

  std::vector<std::string> lines;
  for (const auto& diagnostic : diagnostics) lines.push_back(diagnostic.substr(0, 8));
  EXPECT_THAT(lines, ElementsAre("line 3: ", "line 4: ", "line 5: ", "line 6: ", "line 7: ",
                                 "line 8: ", "line 9: ", "line 12:", "line 13:", "line 16:",
                                 "line 18:", "line 19:", "line 21:", "line 23:"));
  // Stops the test here on a wrong count, because the lines below index up to diagnostics[10].
  ASSERT_EQ(diagnostics.size(), 14u);
  EXPECT_EQ(diagnostics[0], "line 3: unknown key name KEY_FOO");
  EXPECT_NE(diagnostics[1].find("line 2"), std::string::npos) << diagnostics[1];
  EXPECT_NE(diagnostics[10].find("line 17"), std::string::npos) << diagnostics[10];

  // Three entries and no built-in ones: a [keys] section replaces the default keys. KEY_PROG1
  // keeps 0x7A from its first line, and 4294967295 is the largest ID that fits, one less than the
  // refused 0x100000000.
  const std::map<unsigned, std::uint32_t> keys = {
      {KEY_PROG1, 0x7A}, {BTN_TRIGGER_HAPPY1, 0xFFFFFFFF}, {KEY_KBD_LCD_MENU2, 124}};
  EXPECT_EQ(settings.keys, keys);
  const auto defaults = DefaultPlatformBiosSettings();
  // Modes merge one by one, unlike keys: mode 0 isn't mentioned and mode 2 has a refused value, so
  // both keep their defaults.
  EXPECT_EQ(settings.modeProfiles[0], defaults.modeProfiles[0]);
  EXPECT_THAT(settings.modeProfiles[1], ElementsAre("custom", "performance"));
  EXPECT_EQ(settings.modeProfiles[2], defaults.modeProfiles[2]);
  EXPECT_EQ(settings.temperatureSensor, "");
  EXPECT_EQ(settings.fanInput, "thinkpad:fan2");
}

TEST(PlatformBiosSettingsTest, WithoutAKeysSectionTheBuiltInKeysStay) {
  std::vector<std::string> diagnostics;
  auto settings =
      ParsePlatformBiosSettings("[sensors]\ntemperature = thermal:acpitz\n", diagnostics);
  EXPECT_THAT(diagnostics, IsEmpty());
  EXPECT_EQ(settings.keys, DefaultPlatformBiosSettings().keys);
  EXPECT_EQ(settings.temperatureSensor, "thermal:acpitz");

  // The header alone is enough to drop the default keys, which is how a user unbinds everything.
  settings = ParsePlatformBiosSettings("[keys]\n# every key unbound\n", diagnostics);
  EXPECT_THAT(diagnostics, IsEmpty());
  EXPECT_THAT(settings.keys, IsEmpty());

  // A setting ahead of the first section and a header without its closing bracket are each
  // reported under their own line.
  settings = ParsePlatformBiosSettings("KEY_PROG1 = 1\n[keys", diagnostics);
  EXPECT_THAT(diagnostics,
              ElementsAre(::testing::StartsWith("line 1: "), ::testing::StartsWith("line 2: ")));
}

TEST(PlatformBiosSettingsTest, SensorChoices) {
  const struct {
    const char* text;
    const char* prefix;
    bool valid;
  } cases[] = {
      {"coretemp:temp1", "temp", true},   {"thermal:acpitz", "temp", true},
      {"thinkpad:fan1", "fan", true},     {"thermal:acpitz", "fan", false},
      {"coretemp:fan1", "temp", false},   {"coretemp:temp", "temp", false},
      {"coretemp:temp1x", "temp", false}, {"coretemp", "temp", false},
      {":temp1", "temp", false},          {"core temp:temp1", "temp", false},
      {"../x:temp1", "temp", false},      {"coretemp:../../temp1", "temp", false},
  };
  // The prefix decides which inputs fit: thermal:acpitz passes for "temp" but not for "fan". An
  // input needs a number and nothing after it, and spaces or path separators are refused on either
  // side of the colon.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSensorChoice(c.text, c.prefix).has_value(), c.valid) << c.text;
  }
}

TEST(PlatformBiosSettingsTest, LoadingAFile) {
  test::TempFolder folder;
  std::vector<std::string> diagnostics;
  // A missing file is a normal case: defaults and no diagnostic.
  EXPECT_EQ(LoadPlatformBiosSettings(folder / "missing.conf", diagnostics),
            DefaultPlatformBiosSettings());
  EXPECT_THAT(diagnostics, IsEmpty());

  // The two valid lines put the file 21 bytes over the limit. Were they read before the size is
  // checked, KEY_PROG1 would be 1 and the comparison with the defaults would fail.
  test::WriteFile(folder / "big.conf",
                  "[keys]\nKEY_PROG1 = 1\n" + std::string(kMaxPlatformBiosSettingsBytes, '#'));
  EXPECT_EQ(LoadPlatformBiosSettings(folder / "big.conf", diagnostics),
            DefaultPlatformBiosSettings());
  // A folder in place of the file also gives the defaults. The vector isn't cleared between these
  // two loads, so their diagnostics add up to two.
  EXPECT_EQ(LoadPlatformBiosSettings(folder.path(), diagnostics), DefaultPlatformBiosSettings());
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_NE(diagnostics[0].find("64 KiB"), std::string::npos) << diagnostics[0];

  diagnostics.clear();
  test::WriteFile(folder / "bad.conf", "[keys]\nKEY_PROG1 = 1\nKEY_BAD = 2\n");
  const auto settings = LoadPlatformBiosSettings(folder / "bad.conf", diagnostics);
  EXPECT_EQ(settings.keys, (std::map<unsigned, std::uint32_t>{{KEY_PROG1, 1}}));
  EXPECT_THAT(diagnostics,
              ElementsAre((folder / "bad.conf").string() + ": line 3: unknown key name KEY_BAD"));
}

TEST(PlatformBiosSettingsTest, SettingsFileLocation) {
  // A value inherited from the shell would hide the built-in location, so it goes first.
  unsetenv("ORV_PLATFORM_BIOS_CONF");
  EXPECT_EQ(DefaultPlatformBiosSettingsFile(),
            std::filesystem::path(ORV_MACHINE_HIVE_DIR) / "OrvPlatformBios.conf");
  setenv("ORV_PLATFORM_BIOS_CONF", "/tmp/test.conf", 1);
  EXPECT_EQ(DefaultPlatformBiosSettingsFile(), "/tmp/test.conf");
  // The environment belongs to the whole process, so the override must not reach tests that run
  // later.
  unsetenv("ORV_PLATFORM_BIOS_CONF");
}

}  // namespace
}  // namespace orv
