#pragma once
// The main frame's binding of the KeyTrap library: the loaded module, its
// ten entry points (each null when the library lacks it) and the two flags.
#include <cstdint>
#include <memory>

#include "keytrap/KeyTrap.h"
#include "platform/library/Libraries.h"

namespace orv {

struct KeyTrapBinding {
  std::unique_ptr<LoadedLibrary> module;  // null when not loaded
  KeyTrapHookFn hook = nullptr;
  KeyTrapUnhookFn unhook = nullptr;
  KeyTrapKeyFn addKey = nullptr;
  KeyTrapKeyFn deleteKey = nullptr;
  KeyTrapFoundKeyFn foundKey = nullptr;
  KeyTrapResetKeyFn resetKey = nullptr;
  KeyTrapEnableFn enableKeyboardHook = nullptr;
  KeyTrapHookAllFn hookAllKeys = nullptr;
  KeyTrapHookFn hookAP = nullptr;
  KeyTrapUnhookFn unhookAP = nullptr;
  int32_t keyboardHookInstalled = 0;  // the hub never installs it
  int32_t windowMonitorInstalled = 0;
};

}  // namespace orv
