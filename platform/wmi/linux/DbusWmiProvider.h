#pragma once
// The provider side of a WMI namespace on D-Bus: owns the namespace's bus
// name, answers class and method requests through a backend and raises
// events. Runs on the thread of the Qt event loop that owns the connection.
#include <memory>
#include <string>
#include <vector>

#include "platform/wmi/Wmi.h"
#include "platform/wmi/linux/WmiDbusProtocol.h"

namespace orv {

class DbusWmiProvider {
 public:
  // Registers the object and claims the name; nullptr (with the reason in
  // `error`) when the bus refuses, for instance by its policy.
  static std::unique_ptr<DbusWmiProvider> Start(wmidbus::Bus bus, std::string_view nameSpace,
                                                WmiProviderBackend& backend, std::string& error);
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
