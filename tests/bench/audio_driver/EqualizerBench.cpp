// The audio driver's equaliser on a private PulseAudio, each figure beside a
// plain reference from the same run:
// - PresetLatency: from the preset call to its return, p50 and p95, with the
//   running equaliser's gains changed in place (the call returns once the
//   server has taken them); PresetReloadLatency: the same by a new equaliser
//   that takes over the stream (the call returns once the stream plays
//   through it). Reference: one plain request to the server that moves the
//   stream.
// - ServerCpu: the sound server's CPU time while 48 kHz stereo plays, in
//   percent of one core, plain and through the driver's equaliser (arg 1,
//   caps Eq10 per channel; arg 2 for the record: the stereo Eq10X2), in
//   alternating windows of the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "audiodriver/EqualizerDriver.h"
#include "tests/bench/support/Percentiles.h"
#include "tests/integration/support/PulseServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::testing::PulseServer;

PulseServer* Server() {
  static PulseServer* server = [] {
    auto* s = new PulseServer();
    if (!s->Start()) return static_cast<PulseServer*>(nullptr);
    s->Pactl({"load-module", "module-null-sink", "sink_name=other"});
    orv::testing::WriteTone(s->Dir() + "/music.raw", 440, 600, 48000, 2, 0.3f);
    s->Play(s->Dir() + "/music.raw", "orv_null");
    return s;
  }();
  return server;
}

orv::EqualizerDriver::Options Options() {
  orv::EqualizerDriver::Options options;
  options.presetFile = ORV_PRESET_FILE;
  options.stateFile = Server()->Dir() + "/bench.state";
  return options;
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_PlainStreamMove(benchmark::State& state) {
  if (!Server()) return state.SkipWithError("pulseaudio did not start");
  auto pulse = orv::PulseControl::Connect("bench", {});
  if (!pulse) return state.SkipWithError("no connection");
  std::vector<double> ms;
  bool there = false;
  for (auto _ : state) {
    const auto start = Clock::now();
    pulse->MoveStream(0, there ? "orv_null" : "other");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    there = !there;
  }
  pulse->MoveStream(0, "orv_null");
  orv::bench::ReportPercentiles(state, ms);
}
BENCHMARK(BM_PlainStreamMove)->Iterations(40)->Unit(benchmark::kMillisecond);

void PresetLatency(benchmark::State& state, bool inPlace) {
  if (!Server()) return state.SkipWithError("pulseaudio did not start");
  auto options = Options();
  options.changeInPlace = inPlace;
  orv::EqualizerDriver driver(options, {});
  if (driver.SetEffect(0, 1) != 0) return state.SkipWithError("no equaliser (caps?)");
  std::vector<double> ms;
  int presets[] = {12, 0, 8, 11};
  int next = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (driver.SelectPreset(0, presets[next++ % 4]) != 0) state.SkipWithError("preset failed");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  driver.SetEffect(0, 0);
  orv::bench::ReportPercentiles(state, ms);
}

void BM_PresetLatency(benchmark::State& state) { PresetLatency(state, true); }
BENCHMARK(BM_PresetLatency)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PresetReloadLatency(benchmark::State& state) { PresetLatency(state, false); }
BENCHMARK(BM_PresetReloadLatency)->Iterations(40)->Unit(benchmark::kMillisecond);

struct Equalizer {
  const char* plugin;
  const char* label;
  const char* file;
};
constexpr Equalizer kEqualizers[] = {{"caps", "Eq10", "/usr/lib/ladspa/caps.so"},
                                     {"caps", "Eq10X2", "/usr/lib/ladspa/caps.so"}};

// The server's CPU share while the stream plays plain and while it plays
// through an equaliser (arg 1: the driver's caps Eq10 per channel; arg 2,
// for the record: the stereo Eq10X2). The two are measured in alternating
// windows, so a change in the machine's load during the run weighs on both
// alike; each window starts once the switch has settled.
void BM_ServerCpu(benchmark::State& state) {
  if (!Server()) return state.SkipWithError("pulseaudio did not start");
  const Equalizer& eq = kEqualizers[state.range(0) - 1];
  if (!std::filesystem::exists(eq.file)) {
    return state.SkipWithError((std::string(eq.file) + " is not installed").c_str());
  }
  auto options = Options();
  options.ladspaPlugin = eq.plugin;
  options.ladspaLabel = eq.label;
  orv::EqualizerDriver driver(options, {});
  constexpr int kRounds = 4;
  constexpr auto kSettle = std::chrono::milliseconds(500);
  constexpr auto kWindow = std::chrono::seconds(4);
  double seconds[2] = {0, 0};  // wall time: plain, equalised
  double cpu[2] = {0, 0};      // server CPU time in the same windows
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int equalised = 0; equalised < 2; ++equalised) {
        if (driver.SetEffect(0, equalised) != 0) return state.SkipWithError("no equaliser");
        if (equalised) driver.SelectPreset(0, 8);
        std::this_thread::sleep_for(kSettle);
        const double before = CpuSeconds(Server()->Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(kWindow);
        seconds[equalised] += std::chrono::duration<double>(Clock::now() - start).count();
        cpu[equalised] += CpuSeconds(Server()->Pid()) - before;
      }
    }
    state.SetIterationTime(seconds[0] + seconds[1]);
  }
  driver.SetEffect(0, 0);
  state.counters["plain_cpu_percent_of_core"] = 100.0 * cpu[0] / seconds[0];
  state.counters["cpu_percent_of_core"] = 100.0 * cpu[1] / seconds[1];
}
BENCHMARK(BM_ServerCpu)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
