#pragma once
// Sync facility: named mutexes for single-instance programs. The mutex is
// held until the owning object is destroyed or its process ends.
#include <memory>
#include <string_view>

namespace orv {

class NamedMutexHandle {
 public:
  virtual ~NamedMutexHandle() = default;
};

struct MutexResult {
  std::unique_ptr<NamedMutexHandle> handle;  // null when creation failed outright
  bool alreadyExisted = false;               // ERROR_ALREADY_EXISTS
};

class NamedMutexes {
 public:
  virtual ~NamedMutexes() = default;
  virtual MutexResult CreateMutex(std::string_view name) = 0;
};

}  // namespace orv
