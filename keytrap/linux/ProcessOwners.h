#pragma once
// Hook handles on Linux: the installing process's id and its start time
// (so a later process that reuses the id is not taken for it).
#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "keytrap/KeyTrapLibrary.h"

namespace orv::keytrap {

// The handle of a running process; nullopt when it has ended (or is a zombie).
std::optional<std::uint64_t> ProcessHandle(pid_t pid);

class ProcessOwners final : public HookOwners {
 public:
  std::uint64_t ThisProcess() override;
  bool Alive(std::uint64_t handle) override;
};

}  // namespace orv::keytrap
