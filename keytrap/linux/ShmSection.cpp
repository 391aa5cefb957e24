#include "keytrap/linux/ShmSection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/debug/Debug.h"
#include "platform/hid/linux/UniqueFd.h"

namespace orv::keytrap {
namespace {

constexpr std::string_view kCategory = "orv.keytrap";
constexpr auto kCreatorWait = std::chrono::seconds(2);

SharedSection* Map(int fd) {
  void* address = ::mmap(nullptr, sizeof(SharedSection), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return address == MAP_FAILED ? nullptr : static_cast<SharedSection*>(address);
}

void Unmap(SharedSection* section) { ::munmap(section, sizeof(SharedSection)); }

// Waits, within limits, for a creator in another process to size the object.
bool WaitForSize(int fd, struct stat& info) {
  const auto deadline = std::chrono::steady_clock::now() + kCreatorWait;
  while (info.st_size == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (::fstat(fd, &info) != 0) return false;
  }
  return info.st_size == static_cast<off_t>(sizeof(SharedSection));
}

HeaderFields HeaderOf(const SharedSection& section) {
  return {section.header.magic.load(std::memory_order_acquire), section.header.version,
          section.header.size};
}

// Waits, within limits, for a creator in another process to finish the section.
bool WaitForLayout(const SharedSection& section) {
  const auto deadline = std::chrono::steady_clock::now() + kCreatorWait;
  while (CheckSection(HeaderOf(section), sizeof section) == SectionCheck::Unfinished &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return CheckSection(HeaderOf(section), sizeof section) == SectionCheck::Usable;
}

enum class Outcome { Mapped, Retry, Unusable };

Outcome Create(const std::string& name, SharedSection*& out) {
  UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.Get() < 0) return errno == EEXIST ? Outcome::Retry : Outcome::Unusable;
  SharedSection* section = nullptr;
  if (::ftruncate(fd.Get(), sizeof(SharedSection)) != 0 || !(section = Map(fd.Get()))) {
    ::shm_unlink(name.c_str());
    return Outcome::Unusable;
  }
  InitializeSection(*section);
  out = section;
  return Outcome::Mapped;
}

Outcome OpenExisting(const std::string& name, SharedSection*& out) {
  UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
  if (fd.Get() < 0) return errno == ENOENT ? Outcome::Retry : Outcome::Unusable;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Outcome::Unusable;
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    DebugLine(kCategory, "shared section " + name +
                             " belongs to another user or is open to "
                             "others; it is not used");
    return Outcome::Unusable;
  }
  SharedSection* section = nullptr;
  if (WaitForSize(fd.Get(), info) && (section = Map(fd.Get())) && WaitForLayout(*section)) {
    out = section;
    return Outcome::Mapped;
  }
  if (section) Unmap(section);
  DebugLine(kCategory, "shared section " + name + " has another size or version; replaced");
  ::shm_unlink(name.c_str());
  return Outcome::Retry;
}

SharedSection* PrivateSection() {
  void* address = ::mmap(nullptr, sizeof(SharedSection), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return nullptr;
  auto* section = static_cast<SharedSection*>(address);
  InitializeSection(*section);
  return section;
}

}  // namespace

std::string ShmSection::DefaultName() {
  if (const char* name = std::getenv("ORV_KEYTRAP_SECTION"); name && *name) {
    return name[0] == '/' ? std::string(name) : "/" + std::string(name);
  }
  return "/OrvKeyTrap." + std::to_string(::geteuid());
}

std::unique_ptr<ShmSection> ShmSection::Open(const std::string& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    SharedSection* section = nullptr;
    Outcome outcome = Create(name, section);
    if (outcome == Outcome::Retry) outcome = OpenExisting(name, section);
    if (outcome == Outcome::Mapped)
      return std::unique_ptr<ShmSection>(new ShmSection(section, true));
    if (outcome == Outcome::Unusable) break;
  }
  DebugLine(kCategory, "no shared section " + name + " (" + std::strerror(errno) +
                           "): the hooks are shared by this process only");
  SharedSection* section = PrivateSection();
  if (!section) return nullptr;
  return std::unique_ptr<ShmSection>(new ShmSection(section, false));
}

ShmSection::~ShmSection() { Unmap(section_); }

}  // namespace orv::keytrap
