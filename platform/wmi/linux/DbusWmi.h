#pragma once
// The WMI client on D-Bus: each namespace is served by a provider process
// that owns the namespace's bus name (see WmiDbusProtocol.h).
#include "platform/wmi/Wmi.h"
#include "platform/wmi/linux/WmiDbusProtocol.h"

namespace orv {

class DbusWmiLocator final : public WmiLocator {
 public:
  explicit DbusWmiLocator(wmidbus::Bus bus = wmidbus::DefaultBus()) : bus_(bus) {}
  // Succeeds when the bus can be reached: as on Windows, the namespace
  // exists whether or not its provider runs yet; calls then fail with
  // WBEM_E_PROVIDER_NOT_FOUND and event queries wait for it.
  HRESULT ConnectServer(std::string_view nameSpace,
                        std::shared_ptr<WmiServices>& services) override;

 private:
  wmidbus::Bus bus_;
};

}  // namespace orv
