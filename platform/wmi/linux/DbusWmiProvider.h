#pragma once
// The provider side of a WMI namespace on D-Bus: owns the namespace's bus
// name, answers class and method requests through a backend and raises
// events. Runs on the thread of the Qt event loop that owns the connection.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wmi/Wmi.h"
#include "platform/wmi/linux/WmiDbusProtocol.h"

namespace orv {

class DbusWmiProvider {
 public:
  // Decides from a caller's user id whether it may read classes and run
  // methods; an empty function admits everyone.
  using CallerAdmission = std::function<bool(uid_t)>;

  // Registers the object and claims the name; nullptr (with the reason in
  // `error`) when the bus refuses, for instance by its policy. A caller that
  // `admit` refuses gets WBEM_E_ACCESS_DENIED; events reach everyone.
  static std::unique_ptr<DbusWmiProvider> Start(wmidbus::Bus bus, std::string_view nameSpace,
                                                WmiProviderBackend& backend, std::string& error,
                                                CallerAdmission admit = {});
  ~DbusWmiProvider();

  // Sends an event of an event class with the given property values.
  bool RaiseEvent(const WmiObject& event);
  QDBusConnection Connection() const;

 private:
  class Object;
  DbusWmiProvider() = default;
  std::unique_ptr<Object> object_;
  QString busName_;
};

}  // namespace orv
