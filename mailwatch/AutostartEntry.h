#pragma once
// The mail checker's entry in the user's start-up list: the XDG autostart
// entry "OrvMailWatch.desktop" in $XDG_CONFIG_HOME/autostart.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class AutostartEntry {
 public:
  static constexpr const char* kFileName = "OrvMailWatch.desktop";

  explicit AutostartEntry(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Writes the entry for a command line of the form "\"folder\\OrvMailWatch.exe\"".
  // False (nothing written) when the folder cannot be written or the command
  // cannot be expressed in an entry.
  bool Write(std::string_view command);
  // Removes the entry; a missing entry is no error.
  void Remove();
  std::filesystem::path Path() const { return folder_ / kFileName; }

 private:
  std::filesystem::path folder_;
};

// "\"%s\\OrvMailWatch.exe\"" with the install folder in place of %s.
std::string MailWatchStartupCommand(std::string_view installDir);
// The program path of such a command on this system: quotes dropped,
// backslashes as slashes, "X.exe" as "X" unless "X.exe" exists.
std::string LinuxProgramPath(std::string_view command);
// The Exec value of a desktop entry that starts `program` without arguments;
// nullopt when the path holds characters an entry cannot carry.
std::optional<std::string> DesktopExecValue(std::string_view program);

}  // namespace orv
