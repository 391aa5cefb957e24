// The hub's side of the panel link against the panel simulator (running on
// its own thread, so its pace is not in the hub thread's CPU column):
//  - the mail animation upload (222 reports) through HidCtrl, against the
//    same 222 reports written straight to the opened device as a reference;
//  - a panel button: from the request for an input report to the hub's
//    resulting output report, through the reader thread, the frame's message
//    dispatch and the link.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/PanelProtocol.h"
#include "hub/COrvAvCtrlApp.h"
#include "hub/panel/HidCtrl.h"
#include "hub/panel/PageUpload.h"
#include "hub/panel/PanelPictures.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/hid/linux/UniqueFd.h"
#include "platform/process/fake/FakeProcesses.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "platform/sync/fake/FakeNamedMutexes.h"
#include "platform/system/fake/FakeSystemServices.h"
#include "platform/ui/fake/FakeMessageBoxes.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "sim/panel/PanelSimServer.h"
#include "tests/bench/support/PanelSimFixture.h"

namespace orv {
namespace {

PanelSimFixture& Simulator() {
  static PanelSimFixture simulator("orv-panel-bench-");
  return simulator;
}

std::array<PanelPage, kMailPageCount> MailPages() {
  std::array<PanelPage, kMailPageCount> pages;
  for (int i = 0; i < kMailPageCount; ++i)
    BitmapToPage(LoadPanelPicture(kPanelPictureIds[i]), pages[i]);
  return pages;
}

void BM_MailAnimationThroughHidCtrl(benchmark::State& state) {
  if (!Simulator().Ready()) return state.SkipWithError("simulator did not start");
  auto hid = MakeLinuxHidSystem();
  FakeClock clock;
  FakeWindowSystem windows(clock);
  HidCtrl link(*hid, windows);
  const auto path = FindPanelInterface(*hid, kPanelHardwareId);
  if (!path || !link.Open(windows.AddForeignWindow("OrvAvCtrl"), *path)) {
    return state.SkipWithError("panel not opened");
  }
  const auto pages = MailPages();
  for (auto _ : state) SendPageSequence(link, pages, nullptr, clock);
  state.SetItemsProcessed(state.iterations() * UploadReportCount(kMailPageCount));
}
BENCHMARK(BM_MailAnimationThroughHidCtrl)->Unit(benchmark::kMicrosecond);

// Reference: the same reports written straight to the device, without the
// link's lock, clearing and filling.
void BM_BareDeviceWritesReference(benchmark::State& state) {
  if (!Simulator().Ready()) return state.SkipWithError("simulator did not start");
  auto hid = MakeLinuxHidSystem();
  const auto path = FindPanelInterface(*hid, kPanelHardwareId);
  auto device = path ? hid->Open(*path, HidAccess::Write) : nullptr;
  if (!device) return state.SkipWithError("panel not opened");
  std::array<std::uint8_t, kPanelReportLength> report{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < UploadReportCount(kMailPageCount); ++i) {
      report[1] = static_cast<std::uint8_t>(i);
      device->Write(report);
    }
  }
  state.SetItemsProcessed(state.iterations() * UploadReportCount(kMailPageCount));
}
BENCHMARK(BM_BareDeviceWritesReference)->Unit(benchmark::kMicrosecond);

// A hub frame on in-memory facilities except the HID link, which reaches the
// simulator. Each iteration presses the screen button and waits until the
// frame has written the resulting screen report.
void BM_ScreenButtonToReport(benchmark::State& state) {
  if (!Simulator().Ready()) return state.SkipWithError("simulator did not start");
  auto hid = MakeLinuxHidSystem();
  FakeClock clock;
  FakeWindowSystem windows(clock);
  FakeRegistry registry;
  FakeProcesses processes;
  FakeNamedMutexes mutexes;
  FakeMessageBoxes boxes;
  FakeSystemServices system;
  Platform platform{registry, windows, processes, mutexes, clock, boxes, system};
  platform.hid = hid.get();
  COrvAvCtrlApp app(platform);
  if (!app.InitInstance("OrvAvCtrl")) return state.SkipWithError("hub did not start");
  windows.Pump();
  CMainFrame& frame = *app.MainFrame();
  if (frame.panelConnected != 1) return state.SkipWithError("panel not connected");
  const PanelSimPaths paths = *DefaultPanelSimPaths();
  for (auto _ : state) {
    const int before = frame.screenSetting.load();
    SendPanelSimControl(paths, "press 0x54");
    while (windows.QueuedCount() == 0) std::this_thread::yield();
    windows.Pump();  // the dispatch writes the screen report before it returns
    if (frame.screenSetting.load() == before) state.SkipWithError("button not dispatched");
  }
}
BENCHMARK(BM_ScreenButtonToReport)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace orv
