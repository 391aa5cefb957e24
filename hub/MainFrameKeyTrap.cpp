// KeyTrap binding of the main frame: the hook library, loaded at run time.
// The hub uses its window monitor to notice the media player's window.
#include "hub/CMainFrame.h"

namespace orv {
namespace {

constexpr const char* kKeyTrapFile = "KeyTrap.dll";

template <typename Fn>
void Resolve(LoadedLibrary& library, const char* name, Fn& entry) {
  entry = reinterpret_cast<Fn>(library.Symbol(name));
}

}  // namespace

void CMainFrame::LoadKeyTrap() {
  if (keyTrapModule || !platform_.libraries) return;
  keyTrapModule = platform_.libraries->Load(kKeyTrapFile);
  if (!keyTrapModule) return;
  Resolve(*keyTrapModule, "Hook", keyTrapHook);
  Resolve(*keyTrapModule, "Unhook", keyTrapUnhook);
  Resolve(*keyTrapModule, "AddKey", keyTrapAddKey);
  Resolve(*keyTrapModule, "DeleteKey", keyTrapDeleteKey);
  Resolve(*keyTrapModule, "FoundKey", keyTrapFoundKey);
  Resolve(*keyTrapModule, "ResetKey", keyTrapResetKey);
  Resolve(*keyTrapModule, "EnableKeyboardHook", keyTrapEnableKeyboardHook);
  Resolve(*keyTrapModule, "HookAllKeys", keyTrapHookAllKeys);
  Resolve(*keyTrapModule, "HookAP", keyTrapHookAP);
  Resolve(*keyTrapModule, "UnhookAP", keyTrapUnhookAP);
}

void CMainFrame::InstallWindowMonitor() {
  if (!keyTrapModule || windowMonitorInstalled == 1 || !keyTrapHookAP) return;
  // On success the slot holds the monitor's message from now on.
  windowMonitorInstalled = keyTrapHookAP(keyTrapModule->ModuleHandle(), hwnd_, &msgApp);
}

void CMainFrame::RemoveKeyTrapHooks() {
  if (keyboardHookInstalled == 1 && keyTrapUnhook) {
    keyboardHookInstalled = 0;
    keyTrapUnhook();
  }
  if (windowMonitorInstalled == 1 && keyTrapUnhookAP) {
    windowMonitorInstalled = 0;
    keyTrapUnhookAP();
  }
}

void CMainFrame::UnloadKeyTrap() {
  if (keyboardHookInstalled == 1 && keyTrapUnhook) {
    keyboardHookInstalled = 0;
    keyTrapUnhook();
  }
  if (!keyTrapModule) return;
  keyTrapModule.reset();
  // Nothing may call into the unloaded library.
  keyTrapHook = keyTrapHookAP = nullptr;
  keyTrapUnhook = keyTrapUnhookAP = nullptr;
  keyTrapAddKey = keyTrapDeleteKey = nullptr;
  keyTrapFoundKey = nullptr;
  keyTrapResetKey = nullptr;
  keyTrapEnableKeyboardHook = nullptr;
  keyTrapHookAllKeys = nullptr;
}

}  // namespace orv
