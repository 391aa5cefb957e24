#pragma once
// Registry key and value names shared by the suite's programs.

namespace orv::reg {

inline constexpr const char* kSuiteKey = "Software\\OrvKeyCenter";

// HKEY_LOCAL_MACHINE
inline constexpr const char* kInstallDir = "InstallDir";

// HKEY_CURRENT_USER, suite key
inline constexpr const char* kSecDisStartupMode = "SecDisStartupMode";
inline constexpr const char* kSynMPTime = "SynMPTime";
inline constexpr const char* kCpuMode = "CPUMode";
inline constexpr const char* kSecDisModuleExistence = "SecDisModuleExistence";
inline constexpr const char* kUnitapCinemaMode = "UnitapCinemaMode";

// HKEY_CURRENT_USER, per-button key "Software\\OrvKeyCenter\\%X"
inline constexpr const char* kFuncOption = "FuncOption";
inline constexpr const char* kAppPath = "AppPath";

// Mail checker values, suite key
inline constexpr const char* kMailRunStartupFlag = "MailRunStartupFlag";
inline constexpr const char* kMailPollingTime = "MailPollingTime";
inline constexpr const char* kMailUserId = "MailUserId";
inline constexpr const char* kMailPassword = "MailPassword";
inline constexpr const char* kMailServer = "MailServer";
inline constexpr const char* kMailPortNumber = "MailPortNumber";
inline constexpr const char* kMailValidAccount = "MailValidAccount";
inline constexpr const char* kMailWatchOption = "MailWatchOption";
// SHA-256 of a mail server certificate the user chose to trust (REG_SZ).
inline constexpr const char* kMailTrustedCertSha256 = "MailTrustedCertSha256";
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueMailWatch = "OrvMailWatch";

// Other software, HKEY_LOCAL_MACHINE
inline constexpr const char* kMediaPlayerKey = "Software\\Microsoft\\MediaPlayer";
inline constexpr const char* kMediaPlayerDir = "Installation Directory";
inline constexpr const char* kIexploreKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe";
inline constexpr const char* kDolbyKey = "Software\\Dolby\\Dolby Control Center";
inline constexpr const char* kDolbyInstallPath = "InstallPath";
inline constexpr const char* kAtiCoreKey = "Software\\ATI\\ACE\\Packages\\Core-Static";
inline constexpr const char* kAtiLocation = "Location";

}  // namespace orv::reg
