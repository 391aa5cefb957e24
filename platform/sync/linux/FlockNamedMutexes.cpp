/*
 * Turns a mutex name into a lock file and tries for an exclusive flock on it without waiting.
 * CreateMutex has three outcomes: a handle owning the locked descriptor, a handle without a
 * descriptor when the lock is held elsewhere, or an empty result on failure. Closing the
 * descriptor in the handle's destructor is the release; the file itself stays on disk.
 */
#include "platform/sync/linux/FlockNamedMutexes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/debug/Debug.h"
#include "platform/paths/linux/XdgPaths.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.sync";

class FlockHandle final : public NamedMutexHandle {
 public:
  explicit FlockHandle(int fd) : fd_(fd) {}
  FlockHandle(const FlockHandle&) = delete;
  FlockHandle& operator=(const FlockHandle&) = delete;
  ~FlockHandle() override {
    if (fd_ >= 0) close(fd_);  // releases the lock when this handle holds it
  }

 private:
  int fd_;
};

bool IsPlainNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || (c == '.');
}

}  // namespace

FlockNamedMutexes::FlockNamedMutexes(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

std::string FlockNamedMutexes::LockFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A leading '.' would make "." or ".." or a hidden file.
    if (IsPlainNameChar(c) && !(i == 0 && c == '.')) {
      out.push_back(c);
    } else {
      // Unsigned, so that bytes above 0x7F index kHex correctly. A backslash (0x5C) becomes %5C
      // and a leading '.' %2E; '%' itself becomes %25, so two different names cannot yield the
      // same file name.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out + ".lock";
}

MutexResult FlockNamedMutexes::CreateMutex(std::string_view name) {
  const auto folder = folder_ ? folder_ : SuiteRuntimeFolder();
  if (!folder) return {};
  const std::filesystem::path path = *folder / LockFileName(name);
  // O_CLOEXEC keeps an executed program from inheriting the descriptor, which would hold the lock
  // after this process ends.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    DebugLine(kCategory, "cannot open " + path.string() + ": " + std::strerror(errno));
    return {};
  }
  int result = 0;
  // The lock belongs to this one open of the file, so a second creation within the same process
  // conflicts just as one from another process does.
  while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result == 0) return {std::make_unique<FlockHandle>(fd), false};
  if (errno == EWOULDBLOCK) {
    close(fd);
    // Like a second CreateMutex on Windows: a handle, but the mutex is the
    // first holder's.
    return {std::make_unique<FlockHandle>(-1), true};
  }
  DebugLine(kCategory, "cannot lock " + path.string() + ": " + std::strerror(errno));
  close(fd);
  return {};
}

std::unique_ptr<NamedMutexes> MakeLinuxNamedMutexes() {
  return std::make_unique<FlockNamedMutexes>();
}

}  // namespace orv
