#pragma once
// The shared section as a per-user POSIX shared-memory object, closed to
// other users: "/OrvKeyTrap.<uid>" (ORV_KEYTRAP_SECTION names another, for
// tests). An object of another layout or version is replaced; one that is
// not the user's own is never used, and the library then works on a section
// of its own process.
#include <memory>
#include <string>

#include "keytrap/SharedSection.h"

namespace orv::keytrap {

class ShmSection {
 public:
  static std::unique_ptr<ShmSection> Open(const std::string& name);
  static std::string DefaultName();
  ~ShmSection();
  ShmSection(const ShmSection&) = delete;
  ShmSection& operator=(const ShmSection&) = delete;

  SharedSection& Get() { return *section_; }
  // False when the section is this process's own (no object could be used).
  bool Shared() const { return shared_; }

 private:
  ShmSection(SharedSection* section, bool shared) : section_(section), shared_(shared) {}
  SharedSection* section_;
  bool shared_;
};

}  // namespace orv::keytrap
