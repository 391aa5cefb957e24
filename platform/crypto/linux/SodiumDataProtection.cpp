/*
 * Seals byte strings with a key kept in a file, which is loaded on first need and then held in
 * memory. Protect and Unprotect both take the mutex and go through LoadKey, but only Protect may
 * create the key. The folder is opened and checked first, and the key file is then reached
 * relative to that descriptor. A sealed string is a version byte, the nonce, then the
 * authentication tag with the ciphertext.
 */
#include "platform/crypto/linux/SodiumDataProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug/Debug.h"
#include "platform/paths/linux/XdgPaths.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.crypto";
constexpr std::uint8_t kFormatVersion = 1;
// The key buffers here and in the class are written as 32 bytes, so a different library size must
// stop the build.
static_assert(crypto_secretbox_KEYBYTES == 32);

// Closes its descriptor on scope exit. A negative value from a failed open is allowed and closes
// nothing.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

void Refuse(const std::string& why) { DebugLine(kCategory, "key refused: " + why); }

// Opens the key folder, creating it (0700) when missing; refuses a folder that
// is not ours or that others may write to.
int OpenFolder(const std::filesystem::path& folder, bool create) {
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // An existing folder is fine here, since the checks below decide whether it may be used. A
    // failure to create the parents shows up as a failure of this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      DebugLine(kCategory, "cannot create " + folder.string() + ": " + std::strerror(errno));
      return -1;
    }
  }
  // Checking the open descriptor rather than the path means the folder examined is the one used
  // later, even if the path is swapped meanwhile. O_NOFOLLOW rejects a symbolic link as the last
  // component.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  // 022 are the write bits of group and others: 0755 passes, 0775 is refused.
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    Refuse(folder.string() + " is not owned by this user or is writable by others");
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the key file if present. nullopt when missing; false when refused.
std::optional<bool> ReadKeyFile(int folderFd, std::span<unsigned char, 32> key) {
  Fd fd(::openat(folderFd, SodiumDataProtection::kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    // Only a missing file gives nullopt, which lets LoadKey create one. Other failures give false,
    // so an existing key is not replaced and older secrets stay readable.
    if (errno == ENOENT) return std::nullopt;
    Refuse(std::string("cannot open the key file: ") + std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    Refuse("the key file is not a regular file of this user");
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    Refuse("the key file is accessible to other users (mode must be 0600)");
    return false;
  }
  // The size must match exactly, so a longer file is not silently cut down to a key.
  if (info.st_size != static_cast<off_t>(key.size()) ||
      ::read(fd.Get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    Refuse("the key file is damaged");
    return false;
  }
  return true;
}

// Writes a fresh key under a temporary name and links it into place, so a
// reader never sees a partial key and two first uses at once agree on one.
bool CreateKeyFile(int folderFd) {
  unsigned char key[32];
  crypto_secretbox_keygen(key);
  char suffix[17];
  ::snprintf(suffix, sizeof suffix, "%08x%08x", randombytes_random(), randombytes_random());
  const std::string temp = std::string(".") + SodiumDataProtection::kKeyFileName + "." + suffix;
  bool ok = false;
  {
    Fd fd(::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600));
    // fchmod sets the mode whatever the umask took away. The fsync comes before the link, so the
    // final name does not appear ahead of its contents on disk.
    ok = fd.Get() >= 0 && ::fchmod(fd.Get(), 0600) == 0 &&
         ::write(fd.Get(), key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
         ::fsync(fd.Get()) == 0;
  }
  sodium_memzero(key, sizeof key);
  // Unlike a rename, a link does not replace an existing name. EEXIST means another process was
  // first, and its key is the one to use.
  if (ok &&
      ::linkat(folderFd, temp.c_str(), folderFd, SodiumDataProtection::kKeyFileName, 0) != 0 &&
      errno != EEXIST) {
    ok = false;
  }
  ::unlinkat(folderFd, temp.c_str(), 0);
  // Makes the new name itself durable, not just the file's contents.
  if (ok) ::fsync(folderFd);
  return ok;
}

}  // namespace

SodiumDataProtection::SodiumDataProtection(std::filesystem::path folder)
    : folder_(std::move(folder)) {}

SodiumDataProtection::~SodiumDataProtection() { sodium_memzero(key_.data(), key_.size()); }

// Caches success only, so a later call tries again after a failure.
bool SodiumDataProtection::LoadKey(bool create) {
  if (haveKey_) return true;
  // sodium_init returns 1 when already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return false;
  Fd folder(OpenFolder(folder_, create));
  if (folder.Get() < 0) return false;
  std::optional<bool> read = ReadKeyFile(folder.Get(), key_);
  if (!read && create) {
    if (!CreateKeyFile(folder.Get())) {
      DebugLine(kCategory, "cannot create the key file in " + folder_.string());
      return false;
    }
    // Reads the key back from the file instead of keeping the generated one, because another
    // process may have won the race.
    read = ReadKeyFile(folder.Get(), key_);
  }
  haveKey_ = read.value_or(false);
  return haveKey_;
}

std::optional<std::vector<std::uint8_t>> SodiumDataProtection::Protect(
    std::span<const std::uint8_t> plain) {
  std::lock_guard lock(mutex_);
  if (!LoadKey(true)) return std::nullopt;
  // A 5-byte secret gives 1 + 24 + 16 + 5 = 46 bytes.
  std::vector<std::uint8_t> out(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                plain.size());
  out[0] = kFormatVersion;
  unsigned char* nonce = out.data() + 1;
  // Each call needs a new nonce: reusing one under the same key would reveal relations between
  // secrets.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), nonce,
                        key_.data());
  return out;
}

std::optional<std::vector<std::uint8_t>> SodiumDataProtection::Unprotect(
    std::span<const std::uint8_t> sealed) {
  std::lock_guard lock(mutex_);
  constexpr std::size_t kOverhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // The length check comes first: it guards the read of the version byte and keeps the
  // subtractions below from wrapping.
  if (sealed.size() < kOverhead || sealed[0] != kFormatVersion) return std::nullopt;
  // A newly made key could not open anything sealed earlier, so none is created here.
  if (!LoadKey(false)) return std::nullopt;
  const unsigned char* nonce = sealed.data() + 1;
  const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
  // One spare byte keeps data() valid for an empty secret.
  std::vector<std::uint8_t> out(sealed.size() - kOverhead + 1);
  // The box length covers tag and ciphertext: 46 sealed bytes leave 21. The tag is verified before
  // anything is decrypted.
  if (crypto_secretbox_open_easy(out.data(), box, sealed.size() - 1 - crypto_secretbox_NONCEBYTES,
                                 nonce, key_.data()) != 0) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  out.pop_back();
  return out;
}

std::unique_ptr<DataProtection> MakeLinuxDataProtection() {
  return std::make_unique<SodiumDataProtection>(DataHome() / "OrvKeyCenter");
}

}  // namespace orv
