// A client that uses the hub's BIOS code (BiosLink) with the real COM, WMI
// and registry facilities, for the BIOS integration tests and the round-trip
// benchmark.
//   orv_bios_probe read               start-up, then every reading
//   orv_bios_probe set-mode N         start-up, then SetCpuMode(N)
//   orv_bios_probe listen SECONDS     start-up, then print each WM_BIOS_BUTTON
//   orv_bios_probe hold SECONDS       start-up, keep the object, then release it
//   orv_bios_probe int15              one Int15 call on a new object: its status
//   orv_bios_probe keep               Int15 and NewInt15 on a new object with set
//                                     registers: their statuses and the registers
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/Messages.h"
#include "hub/bios/BiosLink.h"
#include "platform/com/linux/DbusComRuntime.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/wmi/linux/DbusWmi.h"
#include "wmisvc/linux/OrvWmiMarshal.h"

namespace orv {
namespace {

// Stands in for the main frame's window: prints what the listener posts.
class PrintingWindows final : public WindowSystem {
 public:
  std::unique_ptr<Window> CreateWindow(std::string_view, std::string_view,
                                       MessageHandler&) override {
    return nullptr;
  }
  HWND FindWindow(std::string_view) override { return kNoWindow; }
  std::optional<std::string> GetClassName(HWND) override { return std::nullopt; }
  bool PostMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::printf("posted 0x%X wParam %llu lParam 0x%llX\n", msg,
                static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
    std::fflush(stdout);
    return true;
  }
  std::optional<LRESULT> SendMessage(HWND, UINT, WPARAM, LPARAM,
                                     std::chrono::milliseconds) override {
    return std::nullopt;
  }
  UINT RegisterWindowMessage(std::string_view) override { return 0xC000; }
  bool ShowWindow(HWND, int) override { return false; }
  bool SetForegroundWindow(HWND) override { return false; }
  UINT_PTR SetTimer(HWND, UINT_PTR, UINT) override { return 0; }
  bool KillTimer(HWND, UINT_PTR) override { return false; }
  void PostQuitMessage(int) override {}
};

int Run(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  RegisterOrvWmiMarshaler();
  FileRegistry registry(DefaultHiveFolders());
  auto processes = MakeLinuxProcesses();
  DbusComRuntime com(registry, *processes);
  DbusWmiLocator wmi;
  if (command == "int15") {
    // One Int15 on a fresh object: its status and registers.
    ComPtr<IOrvWmi> object;
    HRESULT hr = CreateInstanceAs(com, orvwmi::kClsid, CLSCTX_ALL, object);
    if (Succeeded(hr)) {
      BiosRegisters r{.ax = bios::kFunction, .bx = bios::kSensors, .cx = bios::kTemperature};
      hr = object->Int15(&r.ax, &r.bx, &r.cx, &r.dx, &r.cflag);
      std::printf("dx=0x%X cflag=%u ", r.dx, r.cflag);
    }
    std::printf("status=0x%08X\n", static_cast<std::uint32_t>(hr));
    return 0;
  }
  if (command == "keep") {
    // Registers set beforehand, so a call that makes no BIOS call can be seen
    // to leave them alone.
    ComPtr<IOrvWmi> object;
    HRESULT hr = CreateInstanceAs(com, orvwmi::kClsid, CLSCTX_ALL, object);
    if (Failed(hr)) {
      std::printf("create=0x%08X\n", static_cast<std::uint32_t>(hr));
      return 1;
    }
    DWORD r[7] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 7};
    hr = object->NewInt15(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6]);
    std::printf("new=0x%08X %X %X %X %X %X %X %u\n", static_cast<std::uint32_t>(hr), r[0], r[1],
                r[2], r[3], r[4], r[5], r[6]);
    hr = object->Int15(&r[0], &r[1], &r[2], &r[3], &r[6]);
    std::printf("int15=0x%08X %X %X %X %X %u\n", static_cast<std::uint32_t>(hr), r[0], r[1], r[2],
                r[3], r[6]);
    return 0;
  }
  PrintingWindows windows;
  BiosLink link(&com, &wmi, windows);
  link.Start(1);
  std::printf("biosAvailable=%d int15=%d newInt15=%d\n", link.biosAvailable, link.int15Available,
              link.newInt15Available);
  if (command == "read") {
    int32_t mode = 0;
    const DWORD speed = link.ReadCpuSpeed(mode);
    std::printf("temperature=%d fan=%d cpu=%u mode=%d\n", link.ReadTemperature(),
                link.ReadFanSpeed(), speed, mode);
    BiosRegisters raw{.ax = bios::kFunction, .bx = bios::kCpuSpeed};
    std::printf("call=0x%08X cflag=%u\n", static_cast<std::uint32_t>(link.BiosCall(raw)),
                raw.cflag);
  } else if (command == "set-mode" && argc == 3) {
    std::printf("set=%d\n", link.SetCpuMode(static_cast<DWORD>(std::atoi(argv[2]))));
  } else if ((command == "listen" || command == "hold") && argc == 3) {
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
  } else {
    return 2;
  }
  std::fflush(stdout);
  link.ReleaseService();
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orv::Run(argc, argv);
}
