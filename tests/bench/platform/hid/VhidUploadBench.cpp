// The cost for the writer of an animation upload (222 output reports) sent to
// the panel simulator through the hid facility, against a plain reference:
// the same 222 messages sent on a bare SOCK_SEQPACKET socket pair. The CPU
// column is the writing thread's own cost; the simulator runs on another thread.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/PanelProtocol.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/hid/linux/UniqueFd.h"
#include "sim/panel/PanelSimServer.h"
#include "tests/bench/support/PanelSimFixture.h"

namespace orv {
namespace {

constexpr int kUploadReports = 222;

std::vector<std::uint8_t> Report(int i) {
  std::vector<std::uint8_t> report(kPanelReportLength, static_cast<std::uint8_t>(i));
  report[0] = 0;
  return report;
}

void BM_UploadThroughHidFacility(benchmark::State& state) {
  static PanelSimFixture simulator("orv-bench-");
  if (!simulator.Ready()) {
    state.SkipWithError("simulator did not start");
    return;
  }
  auto hid = MakeLinuxHidSystem();
  auto writer = hid->Open(DefaultPanelSimPaths()->deviceSocket.string(), HidAccess::Write);
  if (!writer) {
    state.SkipWithError("panel not opened");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kUploadReports; ++i) {
      if (!writer->Write(Report(i))) state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kUploadReports);
}
BENCHMARK(BM_UploadThroughHidFacility)->Unit(benchmark::kMicrosecond);

void BM_RawSeqpacketReference(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  UniqueFd sender(pair[0]);
  UniqueFd receiver(pair[1]);
  std::thread drain([&] {
    char buffer[128];
    while (::recv(receiver.Get(), buffer, sizeof buffer, 0) > 0) {
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < kUploadReports; ++i) {
      auto message = Report(i);
      message.insert(message.begin(), 'O');
      ::send(sender.Get(), message.data(), message.size(), MSG_NOSIGNAL);
    }
  }
  ::shutdown(sender.Get(), SHUT_RDWR);
  drain.join();
  state.SetItemsProcessed(state.iterations() * kUploadReports);
}
BENCHMARK(BM_RawSeqpacketReference)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv
