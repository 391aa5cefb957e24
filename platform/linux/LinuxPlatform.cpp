#include "platform/linux/LinuxPlatform.h"

#include "platform/clock/linux/SystemClock.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/sync/linux/FlockNamedMutexes.h"
#include "platform/system/linux/LinuxSystemServices.h"
#include "platform/ui/linux/QtMessageBoxes.h"
#include "platform/window/linux/LinuxWindowSystem.h"

namespace orv {

LinuxPlatform::LinuxPlatform()
    : registry_(MakeLinuxRegistry()),
      windows_(MakeLinuxWindowSystem()),
      processes_(MakeLinuxProcesses()),
      mutexes_(MakeLinuxNamedMutexes()),
      clock_(MakeLinuxClock()),
      boxes_(MakeLinuxMessageBoxes()),
      system_(MakeLinuxSystemServices(*windows_)),
      hid_(MakeLinuxHidSystem()) {
  platform_ = std::make_unique<Platform>(
      Platform{*registry_, *windows_, *processes_, *mutexes_, *clock_, *boxes_, *system_});
  platform_->hid = hid_.get();
}

LinuxPlatform::~LinuxPlatform() = default;

}  // namespace orv
