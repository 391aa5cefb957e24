/*
 * Moves the mail checker's settings between a MailSettings record and the current user's registry
 * key. Read replaces missing or unusable values with defaults, so callers get a complete record.
 * Save writes the form's values and marks the account as not valid; WriteValidAccount and
 * WriteTrustedCertificate store what is learned later, during a login. The password takes its own
 * path through the DataProtection object.
 */
#include "mailwatch/MailSettings.h"

#include <algorithm>

#include "common/RegistryNames.h"
#include "platform/crypto/DataProtection.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr Hive kHive = Hive::CurrentUser;
constexpr std::string_view kCategory = "orv.mail";
constexpr DWORD kMaxPort = 65535;

std::string ReadText(Registry& registry, const char* name) {
  return ReadString(registry, kHive, reg::kSuiteKey, name).value_or("");
}

}  // namespace

MailSettings MailSettingsStore::Read() {
  MailSettings s;
  s.user = ReadText(registry_, reg::kMailUserId);
  const std::optional<DWORD> flag =
      ReadDword(registry_, kHive, reg::kSuiteKey, reg::kMailRunStartupFlag);
  // Presence is asked for separately because the default of 1 below hides a missing flag, and the
  // dialog treats a missing flag as a first run.
  s.startupFlagStored =
      registry_.QueryValue(kHive, reg::kSuiteKey, reg::kMailRunStartupFlag).has_value();
  s.startWithSystem = flag.value_or(1) != 0;
  const DWORD minutes =
      ReadDword(registry_, kHive, reg::kSuiteKey, reg::kMailPollingTime).value_or(5);
  // Only 0 is replaced here. A stored 900 is passed on as it is, and the dialog's OK processing
  // brings it down to 600.
  s.pollingMinutes = minutes == 0 ? 5 : minutes;
  s.password = ReadPassword();
  s.server = ReadText(registry_, reg::kMailServer);
  const DWORD port =
      ReadDword(registry_, kHive, reg::kSuiteKey, reg::kMailPortNumber).value_or(110);
  if (port > kMaxPort) {
    DebugLine(kCategory,
              "stored MailPortNumber " + std::to_string(port) + " is no port; using 110");
  }
  s.port = port > kMaxPort ? 110 : port;
  // Only a stored 1 counts as valid; a missing value or another number makes the dialog open for
  // input.
  s.accountValid = ReadDword(registry_, kHive, reg::kSuiteKey, reg::kMailValidAccount) == 1u;
  s.method = ReadDword(registry_, kHive, reg::kSuiteKey, reg::kMailWatchOption) == 1u
                 ? kMethodPop3
                 : kMethodOutlook;
  s.trustedCertSha256 = ReadText(registry_, reg::kMailTrustedCertSha256);
  return s;
}

std::string MailSettingsStore::ReadPassword() {
  const std::optional<RegValue> value =
      registry_.QueryValue(kHive, reg::kSuiteKey, reg::kMailPassword);
  if (!value) return {};
  if (value->type == RegType::Sz || value->type == RegType::ExpandSz) {
    // Written by an older version in plain text; stored protected at next OK.
    return ReadText(registry_, reg::kMailPassword);
  }
  if (value->type != RegType::Binary || crypto_ == nullptr) return {};
  const auto plain = crypto_->Unprotect(value->data);
  if (!plain) {
    DebugLine(kCategory, "the stored mail password cannot be unprotected; reading it as empty");
    return {};
  }
  return std::string(plain->begin(), plain->end());
}

bool MailSettingsStore::WritePassword(const std::string& password) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
  const auto sealed = crypto_ ? crypto_->Protect({bytes, password.size()}) : std::nullopt;
  if (!sealed) {
    // Never store the password readable, and never leave an older value
    // (perhaps a plain-text one) behind in place of the new password.
    registry_.DeleteValue(kHive, reg::kSuiteKey, reg::kMailPassword);
    DebugLine(kCategory, "the mail password cannot be protected; it is not stored");
    // Losing an empty password is no failure, since a deleted value reads back as empty anyway.
    return password.empty();
  }
  registry_.SetValue(kHive, reg::kSuiteKey, reg::kMailPassword, MakeBinaryValue(*sealed));
  return true;
}

bool MailSettingsStore::Save(const MailSettings& s) {
  WriteDword(registry_, kHive, reg::kSuiteKey, reg::kMailRunStartupFlag, s.startWithSystem ? 1 : 0);
  WriteDword(registry_, kHive, reg::kSuiteKey, reg::kMailPollingTime, s.pollingMinutes);
  WriteString(registry_, kHive, reg::kSuiteKey, reg::kMailUserId, s.user);
  // Without the suite key the password write is skipped and counts as kept, so the user gets no
  // warning about protection.
  const bool passwordKept =
      !registry_.KeyExists(kHive, reg::kSuiteKey) || WritePassword(s.password);
  WriteString(registry_, kHive, reg::kSuiteKey, reg::kMailServer, s.server);
  WriteDword(registry_, kHive, reg::kSuiteKey, reg::kMailPortNumber, s.port);
  // Stays 0 until a check with the new settings succeeds. If the program ends before that, the
  // next start shows the dialog instead of checking in the background.
  WriteValidAccount(false);
  WriteDword(registry_, kHive, reg::kSuiteKey, reg::kMailWatchOption,
             s.method == kMethodOutlook ? 0 : 1);
  return passwordKept;
}

void MailSettingsStore::WriteValidAccount(bool valid) {
  WriteDword(registry_, kHive, reg::kSuiteKey, reg::kMailValidAccount, valid ? 1 : 0);
}

void MailSettingsStore::WriteTrustedCertificate(const std::string& sha256) {
  WriteString(registry_, kHive, reg::kSuiteKey, reg::kMailTrustedCertSha256, sha256);
}

}  // namespace orv
