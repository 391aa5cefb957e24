#pragma once
// The Linux implementations of the facilities, owned together, for a
// program's main. Needs a QCoreApplication (the window facility runs on its
// event loop) and must be created and destroyed on the program's main thread.
#include <memory>

#include "platform/Platform.h"
#include "platform/audio/AudioSystem.h"
#include "platform/com/ComRuntime.h"
#include "platform/hid/HidSystem.h"
#include "platform/library/Libraries.h"
#include "platform/wmi/Wmi.h"

namespace orv {

class LinuxPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& Get() { return *platform_; }

 private:
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<WindowSystem> windows_;
  std::unique_ptr<Processes> processes_;
  std::unique_ptr<NamedMutexes> mutexes_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<MessageBoxes> boxes_;
  std::unique_ptr<SystemServices> system_;
  std::unique_ptr<HidSystem> hid_;
  std::unique_ptr<ComRuntime> com_;
  std::unique_ptr<WmiLocator> wmi_;
  std::unique_ptr<AudioSystem> audio_;
  std::unique_ptr<Libraries> libraries_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace orv
