// The entry points of the plug-in library. Objects and registrations reach
// the session's windows through the Linux window facility, which needs the
// loading program's Qt application.
#include <string>

#include "eqplugin/EqBkgdModule.h"
#include "platform/library/linux/DlLibraries.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/window/linux/LinuxWindowSystem.h"

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::shared_ptr<orv::WindowSystem> MakeWindows() { return orv::MakeLinuxWindowSystem(); }

// The full path of this library, as the loader found it.
std::string LibraryPath() { return orv::LoadedFileOf(reinterpret_cast<void*>(&LibraryPath)); }

}  // namespace

ORV_EXPORT orv::HRESULT DllGetClassObject(const orv::Guid& clsid, const orv::Guid& iid,
                                          void** object) {
  return orv::EqBkgdGetClassObject(clsid, iid, object, MakeWindows);
}

ORV_EXPORT orv::HRESULT DllCanUnloadNow() { return orv::EqBkgdCanUnloadNow(); }

ORV_EXPORT orv::HRESULT DllRegisterServer() {
  auto registry = orv::MakeLinuxRegistry();
  auto windows = orv::MakeLinuxWindowSystem();
  const std::string path = LibraryPath();
  if (path.empty()) return orv::SELFREG_E_CLASS;
  return orv::EqBkgdRegisterServer(*registry, *windows, path);
}

ORV_EXPORT orv::HRESULT DllUnregisterServer() {
  auto registry = orv::MakeLinuxRegistry();
  auto windows = orv::MakeLinuxWindowSystem();
  return orv::EqBkgdUnregisterServer(*registry, *windows);
}
