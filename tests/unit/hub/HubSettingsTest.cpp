// The settings store: defaults, the opening rules, and the one value that
// creates its key.
#include <gtest/gtest.h>

#include "common/RegistryNames.h"
#include "hub/HubSettings.h"
#include "platform/registry/fake/FakeRegistry.h"

namespace orv {
namespace {

constexpr auto kUser = Hive::CurrentUser;

// Without the suite key, reads fall back to defaults and writes are dropped; a write count of 0
// shows that nothing was even tried elsewhere in the registry.
TEST(HubSettings, MissingKeysGiveDefaultsAndDropWritesWithoutCreatingTheKey) {
  FakeRegistry registry;
  HubSettings settings(registry);
  EXPECT_EQ(settings.ReadInstallFolder(), "");
  EXPECT_EQ(settings.ReadScreenSetting(), 0u);
  EXPECT_EQ(settings.ReadCinemaMode(), 0u);
  settings.WriteScreenSetting(2);
  settings.WriteCpuMode(1);
  settings.WritePanelPresence(1);
  settings.WriteCinemaMode(3);
  EXPECT_FALSE(registry.KeyExists(kUser, reg::kSuiteKey));
  EXPECT_EQ(registry.WriteCount(), 0);

  const ButtonConfig button = settings.ReadButtonConfig(0x56);
  // An unconfigured button gets option 2 with no program path, so callers must expect the path to
  // be absent.
  EXPECT_EQ(button.funcOption, 2u);
  EXPECT_FALSE(button.appPath);
}

TEST(HubSettings, ValuesAreStoredIntoAnExistingKeyAndReadBackUnchecked) {
  FakeRegistry registry;
  HubSettings settings(registry);
  // The key is created in lower case and still found under reg::kSuiteKey, because key names
  // ignore case.
  registry.CreateKey(kUser, "software\\orvkeycenter");
  settings.WriteScreenSetting(9);  // no range check
  settings.WriteCpuMode(2);
  settings.WritePanelPresence(1);
  EXPECT_EQ(settings.ReadScreenSetting(), 9u);
  EXPECT_EQ(ReadDword(registry, kUser, reg::kSuiteKey, reg::kCpuMode), 2u);
  EXPECT_EQ(ReadDword(registry, kUser, reg::kSuiteKey, reg::kSecDisModuleExistence), 1u);
  // A DWORD read takes the stored bytes whatever their type.
  registry.SetValue(kUser, reg::kSuiteKey, reg::kSecDisStartupMode,
                    MakeBinaryValue(std::vector<std::uint8_t>{3, 0}));
  // The two bytes 03 00 are taken lowest first and the absent upper bytes count as zero, which
  // gives 3.
  EXPECT_EQ(settings.ReadScreenSetting(), 3u);
}

// Unlike the other settings, reading this one also writes: a missing key or value is created with
// 60000. A stored value is returned untouched, and a stored 0 is not mistaken for a missing one.
TEST(HubSettings, SyncPeriodCreatesKeyAndValueOnlyWhenMissing) {
  FakeRegistry registry;
  HubSettings settings(registry);
  EXPECT_EQ(settings.ReadSyncPeriod(), 60000u);  // fresh user: key created
  EXPECT_EQ(ReadDword(registry, kUser, reg::kSuiteKey, reg::kSynMPTime), 60000u);

  WriteDword(registry, kUser, reg::kSuiteKey, reg::kSynMPTime, 5000);
  EXPECT_EQ(settings.ReadSyncPeriod(), 5000u);
  WriteDword(registry, kUser, reg::kSuiteKey, reg::kSynMPTime, 0);
  EXPECT_EQ(settings.ReadSyncPeriod(), 0u);  // used as stored

  registry.DeleteValue(kUser, reg::kSuiteKey, reg::kSynMPTime);
  EXPECT_EQ(settings.ReadSyncPeriod(), 60000u);  // written into the existing key
  EXPECT_EQ(ReadDword(registry, kUser, reg::kSuiteKey, reg::kSynMPTime), 60000u);
}

// The subkey name is the button number as two upper-case hex digits, so 0x7b gives 7B. The program
// path is looked at for option 2 alone, and a path of 260 characters is treated like none.
TEST(HubSettings, ButtonConfigurationPerButtonKey) {
  FakeRegistry registry;
  HubSettings settings(registry);
  EXPECT_EQ(HubSettings::ButtonKey(0x55), "Software\\OrvKeyCenter\\55");
  EXPECT_EQ(HubSettings::ButtonKey(0x7b), "Software\\OrvKeyCenter\\7B");
  const std::string key = HubSettings::ButtonKey(0x57);
  registry.CreateKey(kUser, key);
  WriteDword(registry, kUser, key, reg::kFuncOption, 0);
  WriteString(registry, kUser, key, reg::kAppPath, "/usr/bin/true");
  EXPECT_EQ(settings.ReadButtonConfig(0x57).funcOption, 0u);
  EXPECT_FALSE(settings.ReadButtonConfig(0x57).appPath);  // only read for option 2

  WriteDword(registry, kUser, key, reg::kFuncOption, 2);
  EXPECT_EQ(settings.ReadButtonConfig(0x57).appPath, "/usr/bin/true");
  WriteString(registry, kUser, key, reg::kAppPath, std::string(260, 'a'));
  EXPECT_FALSE(settings.ReadButtonConfig(0x57).appPath);  // too long counts as missing
}

// A folder of 259 characters is returned whole, and one of 260 gives an empty string instead of a
// shortened path that could name another folder.
TEST(HubSettings, InstallFolderIsReadFromTheMachineHiveUpTo259Characters) {
  FakeRegistry registry;
  HubSettings settings(registry);
  registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
  registry.CreateKey(kUser, reg::kSuiteKey);
  // A value in the user's hive must not stand in for the missing one in the machine hive.
  WriteString(registry, kUser, reg::kSuiteKey, reg::kInstallDir, "/wrong/hive");
  EXPECT_EQ(settings.ReadInstallFolder(), "");
  WriteString(registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir,
              std::string(259, 'd'));
  EXPECT_EQ(settings.ReadInstallFolder(), std::string(259, 'd'));
  WriteString(registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir,
              std::string(260, 'd'));
  EXPECT_EQ(settings.ReadInstallFolder(), "");
}

}  // namespace
}  // namespace orv
