/*
 * Builds the Linux implementation of each platform facility and gathers them in one Platform
 * object. LinuxPlatform owns the implementations; the Platform it fills refers to them.
 */
#include "platform/linux/LinuxPlatform.h"

#include "platform/audio/linux/PulseAudioSystem.h"
#include "platform/clock/linux/SystemClock.h"
#include "platform/com/linux/DbusComRuntime.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/library/linux/DlLibraries.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/sync/linux/FlockNamedMutexes.h"
#include "platform/system/linux/LinuxSystemServices.h"
#include "platform/ui/linux/QtMessageBoxes.h"
#include "platform/window/linux/LinuxWindowSystem.h"
#include "platform/wmi/linux/DbusWmi.h"

namespace orv {

// Members are initialised in the order the class declares them, whatever the order here. Those
// passed on to others must be declared first: windows_ before system_, and registry_ and
// processes_ before com_.
LinuxPlatform::LinuxPlatform()
    : registry_(MakeLinuxRegistry()),
      windows_(MakeLinuxWindowSystem()),
      processes_(MakeLinuxProcesses()),
      mutexes_(MakeLinuxNamedMutexes()),
      clock_(MakeLinuxClock()),
      boxes_(MakeLinuxMessageBoxes()),
      system_(MakeLinuxSystemServices(*windows_)),
      hid_(MakeLinuxHidSystem()),
      com_(std::make_unique<DbusComRuntime>(*registry_, *processes_)),
      wmi_(std::make_unique<DbusWmiLocator>()),
      audio_(std::make_unique<PulseAudioSystem>()),
      libraries_(MakeLinuxLibraries()) {
  platform_ = std::make_unique<Platform>(
      Platform{*registry_, *windows_, *processes_, *mutexes_, *clock_, *boxes_, *system_});
  // These are plain pointers without ownership, valid only as long as this LinuxPlatform lives.
  platform_->hid = hid_.get();
  platform_->com = com_.get();
  platform_->wmi = wmi_.get();
  platform_->audio = audio_.get();
  platform_->libraries = libraries_.get();
}

LinuxPlatform::~LinuxPlatform() = default;

}  // namespace orv
