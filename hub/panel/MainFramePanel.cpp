// Panel area of the main frame: the panel link, its reports, the display
// pages and animations, and the button actions of the panel.
#include "hub/CMainFrame.h"

namespace orv {

void CMainFrame::LoadPanelPictures() {
  // Filled by the panel work: the 18 built-in pictures.
}

void CMainFrame::BuildDisplayPages() {
  // Filled by the panel work: each picture becomes its display page.
}

void CMainFrame::ConnectPanel() {
  // Filled by the panel work: find and open the panel. Until then no panel
  // is ever found, which is recorded for the other programs.
  settings_.WritePanelPresence(0);
}

void CMainFrame::SendScreenReport(std::uint8_t /*screen*/) {
  // Filled by the panel work.
}

void CMainFrame::ReleasePanel() {
  // Filled by the panel work: close and destroy the panel link.
}

void CMainFrame::RefreshPanelData() {
  SendCommand(cmd::CHANGE_SYN_CYCLE);
  SendCommand(cmd::GET_TIME);
  SendCommand(cmd::GET_CPU_SPEED);
  SendCommand(cmd::GET_BATTERY_CAPACITY);
  SendCommand(cmd::GET_FAN_SPEED);
  SendCommand(cmd::GET_TEMPERATURE);
}

void CMainFrame::ShowCurrentPage() {
  switch (screenSetting.load(std::memory_order_relaxed)) {
    case 0:
      SendCommand(cmd::SHOW_CPU);
      break;
    case 1:
      SendCommand(cmd::SHOW_FAN_AND_TEMPERATURE);
      break;
    case 2:
      SendCommand(cmd::SHOW_TIME);
      break;
    case 3:
      SendCommand(cmd::SHOW_EQ);
      break;
    default:
      break;  // no page until the screen button steps the setting
  }
}

void CMainFrame::SetMailIndicator() {
  // Filled by the panel work: the mail indicator report with mailPending.
}

void CMainFrame::SetPanelDisplayPower(bool /*on*/) {
  // Filled by the panel work: the display power report.
}

void CMainFrame::DispatchPanelButton(DWORD /*buttonId*/) {
  // Filled by the panel work: the actions of the panel's buttons.
}

void CMainFrame::LaunchUserButton(DWORD /*buttonId*/) {
  // Filled by the panel work: start what the user chose for the button.
}

void CMainFrame::OnChangeSynCycle() {
  // The period is used as stored; the window system clamps it as Windows does.
  platform_.windows.SetTimer(hwnd_, TIMER_SYNC, settings_.ReadSyncPeriod());
}

void CMainFrame::OnHidWrite() {
  // Filled by the panel work: the raw-report dialog.
}

void CMainFrame::OnBootloaderMode() {
  // Filled by the panel work.
}

void CMainFrame::OnFirmwareVersion() {
  // Filled by the panel work.
}

void CMainFrame::OnAnimationFlagged() {
  // Filled by the panel work.
}

void CMainFrame::OnLoopCycle() {
  // Filled by the panel work: the loop dialog and its worker.
}

void CMainFrame::OnAnimation() {
  // Filled by the panel work: the mail animation.
}

void CMainFrame::OnCpuAnimation() {
  // Filled by the panel work.
}

void CMainFrame::OnGetCpuSpeed() {
  // Filled by the panel work.
}

void CMainFrame::OnGetBatteryCapacity() {
  // Filled by the panel work.
}

void CMainFrame::OnGetFanSpeed() {
  // Filled by the panel work.
}

void CMainFrame::OnGetTemperature() {
  // Filled by the panel work.
}

void CMainFrame::OnGetTime() {
  // Filled by the panel work.
}

void CMainFrame::OnShowTime() {
  // Filled by the panel work.
}

void CMainFrame::OnShowCpu() {
  // Filled by the panel work.
}

void CMainFrame::OnShowFanAndTemperature() {
  // Filled by the panel work.
}

void CMainFrame::OnShowEq() {
  // Filled by the panel work.
}

}  // namespace orv
