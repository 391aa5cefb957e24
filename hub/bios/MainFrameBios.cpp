// BIOS area of the main frame: the WMI connection, the BIOS-call service
// object and the listener for BIOS button events (all in BiosLink).
#include "hub/CMainFrame.h"

namespace orv {

void CMainFrame::CloseBiosListener() {
  if (bios.biosAvailable == 1) bios.CloseListener();
}

void CMainFrame::ReleaseBiosService() { bios.ReleaseService(); }

int CMainFrame::BiosCall(BiosRegisters& registers) { return bios.BiosCall(registers); }

int CMainFrame::SetCpuMode(DWORD mode) { return bios.SetCpuMode(mode); }

int32_t CMainFrame::ReadTemperature() { return bios.ReadTemperature(); }

int32_t CMainFrame::ReadFanSpeed() { return bios.ReadFanSpeed(); }

int32_t CMainFrame::ReadCpuSpeed(int32_t& mode) {
  return static_cast<int32_t>(bios.ReadCpuSpeed(mode));
}

}  // namespace orv
