#pragma once
// Registration of the BIOS-call service: its class, AppID and type library
// under HKEY_CLASSES_ROOT, and its installation as a service.
#include <string>
#include <string_view>

#include "common/Win32Types.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBoxes.h"
#include "wmisvc/ServiceManager.h"

namespace orv {

// Writes the class, its programmatic identifiers, the AppID entries (with
// "LocalService" when `asService`) and the type library. `modulePath` is the
// program's full path, unquoted.
HRESULT RegisterOrvWmiServer(Registry& registry, std::string_view modulePath, bool asService);
// Removes the class, both programmatic identifiers and the type library;
// the parent keys stay.
HRESULT UnregisterOrvWmiClass(Registry& registry);
// Removes "LocalService" and both AppID entries.
HRESULT RemoveOrvWmiAppId(Registry& registry);
// Both of the above.
HRESULT UnregisterOrvWmiServer(Registry& registry);

// Creates the service unless one of that name exists. Shows the failure's
// message box; false on failure.
bool InstallOrvWmiService(ServiceManager& manager, MessageBoxes& boxes,
                          std::string_view modulePath);
// Stops and deletes the service when it exists; false when it stays.
bool RemoveOrvWmiService(ServiceManager& manager, MessageBoxes& boxes);

// The switch's whole effect; the program's exit code.
HRESULT RunRegistrationSwitch(bool unregister, bool asService, Registry& registry,
                              ServiceManager& manager, MessageBoxes& boxes,
                              std::string_view modulePath);

}  // namespace orv
