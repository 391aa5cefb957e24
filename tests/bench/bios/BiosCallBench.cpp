// Round trip of one BIOS call: hub code -> OrvWmiSvc -> WMI provider ->
// back, on the buses of the environment. Run through run_bios_bench.sh,
// which starts a private system bus, OrvBiosSim and the service.
// Reference: a bare D-Bus ping of the service (one bus round trip).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "hub/bios/BiosLink.h"
#include "platform/com/linux/DbusComRuntime.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/wmi/linux/DbusWmi.h"
#include "wmisvc/linux/OrvWmiMarshal.h"

namespace orv {
namespace {

class NoWindows final : public WindowSystem {
 public:
  std::unique_ptr<Window> CreateWindow(std::string_view, std::string_view,
                                       MessageHandler&) override {
    return nullptr;
  }
  HWND FindWindow(std::string_view) override { return kNoWindow; }
  std::optional<std::string> GetClassName(HWND) override { return std::nullopt; }
  bool PostMessage(HWND, UINT, WPARAM, LPARAM) override { return true; }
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

struct Environment {
  Environment() : processes(MakeLinuxProcesses()), com(registry, *processes) {
    RegisterOrvWmiMarshaler();
    link.CreateBiosService();
    link.ProbeBiosService();
  }
  FileRegistry registry{DefaultHiveFolders()};
  std::unique_ptr<Processes> processes;
  DbusComRuntime com;
  DbusWmiLocator wmi;
  NoWindows windows;
  BiosLink link{&com, &wmi, windows};
};

Environment& Env() {
  static Environment environment;
  return environment;
}

void BM_BiosCallRoundTrip(benchmark::State& state) {
  BiosLink& link = Env().link;
  if (link.biosAvailable != 1) {
    state.SkipWithError("BIOS-call service not reachable");
    return;
  }
  for (auto _ : state) {
    BiosRegisters r{.ax = bios::kFunction, .bx = bios::kCpuSpeed};
    benchmark::DoNotOptimize(link.BiosCall(r));
  }
}
BENCHMARK(BM_BiosCallRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ReferenceBusPing(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::systemBus();
  QDBusMessage ping = QDBusMessage::createMethodCall(comdbus::ServerBusName(orvwmi::kClsid), "/",
                                                     "org.freedesktop.DBus.Peer", "Ping");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.call(ping, QDBus::Block, 5000).type());
  }
}
BENCHMARK(BM_ReferenceBusPing)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
