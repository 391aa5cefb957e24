/*
 * Keeps the module's lock count in an atomic and calls the idle handler, if one is set, when
 * Unlock reaches 0.
 */
#include "platform/com/Unknown.h"

namespace orv {
namespace {

std::atomic<long> gLocks{0};
std::atomic<void (*)()> gOnIdle{nullptr};

}  // namespace

void ModuleLock::Lock() { ++gLocks; }

void ModuleLock::Unlock() {
  if (--gLocks == 0) {
    if (auto onIdle = gOnIdle.load()) onIdle();
  }
}

long ModuleLock::Count() { return gLocks.load(); }

void ModuleLock::SetOnIdle(void (*onIdle)()) { gOnIdle = onIdle; }

}  // namespace orv
