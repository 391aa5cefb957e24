#include "mailwatch/AutostartEntry.h"

#include <fstream>

#include "platform/debug/Debug.h"

namespace orv {
namespace {
constexpr std::string_view kCategory = "orv.mail";
}  // namespace

std::string MailWatchStartupCommand(std::string_view installDir) {
  return "\"" + std::string(installDir) + "\\OrvMailWatch.exe\"";
}

std::string LinuxProgramPath(std::string_view command) {
  std::string path(command);
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  constexpr std::string_view kExe = ".exe";
  std::error_code error;
  if (path.ends_with(kExe) && !std::filesystem::exists(path, error)) {
    path.resize(path.size() - kExe.size());
  }
  return path;
}

std::optional<std::string> DesktopExecValue(std::string_view program) {
  // The argument is always quoted; inside quotes '"', '`', '$' and '\' take
  // a backslash, and '%' is doubled. The value is then a desktop-entry
  // string, in which every backslash is written twice.
  std::string quoted = "\"";
  for (const char c : program) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

bool AutostartEntry::Write(std::string_view command) {
  const std::string program = LinuxProgramPath(command);
  const std::optional<std::string> exec = DesktopExecValue(program);
  if (!exec) {
    DebugLine(kCategory, "the program path cannot be put into an autostart entry");
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  const std::filesystem::path temp = folder_ / (std::string(".") + kFileName + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=OrvMailWatch\n"
           "Comment=Checks the mailbox and lights the notebook's mail indicator\n"
           "Exec="
        << *exec
        << "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
      DebugLine(kCategory, "cannot write the autostart entry in " + folder_.string());
      std::filesystem::remove(temp, error);
      return false;
    }
  }
  std::filesystem::rename(temp, Path(), error);
  if (error) {
    DebugLine(kCategory, "cannot write the autostart entry: " + error.message());
    std::filesystem::remove(temp, error);
    return false;
  }
  return true;
}

void AutostartEntry::Remove() {
  std::error_code error;
  std::filesystem::remove(Path(), error);
}

}  // namespace orv
