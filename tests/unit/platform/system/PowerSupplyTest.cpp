/*
 * Checks how ReadPowerStatus reduces a folder of power supplies to one battery percentage and one
 * on-AC flag. Each table row is written to disk as one subfolder per supply with one file per
 * attribute, then read back and compared.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/system/linux/PowerSupply.h"
#include "tests/support/TempFolder.h"

namespace orv {
namespace {

using Supply = std::map<std::string, std::string>;  // attribute file -> content

struct PowerCase {
  const char* name;
  std::map<std::string, Supply> supplies;
  std::uint8_t percent;
  bool acOnline;
};

TEST(PowerSupply, ReadsBatteryPercentAndAcFromTheSupplyFolders) {
  // 255 means that no percentage is known. Without a mains supply, a discharging battery means off
  // AC; otherwise AC is assumed. Present batteries are averaged: (80 + 40) / 2 = 60, where
  // counting the absent one would give 40. A capacity of 104 is capped at 100.
  const std::vector<PowerCase> cases = {
      {"notebook on AC",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "57\n"}, {"status", "Charging"}}}},
       57,
       true},
      {"notebook on battery",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "9"}, {"status", "Discharging"}}}},
       9,
       false},
      {"desktop", {}, 255, true},
      {"battery without capacity or with garbage",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}},
        {"BAT1", {{"type", "Battery"}, {"capacity", "lots"}}}},
       255,
       false},
      {"two batteries, one absent",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "80"}}},
        {"BAT1", {{"type", "Battery"}, {"capacity", "40"}}},
        {"BAT2", {{"type", "Battery"}, {"capacity", "0"}, {"present", "0"}}}},
       60,
       true},
      {"capacity above 100 and a USB charger",
       {{"ucsi", {{"type", "USB"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "104"}}},
        {"hidpp", {{"capacity", "5"}}}},  // no type: not a supply we know
       100,
       true},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so that supplies of one case do not show up in the next.
    test::TempFolder folder;
    for (const auto& [name, files] : c.supplies) {
      std::filesystem::create_directory(folder / name);
      for (const auto& [file, content] : files) test::WriteFile(folder / name / file, content);
    }
    const auto status = ReadPowerStatus(folder.path());
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(status->batteryLifePercent, c.percent) << c.name;
    EXPECT_EQ(status->acOnline, c.acOnline) << c.name;
  }
  // A missing folder gives no status at all, unlike the empty folder of the desktop row.
  EXPECT_EQ(ReadPowerStatus("/no/such/folder"), std::nullopt);
}

}  // namespace
}  // namespace orv
