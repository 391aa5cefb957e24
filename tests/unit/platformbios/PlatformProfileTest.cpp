/*
 * Checks the mapping between mode numbers and the kernel's platform profile names, in both
 * directions. Reading looks the current name up in the settings' map; setting walks the names
 * mapped to the mode and writes the first one that the choices file lists. A case gets its own
 * tree, so one write can't affect the next. Text set up by SetProfile ends in a newline and text
 * written by SetMode doesn't, which tells an untouched file from a rewritten one.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platformbios/PlatformProfile.h"
#include "tests/unit/platformbios/KernelTree.h"

namespace orv {
namespace {

using test::KernelTree;

constexpr const char* kChoices = "low-power balanced performance";

TEST(PlatformProfileTest, CurrentModeWithTheDefaultMap) {
  const struct {
    const char* profile;
    std::optional<std::uint32_t> mode;
  } cases[] = {
      {"balanced", 0},          {"performance", 1}, {"balanced-performance", 1},
      {"low-power", 2},         {"quiet", 2},       {"cool", 2},
      {"custom", std::nullopt}, {"", std::nullopt}, {"balanced quiet", std::nullopt},
  };
  // "quiet" and "cool" give mode 2 although kChoices doesn't list them, so reading depends on the
  // map and not on the choices. A name has to match whole: "balanced quiet" gives no mode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    KernelTree tree;
    tree.SetProfile(c.profile, kChoices);
    EXPECT_EQ(PlatformProfile(tree.Roots(), DefaultPlatformBiosSettings()).CurrentMode(), c.mode);
  }
  KernelTree noProfile;
  EXPECT_EQ(PlatformProfile(noProfile.Roots(), DefaultPlatformBiosSettings()).CurrentMode(),
            std::nullopt);
}

TEST(PlatformProfileTest, SetModeWritesTheFirstProfileTheMachineOffers) {
  const struct {
    const char* choices;
    std::uint32_t mode;
    const char* written;  // nullptr: refused, the file unchanged
  } cases[] = {
      {kChoices, 0, "balanced"},
      {kChoices, 1, "performance"},
      {kChoices, 2, "low-power"},
      {"cool quiet balanced performance", 2, "quiet"},
      {"cool balanced balanced-performance", 1, "balanced-performance"},
      {"cool balanced balanced-performance", 2, "cool"},
      {"quiet balanced", 1, nullptr},
      {kChoices, 3, nullptr},
      {"", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choices) + " / mode " + std::to_string(c.mode));
    KernelTree tree;
    // "custom" belongs to no mode in the default map, so it can't be mistaken for a profile that
    // SetMode wrote.
    tree.SetProfile("custom", c.choices);
    PlatformProfile profile(tree.Roots(), DefaultPlatformBiosSettings());
    // The map's order wins over the order of the choices: "cool quiet balanced performance" lists
    // cool first, yet mode 2 writes quiet. Mode 1 falls back to balanced-performance where plain
    // performance isn't offered.
    EXPECT_EQ(profile.SetMode(c.mode), c.written != nullptr);
    EXPECT_EQ(tree.Profile(), c.written ? std::string(c.written) : "custom\n");
  }
}

TEST(PlatformProfileTest, SetModeFollowsAnEditedMap) {
  KernelTree tree;
  tree.SetProfile("balanced", "quiet balanced performance custom");
  PlatformBiosSettings settings = DefaultPlatformBiosSettings();
  // Both names are offered and performance is listed earlier, so writing "custom" shows that the
  // edited order is followed. CurrentMode uses the same map and therefore reads "custom" back as
  // 1.
  settings.modeProfiles[1] = {"custom", "performance"};
  PlatformProfile profile(tree.Roots(), settings);
  EXPECT_TRUE(profile.SetMode(1));
  EXPECT_EQ(tree.Profile(), "custom");
  EXPECT_EQ(profile.CurrentMode(), 1u);
}

TEST(PlatformProfileTest, NothingIsCreatedWithoutAProfileFile) {
  KernelTree tree;
  tree.Write("firmware/acpi/platform_profile_choices", "balanced\n");
  // The choices do offer balanced, so the refusal comes from the absent profile file, which
  // SetMode must not create.
  EXPECT_FALSE(PlatformProfile(tree.Roots(), DefaultPlatformBiosSettings()).SetMode(0));
  std::error_code error;
  EXPECT_FALSE(std::filesystem::exists(tree.Sysfs() / "firmware/acpi/platform_profile", error));

  KernelTree noChoices;
  noChoices.Write("firmware/acpi/platform_profile", "balanced\n");
  // Without a choices file nothing counts as offered, and the existing profile stays as it was.
  EXPECT_FALSE(PlatformProfile(noChoices.Roots(), DefaultPlatformBiosSettings()).SetMode(0));
  EXPECT_EQ(noChoices.Profile(), "balanced\n");
}

TEST(PlatformProfileTest, AFailedWriteFails) {
  // The test runs as root, so file modes do not stop a write. A folder in the
  // attribute's place makes open() fail (EISDIR); a link to /dev/full makes
  // write() itself fail (ENOSPC), as a driver's EIO or EOPNOTSUPP would.
  KernelTree folder;
  folder.Write("firmware/acpi/platform_profile_choices", kChoices);
  std::filesystem::create_directories(folder.Sysfs() / "firmware/acpi/platform_profile");
  // kChoices offers performance, so SetMode gets past the choice check and the failure comes from
  // the file itself.
  EXPECT_FALSE(PlatformProfile(folder.Roots(), DefaultPlatformBiosSettings()).SetMode(1));

  KernelTree full;
  full.Write("firmware/acpi/platform_profile_choices", kChoices);
  full.Link("firmware/acpi/platform_profile", "/dev/full");
  EXPECT_FALSE(PlatformProfile(full.Roots(), DefaultPlatformBiosSettings()).SetMode(1));
}

}  // namespace
}  // namespace orv
