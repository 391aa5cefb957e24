/*
 * Gives typed access to the hub's registry values, with the registry reference as its only state.
 * Reads supply a default where a value is missing, and the plain per-user writes share
 * WriteUserDword. Those writes need the per-user key to exist, and ReadSyncPeriod is the method
 * here that creates it, so on a fresh account it has to run before they can store anything.
 */
#include "hub/HubSettings.h"

#include <cstdio>

#include "common/RegistryNames.h"

namespace orv {

std::string HubSettings::ReadInstallFolder() {
  return ReadString(registry_, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir)
      .value_or(std::string());
}

DWORD HubSettings::ReadScreenSetting() {
  return ReadDword(registry_, Hive::CurrentUser, reg::kSuiteKey, reg::kSecDisStartupMode)
      .value_or(0);
}

void HubSettings::WriteScreenSetting(DWORD value) {
  WriteUserDword(reg::kSecDisStartupMode, value);
}

DWORD HubSettings::ReadSyncPeriod() {
  // A missing key and a missing value both end at the write below; the key is created first
  // because the write needs it.
  if (registry_.KeyExists(Hive::CurrentUser, reg::kSuiteKey)) {
    if (auto period = ReadDword(registry_, Hive::CurrentUser, reg::kSuiteKey, reg::kSynMPTime)) {
      return *period;
    }
  } else {
    registry_.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
  }
  WriteDword(registry_, Hive::CurrentUser, reg::kSuiteKey, reg::kSynMPTime, kDefaultSyncPeriodMs);
  return kDefaultSyncPeriodMs;
}

void HubSettings::WriteCpuMode(DWORD mode) { WriteUserDword(reg::kCpuMode, mode); }

void HubSettings::WritePanelPresence(DWORD present) {
  WriteUserDword(reg::kSecDisModuleExistence, present);
}

DWORD HubSettings::ReadCinemaMode() {
  return ReadDword(registry_, Hive::CurrentUser, reg::kSuiteKey, reg::kUnitapCinemaMode)
      .value_or(0);
}

void HubSettings::WriteCinemaMode(DWORD mode) { WriteUserDword(reg::kUnitapCinemaMode, mode); }

ButtonConfig HubSettings::ReadButtonConfig(DWORD buttonId) {
  const std::string key = ButtonKey(buttonId);
  ButtonConfig config;
  config.funcOption =
      ReadDword(registry_, Hive::CurrentUser, key, reg::kFuncOption).value_or(kDefaultFuncOption);
  // A button without a stored option takes this branch too, as the default is 2. appPath can still
  // be empty afterwards, so callers must test it.
  if (config.funcOption == 2) {
    config.appPath = ReadString(registry_, Hive::CurrentUser, key, reg::kAppPath);
  }
  return config;
}

std::string HubSettings::ButtonKey(DWORD buttonId) {
  char id[16];
  // Uppercase hex without leading zeros: 31 gives "1F". A 32-bit ID needs at most eight digits and
  // the terminator, which fits the buffer.
  std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(buttonId));
  return std::string(reg::kSuiteKey) + "\\" + id;
}

void HubSettings::WriteUserDword(const char* name, DWORD value) {
  // SetValue writes only into an existing key: a missing key drops the write.
  WriteDword(registry_, Hive::CurrentUser, reg::kSuiteKey, name, value);
}

}  // namespace orv
