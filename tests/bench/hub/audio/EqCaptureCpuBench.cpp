// CPU share of the EQ capture while it shows bars for a playing tone: a
// private PulseAudio server with a null sink plays a 1 kHz tone, the capture
// thread reads its loopback at the default 20 ms poll period, and getrusage
// measures the whole process (capture thread and sound-server client thread)
// over a fixed interval of wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "hub/audio/EqCapture.h"
#include "platform/audio/linux/PulseAudioSystem.h"
#include "tests/integration/support/PulseServer.h"

namespace orv {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() override {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
  }
  LocalTime LocalNow() override { return {}; }
  void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_EqCaptureCpuShare(benchmark::State& state) {
  testing::PulseServer server;
  if (!server.Start()) {
    state.SkipWithError("pulseaudio did not start");
    return;
  }
  server.Play(testing::WriteTone(server.Dir() + "/tone.raw", 1000, 30, 48000, 2, 0.5f));
  PulseAudioSystem audio("OrvCpuBench");
  auto enumerator = audio.CreateEnumerator();
  std::atomic<int32_t> running{1}, restart{0}, poll{20}, screen{3}, animation{0}, panel{1};
  std::atomic<int> reports{0};
  RealClock clock;
  EqCapture capture({running, restart, poll, screen, animation, panel}, clock,
                    [&](const BarLevels&) { ++reports; });
  capture.StartThread(enumerator);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past the start-up
  const double seconds = static_cast<double>(state.range(0));
  for (auto _ : state) {
    const int reportsBefore = reports.load();
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["cpu_share_%"] = 100.0 * (CpuSeconds() - cpuBefore) / wall;
    state.counters["reports/s"] = (reports.load() - reportsBefore) / wall;
  }
  running = 0;
  capture.Shutdown();
}
BENCHMARK(BM_EqCaptureCpuShare)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orv
