#pragma once
// Calls the registration export of an in-process server library:
// DllRegisterServer, or DllUnregisterServer when `unregister` is set.
#include <string>

#include "platform/com/Unknown.h"

namespace orv {

using DllRegisterServerFn = HRESULT (*)();

// The export's result; a library that cannot be loaded or has no such export
// gives E_FAIL (with a line on the debug channel "orv.com").
HRESULT CallServerRegistration(const std::string& libraryPath, bool unregister);

}  // namespace orv
