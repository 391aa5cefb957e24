#pragma once
// The service manager on Linux: a systemd unit file in the unit folder, and
// systemd told over the system bus (Reload, StopUnit) when it runs.
#include <string>

#include "wmisvc/ServiceManager.h"

namespace orv {

class SystemdServiceManager final : public ServiceManager {
 public:
  // ORV_SYSTEMD_UNIT_DIR overrides the folder (tests).
  SystemdServiceManager();
  explicit SystemdServiceManager(std::string unitFolder) : unitFolder_(std::move(unitFolder)) {}

  bool Open() override;
  bool Exists(std::string_view name) override;
  bool Create(std::string_view name, std::string_view programPath) override;
  bool OpenForRemoval(std::string_view name) override;
  StopResult Stop(std::string_view name) override;
  bool Delete(std::string_view name) override;

  // The unit that runs `programPath` as the service.
  static std::string UnitText(std::string_view name, std::string_view programPath);

 private:
  std::string UnitPath(std::string_view name) const;
  static bool SystemdRuns();
  static bool Reload();
  std::string unitFolder_;
};

}  // namespace orv
