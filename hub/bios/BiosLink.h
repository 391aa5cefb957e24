#pragma once
// The hub's BIOS access: the WMI connection that carries the BIOS's button
// events, the BIOS-call service object with its two probed call variants,
// the BIOS calls and the readings decoded from them, and the listener thread
// that turns each "OrvButtonEvent" into WM_BIOS_BUTTON for the main frame.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/Win32Types.h"
#include "platform/com/ComRuntime.h"
#include "platform/window/WindowSystem.h"
#include "platform/wmi/Wmi.h"
#include "wmisvc/IOrvWmi.h"

namespace orv {

// BIOS register set of one BIOS call: in/out registers and the carry flag
// (0 = the call succeeded).
struct BiosRegisters {
  DWORD ax = 0;
  DWORD bx = 0;
  DWORD cx = 0;
  DWORD dx = 0;
  DWORD si = 0;
  DWORD di = 0;
  DWORD cflag = 0;
};

// The hub's BIOS function and its sub-functions.
namespace bios {
inline constexpr DWORD kFunction = 0x9611;
inline constexpr DWORD kSensors = 0x2B;
inline constexpr DWORD kTemperatureCheck = 0x10;
inline constexpr DWORD kTemperature = 0x20;
inline constexpr DWORD kFanCheck = 0x11;
inline constexpr DWORD kFanCount = 0x21;
inline constexpr DWORD kCpuSpeed = 0x335;
inline constexpr DWORD kGetCpuMode = 0x135;
inline constexpr DWORD kSetCpuMode = 0x235;
// RPM = kFanFactor / tachometer count.
inline constexpr DWORD kFanFactor = 0x78000;
}  // namespace bios

class BiosLink {
 public:
  // `com` and `wmi` may be null (the facility is missing): BIOS access then
  // stays unavailable.
  BiosLink(ComRuntime* com, WmiLocator* wmi, WindowSystem& windows);
  ~BiosLink();
  BiosLink(const BiosLink&) = delete;
  BiosLink& operator=(const BiosLink&) = delete;

  // Start-up as the hub's START does it: connect, start the listener, create
  // the service object and probe it. Sets the three flags.
  void Start(HWND frame);

  // 1 when COM security is set and "\\\\.\\ROOT\\WMI" is connected, else 0.
  int ConnectWmi();
  // The listener thread: waits for "OrvButtonEvent" and posts
  // WM_BIOS_BUTTON (wParam 0, lParam "Param") to `frame`.
  void StartButtonListener(HWND frame);
  // Creates COrvWmi; biosAvailable becomes 0 on failure.
  void CreateBiosService();
  // The two start-up probes (all registers 0).
  void ProbeBiosService();

  // 0 when the service method returned S_OK (then cflag tells the BIOS's
  // result); any other value when no call was made or the call failed.
  HRESULT BiosCall(BiosRegisters& registers);
  int32_t ReadTemperature();
  int32_t ReadFanSpeed();
  // The CPU speed in MHz (0 when unknown); mode gets 0, 1 or 2 (0 when unknown).
  DWORD ReadCpuSpeed(int32_t& mode);
  // 1 when the BIOS accepted mode 0, 1 or 2, else 0; other modes: 1, no call.
  int SetCpuMode(DWORD mode);

  // Teardown: the listener handle is closed (the thread itself ends with the
  // hub) and the service object released.
  void CloseListener();
  void ReleaseService();

  int32_t biosAvailable = 1;
  int32_t int15Available = 0;
  int32_t newInt15Available = 0;

 private:
  // Makes a call with the function's registers; true when it ran with
  // cflag 0.
  bool Call(BiosRegisters& registers);

  ComRuntime* com_;
  WmiLocator* wmi_;
  WindowSystem& windows_;
  std::shared_ptr<WmiServices> services_;
  ComPtr<IOrvWmi> service_;
  std::jthread listener_;
};

}  // namespace orv
