#pragma once
// Latency benchmarks report the median and the 95th percentile of their
// timed samples as counters, beside Google Benchmark's mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace orv::bench {

inline void ReportPercentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

}  // namespace orv::bench
