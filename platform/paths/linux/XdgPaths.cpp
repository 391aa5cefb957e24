#include "platform/paths/linux/XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

// Relative values are ignored, as the XDG rules ask.
std::optional<std::filesystem::path> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

bool IsPrivateFolderOfUser(const std::filesystem::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path HomeFolder() {
  if (auto home = AbsoluteEnv("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path ConfigHome() {
  if (auto dir = AbsoluteEnv("XDG_CONFIG_HOME")) return *dir;
  return HomeFolder() / ".config";
}

std::filesystem::path StateHome() {
  if (auto dir = AbsoluteEnv("XDG_STATE_HOME")) return *dir;
  return HomeFolder() / ".local" / "state";
}

std::optional<std::filesystem::path> SuiteRuntimeFolder() {
  std::filesystem::path folder;
  if (auto runtime = AbsoluteEnv("XDG_RUNTIME_DIR")) {
    folder = *runtime / "OrvKeyCenter";
  } else {
    folder = "/tmp/OrvKeyCenter-" + std::to_string(geteuid());
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    DebugLine("orv.paths", "cannot create " + folder.string());
    return std::nullopt;
  }
  if (!IsPrivateFolderOfUser(folder)) {
    DebugLine("orv.paths", folder.string() + " is not a private folder of this user; not used");
    return std::nullopt;
  }
  return folder;
}

}  // namespace orv
