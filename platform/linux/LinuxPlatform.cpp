#include "platform/linux/LinuxPlatform.h"

#include "platform/clock/linux/SystemClock.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/sync/linux/FlockNamedMutexes.h"
#include "platform/ui/linux/QtMessageBoxes.h"
#include "platform/window/linux/LinuxWindowSystem.h"

namespace orv {
namespace {

// Stands in until the system facility's Linux sources are wired: no power,
// time or device events arrive, and the power status is unknown.
class NoSystemServices final : public SystemServices {
 public:
  std::unique_ptr<SystemEventSource> WatchSystemEvents(HWND) override { return nullptr; }
  std::unique_ptr<DisplayPowerNotification> RegisterDisplayPowerNotification(HWND) override {
    return nullptr;
  }
  std::optional<PowerStatus> GetPowerStatus() override { return std::nullopt; }
};

}  // namespace

LinuxPlatform::LinuxPlatform()
    : registry_(MakeLinuxRegistry()),
      windows_(MakeLinuxWindowSystem()),
      processes_(MakeLinuxProcesses()),
      mutexes_(MakeLinuxNamedMutexes()),
      clock_(MakeLinuxClock()),
      boxes_(MakeLinuxMessageBoxes()),
      system_(std::make_unique<NoSystemServices>()) {
  platform_ = std::make_unique<Platform>(
      Platform{*registry_, *windows_, *processes_, *mutexes_, *clock_, *boxes_, *system_});
}

LinuxPlatform::~LinuxPlatform() = default;

}  // namespace orv
