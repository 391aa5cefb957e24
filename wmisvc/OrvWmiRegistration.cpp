/*
 * Writes and removes the registry entries through which COM finds the BIOS-call class, and
 * installs or removes the service that can host it. RunRegistrationSwitch drives both halves: an
 * old service is taken away first, then the entries are written, then a service is created if one
 * was asked for. Registry writes go through Writer, which gathers their outcomes into one flag,
 * while registry deletions ignore theirs. Service failures are shown in a message box by the
 * function that meets them and travel upwards as a plain false.
 */
#include "wmisvc/OrvWmiRegistration.h"

#include <string>

#include "platform/com/Unknown.h"
#include "wmisvc/OrvWmiIdentity.h"

namespace orv {
namespace {

using namespace orvwmi;

// The proxy/stub class of automation (dual) interfaces.
constexpr const char* kAutomationProxyStub = "{00020424-0000-0000-C000-000000000046}";
constexpr DWORD kErrorWriteFault = 29;

// The six key paths are relative to HKEY_CLASSES_ROOT. Registration and removal both build them
// here, so a changed path cannot leave one side behind.
std::string AppIdKey() { return std::string("AppID\\") + kAppIdText; }
std::string ModuleAppIdKey() { return std::string("AppID\\") + kModuleName; }
std::string ClassKey() { return std::string("CLSID\\") + kClsidText; }
std::string TypeLibKey() { return std::string("TypeLib\\") + kLibIdText; }
std::string TypeLibVersionKey() { return TypeLibKey() + "\\1.0"; }
std::string InterfaceKey() { return std::string("Interface\\") + kIidText; }

// Writes a key with an optional default text and named texts; false when a
// write fails.
class Writer {
 public:
  explicit Writer(Registry& registry) : registry_(registry) {}
  Writer& Key(const std::string& key) {
    // The call stands left of && so that it runs even after an earlier failure: one bad key does
    // not stop the rest from being written, and ok_ never returns to true.
    ok_ = registry_.CreateKey(Hive::ClassesRoot, key) && ok_;
    return *this;
  }
  Writer& Text(const std::string& key, std::string_view name, std::string_view text) {
    Key(key);
    ok_ = WriteString(registry_, Hive::ClassesRoot, key, name, text) && ok_;
    return *this;
  }
  bool Ok() const { return ok_; }

