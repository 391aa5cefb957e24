/*
 * Loads and saves one button's choice and program path under a key in the current user's registry
 * hive. Both directions build the key with ButtonSettingsKey, so they meet at the same place.
 * Loading replaces unsuitable values in the returned struct only and leaves the registry as it
 * was.
 */
#include "btncfg/ButtonSettings.h"

#include <cstdio>

#include "common/RegistryNames.h"
#include "platform/debug/Debug.h"
#include "platform/registry/Registry.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.btncfg";

bool IsStringType(RegType type) { return type == RegType::Sz || type == RegType::ExpandSz; }

}  // namespace

std::string ButtonSettingsKey(DWORD buttonCode) {
  char code[16];
  // Upper-case hexadecimal without padding: code 26 gives the subkey "1A". Eight digits and the
  // terminating zero fit the buffer easily.
  std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(buttonCode));
  return std::string(reg::kSuiteKey) + "\\" + code;
}

ButtonSettings LoadButtonSettings(Registry& registry, DWORD buttonCode) {
  ButtonSettings settings;
  const std::string key = ButtonSettingsKey(buttonCode);
  if (!registry.KeyExists(Hive::CurrentUser, key)) return settings;

  settings.choice = ReadDword(registry, Hive::CurrentUser, key, reg::kFuncOption).value_or(0);
  // The dialog uses the choice as an index of its images, so it must stay within 0 to 2.
  if (settings.choice > 2) settings.choice = 0;

  // A number or binary data read as text would show (and be saved back as)
  // a path nobody chose.
  const auto stored = registry.QueryValue(Hive::CurrentUser, key, reg::kAppPath);
  if (stored && !IsStringType(stored->type)) {
    DebugLine(kCategory, "\"AppPath\" is not a string; shown as empty");
  } else if (stored) {
    settings.programPath =
        ReadString(registry, Hive::CurrentUser, key, reg::kAppPath, kMaxProgramPathChars)
            .value_or("");
  }
  return settings;
}

bool SaveButtonSettings(Registry& registry, DWORD buttonCode, const ButtonSettings& settings) {
  const std::string key = ButtonSettingsKey(buttonCode);
  if (!registry.KeyExists(Hive::CurrentUser, key) && !registry.CreateKey(Hive::CurrentUser, key)) {
    DebugLine(kCategory, "cannot open or create " + key + "; nothing saved");
    return false;
  }
  // Both writes are made before either result is tested, so a failed choice does not keep the path
  // from being written.
  const bool choiceWritten =
      WriteDword(registry, Hive::CurrentUser, key, reg::kFuncOption, settings.choice);
  const bool pathWritten =
      WriteString(registry, Hive::CurrentUser, key, reg::kAppPath, settings.programPath);
  if (!choiceWritten || !pathWritten) DebugLine(kCategory, "writing " + key + " failed");
  return choiceWritten && pathWritten;
}

}  // namespace orv
