#pragma once
// Named mutexes as flock locks on "<name>.lock" files in the suite's runtime
// folder ($XDG_RUNTIME_DIR/OrvKeyCenter, else /tmp/OrvKeyCenter-<uid>). The
// first creator holds the lock until its handle is destroyed or its process
// ends (the kernel then frees it); later creators, in this or another
// process, learn that it already exists. Names are case-sensitive, as Windows
// object names are.
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/sync/NamedMutex.h"

namespace orv {

class FlockNamedMutexes final : public NamedMutexes {
 public:
  // folder: where the lock files live; nullopt means the suite's runtime
  // folder, looked up at each creation.
  explicit FlockNamedMutexes(std::optional<std::filesystem::path> folder = std::nullopt);
  MutexResult CreateMutex(std::string_view name) override;

  // The lock file's name for a mutex name: characters other than letters,
  // digits, '_', '-' and '.' are written as %XX, so "Global\\X" and the like
  // stay inside the folder.
  static std::string LockFileName(std::string_view name);

 private:
  std::optional<std::filesystem::path> folder_;
};

std::unique_ptr<NamedMutexes> MakeLinuxNamedMutexes();

}  // namespace orv
