/*
 * Works out where per-user files belong and prepares the private runtime folder. Each place comes
 * from its environment variable if that holds an absolute path, otherwise from a fallback. Only
 * SuiteRuntimeFolder touches the disk to create and check its folder; the others just return a
 * path, which may not exist.
 */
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
  // An empty value is refused too, as its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// Creates `folder` (mode 0700) when missing and checks that it is a folder of
// this user that nobody else may enter.
bool EnsurePrivateFolder(const std::filesystem::path& folder) {
  // Creating first and accepting EEXIST leaves no gap between a test and the creation. Only the
  // last part of the path is made, so the parent must exist.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    DebugLine("orv.paths", "cannot create " + folder.string());
    return false;
  }
  struct stat info {};
  // lstat does not follow links, so a symbolic link fails the folder test even when it leads to a
  // proper folder.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    DebugLine("orv.paths", folder.string() + " is not a folder of this user; not used");
    return false;
  }
  // Mode 0700 passes; 0755 leaves 055 and is refused. The mode is not repaired.
  if ((info.st_mode & 077) != 0) {
    DebugLine("orv.paths", folder.string() + " is open to other users; not used");
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path HomeFolder() {
  if (auto home = AbsoluteEnv("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    // pw_dir points into the local buffer; the returned path copies it.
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

std::filesystem::path DataHome() {
  if (auto dir = AbsoluteEnv("XDG_DATA_HOME")) return *dir;
  return HomeFolder() / ".local" / "share";
}

std::optional<std::filesystem::path> SuiteRuntimeFolder() {
  const auto runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  const std::filesystem::path folder =
      runtime ? *runtime / "OrvKeyCenter"
              : std::filesystem::path("/tmp/OrvKeyCenter-" + std::to_string(geteuid()));
  if (!EnsurePrivateFolder(folder)) return std::nullopt;
  return folder;
}

}  // namespace orv
