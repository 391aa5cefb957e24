#include "platform/window/linux/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.runtime";

// Creates `dir` (mode 0700) when missing and checks that it is a folder of
// this user that nobody else can write to.
bool EnsurePrivateFolder(const std::filesystem::path& dir, bool mustBeClosed) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    DebugLine(kCategory, "cannot create " + dir.string());
    return false;
  }
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    DebugLine(kCategory, dir.string() + " is not a folder of this user; not used");
    return false;
  }
  if (mustBeClosed && (info.st_mode & 0077) != 0) {
    DebugLine(kCategory, dir.string() + " is open to other users; not used");
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> OrvRuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    std::filesystem::path dir = std::filesystem::path(runtime) / "OrvKeyCenter";
    if (EnsurePrivateFolder(dir, false)) return dir;
    return std::nullopt;
  }
  // /tmp is shared by all users: the fallback must be ours and closed.
  std::filesystem::path dir = "/tmp/OrvKeyCenter-" + std::to_string(::geteuid());
  if (EnsurePrivateFolder(dir, true)) return dir;
  return std::nullopt;
}

}  // namespace orv