 private:
  Registry& registry_;
  bool ok_ = true;
};

// Gives an empty text when the path has no slash; "/opt/orv/svc" gives "/opt/orv".
std::string Folder(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

}  // namespace

HRESULT RegisterOrvWmiServer(Registry& registry, std::string_view modulePath, bool asService) {
  Writer w(registry);
  // LocalServer32 holds a command line, so the path is quoted to keep one with spaces whole; the
  // type library entry below names a file and takes it bare.
  const std::string quoted = "\"" + std::string(modulePath) + "\"";
  w.Text(AppIdKey(), "", kServiceName);
  if (asService) {
    w.Text(AppIdKey(), "LocalService", kServiceName);
  } else {
    // COM starts the service in preference to LocalServer32 while this value exists, so one left
    // by an earlier service registration has to go. Its absence is normal and the result is not
    // checked.
    registry.DeleteValue(Hive::ClassesRoot, AppIdKey(), "LocalService");
  }
  w.Text(ModuleAppIdKey(), "AppID", kAppIdText);

  w.Text(kProgId, "", kClassDescription).Text(std::string(kProgId) + "\\CLSID", "", kClsidText);
  w.Text(kVersionIndependentProgId, "", kClassDescription)
      .Text(std::string(kVersionIndependentProgId) + "\\CLSID", "", kClsidText)
      .Text(std::string(kVersionIndependentProgId) + "\\CurVer", "", kProgId);
  w.Text(ClassKey(), "", kClassDescription)
      .Text(ClassKey() + "\\ProgID", "", kProgId)
      .Text(ClassKey() + "\\VersionIndependentProgID", "", kVersionIndependentProgId)
      .Key(ClassKey() + "\\Programmable")
      .Text(ClassKey() + "\\LocalServer32", "", quoted)
      .Text(ClassKey() + "\\LocalServer32", "ThreadingModel", "apartment")
      .Text(ClassKey() + "\\TypeLib", "", kLibIdText)
      .Text(ClassKey(), "AppID", kAppIdText);

  // The type library, as the platform registers a library and its dual
  // interface.
  w.Text(TypeLibVersionKey(), "", kLibraryHelp)
      .Text(TypeLibVersionKey() + "\\0\\win32", "", modulePath)
      .Text(TypeLibVersionKey() + "\\FLAGS", "", "0")
      .Text(TypeLibVersionKey() + "\\HELPDIR", "", Folder(modulePath));
  w.Text(InterfaceKey(), "", kInterfaceName)
      .Text(InterfaceKey() + "\\ProxyStubClsid", "", kAutomationProxyStub)
      .Text(InterfaceKey() + "\\ProxyStubClsid32", "", kAutomationProxyStub)
      .Text(InterfaceKey() + "\\TypeLib", "", kLibIdText)
      .Text(InterfaceKey() + "\\TypeLib", "Version", "1.0");
  // One failed write above turns the whole result into a general write error, 0x8007001D; which
  // entry failed is not reported.
  return w.Ok() ? S_OK : HResultFromWin32(kErrorWriteFault);
}

HRESULT UnregisterOrvWmiClass(Registry& registry) {
  // The version key must go before the test below, which deletes the library key only once it has
  // no subkeys.
  for (const std::string& key : {std::string(kProgId), std::string(kVersionIndependentProgId),
                                 ClassKey(), TypeLibVersionKey(), InterfaceKey()}) {
    registry.DeleteKey(Hive::ClassesRoot, key);
  }
  // The library key goes when no other version is left in it.
  if (registry.KeyExists(Hive::ClassesRoot, TypeLibKey()) &&
      registry.SubKeys(Hive::ClassesRoot, TypeLibKey()).empty()) {
    registry.DeleteKey(Hive::ClassesRoot, TypeLibKey());
  }
  return S_OK;
}

HRESULT RemoveOrvWmiAppId(Registry& registry) {
  registry.DeleteValue(Hive::ClassesRoot, AppIdKey(), "LocalService");
  registry.DeleteKey(Hive::ClassesRoot, AppIdKey());
  registry.DeleteKey(Hive::ClassesRoot, ModuleAppIdKey());
  return S_OK;
}

HRESULT UnregisterOrvWmiServer(Registry& registry) {
  UnregisterOrvWmiClass(registry);
  return RemoveOrvWmiAppId(registry);
}

bool InstallOrvWmiService(ServiceManager& manager, MessageBoxes& boxes,
                          std::string_view modulePath) {
  if (!manager.Open()) {
    boxes.Show(kNoWindow, "Could not open Service Manager", kServiceName);
    return false;
  }
  if (manager.Exists(kServiceName)) return true;  // an old one that could not be removed
  if (!manager.Create(kServiceName, modulePath)) {
    boxes.Show(kNoWindow, "Could not start service", kServiceName);
    return false;
  }
  return true;
}

bool RemoveOrvWmiService(ServiceManager& manager, MessageBoxes& boxes) {
  // Without an installed service there is nothing to remove, so a user who
  // may not change the services can still register the local server.
  if (!manager.Exists(kServiceName)) return true;
  if (!manager.Open()) {
    boxes.Show(kNoWindow, "Could not open Service Manager", kServiceName);
    return false;
  }
  if (!manager.OpenForRemoval(kServiceName)) {
    boxes.Show(kNoWindow, "Could not open service", kServiceName);
    return false;
  }
  // A failed stop is reported but does not end the removal; only the deletion decides the result.
  // NotRunning and StopPending pass without a message.
  if (manager.Stop(kServiceName) == ServiceManager::StopResult::Failed) {
    boxes.Show(kNoWindow, "Could not stop service", kServiceName);
  }
  if (!manager.Delete(kServiceName)) {
    boxes.Show(kNoWindow, "Could not delete service", kServiceName);
    return false;
  }
  return true;
}

HRESULT RunRegistrationSwitch(bool unregister, bool asService, Registry& registry,
                              ServiceManager& manager, MessageBoxes& boxes,
                              std::string_view modulePath) {
  constexpr HRESULT kServiceFailure = E_FAIL;
  if (unregister) {
    // The AppID entries go only after the service: a service whose removal
    // failed still finds its "LocalService" and can start.
    UnregisterOrvWmiClass(registry);
    if (!RemoveOrvWmiService(manager, boxes)) return kServiceFailure;
    return RemoveOrvWmiAppId(registry);
  }
  // Registering starts with a removal too: a service left from before may run another program
  // path, and a plain local server needs none. If this fails, the registry has not been touched
  // yet.
  if (!RemoveOrvWmiService(manager, boxes)) return kServiceFailure;
  HRESULT hr = RegisterOrvWmiServer(registry, modulePath, asService);
  if (Failed(hr)) return hr;
  if (asService && !InstallOrvWmiService(manager, boxes, modulePath)) return kServiceFailure;
  return S_OK;
}

}  // namespace orv
