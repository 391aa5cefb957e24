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
  if (keyTrap.module || !platform_.libraries) return;
  keyTrap.module = platform_.libraries->Load(kKeyTrapFile);
  if (!keyTrap.module) return;
  Resolve(*keyTrap.module, "Hook", keyTrap.hook);
  Resolve(*keyTrap.module, "Unhook", keyTrap.unhook);
  Resolve(*keyTrap.module, "AddKey", keyTrap.addKey);
  Resolve(*keyTrap.module, "DeleteKey", keyTrap.deleteKey);
  Resolve(*keyTrap.module, "FoundKey", keyTrap.foundKey);
  Resolve(*keyTrap.module, "ResetKey", keyTrap.resetKey);
  Resolve(*keyTrap.module, "EnableKeyboardHook", keyTrap.enableKeyboardHook);
  Resolve(*keyTrap.module, "HookAllKeys", keyTrap.hookAllKeys);
  Resolve(*keyTrap.module, "HookAP", keyTrap.hookAP);
  Resolve(*keyTrap.module, "UnhookAP", keyTrap.unhookAP);
}

void CMainFrame::InstallWindowMonitor() {
  if (!keyTrap.module || keyTrap.windowMonitorInstalled == 1 || !keyTrap.hookAP) return;
  // On success the slot holds the monitor's message from now on.
  keyTrap.windowMonitorInstalled = keyTrap.hookAP(keyTrap.module->ModuleHandle(), hwnd_, &msgApp);
}

void CMainFrame::RemoveKeyTrapHooks() {
  if (keyTrap.keyboardHookInstalled == 1 && keyTrap.unhook) {
    keyTrap.keyboardHookInstalled = 0;
    keyTrap.unhook();
  }
  if (keyTrap.windowMonitorInstalled == 1 && keyTrap.unhookAP) {
    keyTrap.windowMonitorInstalled = 0;
    keyTrap.unhookAP();
  }
}

void CMainFrame::UnloadKeyTrap() {
  RemoveKeyTrapHooks();
  // The module goes with its entry points: nothing may call into the unloaded library.
  keyTrap = {};
}

}  // namespace orv
