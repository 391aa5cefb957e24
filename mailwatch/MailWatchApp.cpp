/*
 * Decides whether this process may run and prepares what the dialog needs. InitInstance must
 * return true before CreateMainDialog is called, because it fills in the install folder and the
 * MAPI state passed on there.
 */
#include "mailwatch/MailWatchApp.h"

#include "common/Messages.h"
#include "common/RegistryNames.h"
#include "platform/registry/Registry.h"

namespace orv {

bool CMailWatchApp::InitInstance() {
  className_ = kClassMailWatch;
  instanceMessage_ = services_.windows.RegisterWindowMessage(kMsgMailMsgTarvex);
  // This search must come before the dialog exists, whose own window has the same class.
  if (const HWND first = services_.windows.FindWindow(className_); first != kNoWindow) {
    services_.windows.ShowWindow(first, SW_SHOWNORMAL);
    services_.windows.SetForegroundWindow(first);
    services_.windows.PostMessage(first, instanceMessage_, 0, 0);
    return false;
  }
  installDir_ = ReadString(services_.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir)
                    .value_or("");
  mapiAvailable_ = InitialiseMapi();
  return true;
}

std::unique_ptr<CMailWatchDlg> CMailWatchApp::CreateMainDialog() {
  auto dialog = std::make_unique<CMailWatchDlg>(services_, installDir_, mapiAvailable_);
  dialog->OnInitDialog();
  return dialog;
}

}  // namespace orv
