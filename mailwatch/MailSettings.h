#pragma once
// The mail checker's stored settings under HKEY_CURRENT_USER
// "Software\\OrvKeyCenter". The key is opened, never created: when it is
// missing, reads give the defaults and writes are skipped.
#include <string>

#include "common/Win32Types.h"
#include "platform/registry/Registry.h"

namespace orv {

class DataProtection;

struct MailSettings {
  bool startWithSystem = true;
  bool startupFlagStored = false;  // whether "MailRunStartupFlag" exists at all
  DWORD pollingMinutes = 5;
  std::string user;
  std::string password;
  std::string server;
  DWORD port = 110;
  bool accountValid = false;
  int method = 0;                 // 0 Outlook, 1 POP3
  std::string trustedCertSha256;  // a server certificate the user chose to trust
};

inline constexpr int kMethodOutlook = 0;
inline constexpr int kMethodPop3 = 1;

class MailSettingsStore {
 public:
  // crypto may be null: then a protected password reads as empty and a new
  // one is not stored.
  MailSettingsStore(Registry& registry, DataProtection* crypto)
      : registry_(registry), crypto_(crypto) {}

  MailSettings Read();
  // Writes everything but the account state, in the order of the OK
  // processing, with "MailValidAccount" 0 before the method. False when a
  // password could not be protected: it is then not stored at all.
  [[nodiscard]] bool Save(const MailSettings& settings);
  void WriteValidAccount(bool valid);
  void WriteTrustedCertificate(const std::string& sha256);

 private:
  std::string ReadPassword();
  // False when a non-empty password could not be protected.
  bool WritePassword(const std::string& password);

  Registry& registry_;
  DataProtection* crypto_;
};

}  // namespace orv
