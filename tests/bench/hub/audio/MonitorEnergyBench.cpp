// Process on 48 kHz stereo: the analyser against the plain reference in the
// same run. Counters: frames per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "hub/audio/MonitorEnergy.h"
#include "tests/unit/hub/audio/ReferenceMonitorEnergy.h"

namespace orv {
namespace {

// Times two analysers on the same synthetic packet so that their rates compare directly. Each
// benchmark builds packet and analyser before the timed loop, feeds that packet once per
// iteration, and reports the totals after the loop.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kPacketFrames = 960;  // 20 ms, one poll period of audio

std::vector<float> Input() {
  // The fixed seed gives both benchmarks identical samples.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::vector<float> out(static_cast<size_t>(kPacketFrames) * kChannels);
  for (int i = 0; i < kPacketFrames; ++i) {
    // 1 kHz at 48 kHz is 48 frames a period, so 960 frames hold 20 whole periods and the tone has
    // no jump where the packet repeats.
    const float s = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / kRate));
    out[2 * i] = s + noise(rng);
    out[2 * i + 1] = s + noise(rng);
  }
  return out;
}

void Report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kPacketFrames;
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // One iteration is 960 / 48000 = 0.02 s of audio, so 20 microseconds per iteration shows as
  // 1000.
  state.counters["x realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void BM_ProcessMonitorEnergy(benchmark::State& state) {
  const auto input = Input();
  MonitorEnergy analyser;
  analyser.Configure(kRate, kChannels, 10);
  for (auto _ : state) {
    analyser.Process(input.data(), kPacketFrames);
    benchmark::DoNotOptimize(analyser.Bands());
  }
  Report(state);
}
BENCHMARK(BM_ProcessMonitorEnergy);

void BM_ProcessReference(benchmark::State& state) {
  const auto input = Input();
  reference::Analyser analyser(kRate, kChannels);
  for (auto _ : state) {
    analyser.Process(input.data(), kPacketFrames);
    benchmark::DoNotOptimize(analyser.Bands().data());
  }
  Report(state);
}
BENCHMARK(BM_ProcessReference);

}  // namespace
}  // namespace orv
