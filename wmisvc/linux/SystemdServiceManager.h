#pragma once
// The service manager on Linux: a systemd unit file in the unit folder, and
// systemd told over the system bus (Reload, StopUnit) when it runs. A unit
// that a package installed in a vendor folder (/lib/systemd/system) counts as
// the installed service; it is the package's file, so removal leaves it to
// the package and only stops the service.
#include <string>
#include <vector>

#include "wmisvc/ServiceManager.h"

namespace orv {

class SystemdServiceManager final : public ServiceManager {
 public:
  // ORV_SYSTEMD_UNIT_DIR overrides the unit folder (tests); then no vendor
  // folder is looked at.
  SystemdServiceManager();
  explicit SystemdServiceManager(std::string unitFolder,
                                 std::vector<std::string> vendorFolders = {})
      : unitFolder_(std::move(unitFolder)), vendorFolders_(std::move(vendorFolders)) {}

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
  bool VendorUnitExists(std::string_view name) const;
  static bool SystemdRuns();
  static bool Reload();
  std::string unitFolder_;
  std::vector<std::string> vendorFolders_;
};

}  // namespace orv
