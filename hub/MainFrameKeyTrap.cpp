// KeyTrap binding of the main frame: the hook library, loaded at run time.
#include "hub/CMainFrame.h"

namespace orv {

void CMainFrame::LoadKeyTrap() {
  // Filled by the KeyTrap binding work.
}

void CMainFrame::InstallWindowMonitor() {
  // Filled by the KeyTrap binding work: replaces msgApp with the monitor's message.
}

void CMainFrame::RemoveKeyTrapHooks() {
  // Filled by the KeyTrap binding work.
}

void CMainFrame::UnloadKeyTrap() {
  // Filled by the KeyTrap binding work.
}

}  // namespace orv
