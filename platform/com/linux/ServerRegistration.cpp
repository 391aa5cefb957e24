/*
 * Loads an in-process server library just long enough to run its registration or unregistration
 * export.
 */
#include "platform/com/linux/ServerRegistration.h"

#include <dlfcn.h>

#include "platform/debug/Debug.h"

namespace orv {

HRESULT CallServerRegistration(const std::string& libraryPath, bool unregister) {
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    DebugLine("orv.com", "cannot load " + libraryPath + ": " + (error ? error : "?"));
    return E_FAIL;
  }
  const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(library, name));
  // Stays E_FAIL when the export is missing.
  HRESULT result = E_FAIL;
  if (entry) {
    result = entry();
  } else {
    DebugLine("orv.com", libraryPath + " has no " + name);
  }
  // Must follow the call, because the entry's code is unmapped once the last reference to the
  // library goes.
  dlclose(library);
  return result;
}

}  // namespace orv
