/*
 * Assembles the Linux event sources behind SystemServices. WatchSystemEvents bundles the sleep,
 * clock and device watches into one object, while display power is opened separately; both use the
 * one PollLoop that Loop() creates at the first request. GetPowerStatus needs no loop and reads
 * the status at each call.
 */
#include "platform/system/linux/LinuxSystemServices.h"

#include "platform/system/linux/ClockChangeWatch.h"
#include "platform/system/linux/DeviceEventWatch.h"
#include "platform/system/linux/LogindSleepWatch.h"
#include "platform/system/linux/PollLoop.h"
#include "platform/system/linux/PowerSupply.h"
#include "platform/system/linux/ScreenSaverWatch.h"

namespace orv {
namespace {

class SystemEventWatch final : public SystemEventSource {
 public:
  SystemEventWatch(const std::shared_ptr<PollLoop>& loop, WindowSystem& windows, HWND target)
      : sleep_(loop, windows, target),
        clock_(loop, windows, target),
        devices_(loop, windows, target) {}

 private:
  LogindSleepWatch sleep_;
  ClockChangeWatch clock_;
  DeviceEventWatch devices_;
};

}  // namespace

// Only a reference is kept, so windows must outlive this object and the watches made through it.
LinuxSystemServices::LinuxSystemServices(WindowSystem& windows) : windows_(windows) {}

LinuxSystemServices::~LinuxSystemServices() = default;

std::shared_ptr<PollLoop> LinuxSystemServices::Loop() {
  // The watches hold shared ownership, so the loop can outlive this object while one of them
  // remains.
  if (!loop_) loop_ = std::make_shared<PollLoop>();
  return loop_;
}

std::unique_ptr<SystemEventSource> LinuxSystemServices::WatchSystemEvents(HWND target) {
  return std::make_unique<SystemEventWatch>(Loop(), windows_, target);
}

std::unique_ptr<DisplayPowerNotification> LinuxSystemServices::RegisterDisplayPowerNotification(
    HWND target) {
  return ScreenSaverWatch::Open(Loop(), windows_, target);
}

std::optional<PowerStatus> LinuxSystemServices::GetPowerStatus() {
  return ReadPowerStatus(PowerSupplyFolder());
}

std::unique_ptr<SystemServices> MakeLinuxSystemServices(WindowSystem& windows) {
  return std::make_unique<LinuxSystemServices>(windows);
}

}  // namespace orv
