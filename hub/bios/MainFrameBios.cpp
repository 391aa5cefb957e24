// BIOS area of the main frame: the WMI connection, the BIOS-call service
// object and the listener for BIOS button events.
#include "hub/CMainFrame.h"

namespace orv {

int CMainFrame::ConnectWmi() {
  // Filled by the BIOS work. 0: no connection.
  return 0;
}

void CMainFrame::StartButtonListener() {
  // Filled by the BIOS work.
}

void CMainFrame::CreateBiosService() {
  // Filled by the BIOS work: create the service object, probe its variants.
}

void CMainFrame::CloseBiosListener() {
  // Filled by the BIOS work: forget the listener thread's handle.
}

void CMainFrame::ReleaseBiosService() {
  // Filled by the BIOS work.
}

int CMainFrame::BiosCall(BiosRegisters& /*registers*/) {
  // Filled by the BIOS work. Non-zero: no call was made.
  return 1;
}

int CMainFrame::SetCpuMode(DWORD /*mode*/) {
  // Filled by the BIOS work.
  return 0;
}

int32_t CMainFrame::ReadTemperature() {
  // Filled by the BIOS work.
  return 0;
}

int32_t CMainFrame::ReadFanSpeed() {
  // Filled by the BIOS work.
  return 0;
}

int32_t CMainFrame::ReadCpuSpeed(int32_t& mode) {
  // Filled by the BIOS work.
  mode = 0;
  return 0;
}

}  // namespace orv
