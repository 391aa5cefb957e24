#include "hub/audio/MonitorEnergy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace orv {
namespace {

// Bands are filtered side by side, four or eight to a vector register. Each
// lane does exactly the scalar operations in the scalar order, so the results
// are the same bits as a band-by-band loop whatever the width (no contraction:
// -ffp-contract=off, and no fused multiply-add is ever asked for).
using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));

// Eight lanes need AVX, checked once at run time; tests turn it off to run
// the four-lane loop as well. Other processors use four lanes.
#if defined(__x86_64__) || defined(__i386__)
#define ORV_TARGET_AVX [[gnu::target("avx")]]
bool HasAvx() {
  // Needed before the check when it runs from a static initialiser.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}
#else
#define ORV_TARGET_AVX
bool HasAvx() { return false; }
#endif
std::atomic<bool> wideLanes{HasAvx()};

bool SupportedChannelCount(std::int32_t channels) {
  return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

template <class V>
constexpr int kWidth = sizeof(V) / sizeof(float);

// Every lane of `v` set to x. (An out-parameter: a function returning an
// eight-lane vector would have an ABI that depends on AVX.)
template <class V>
[[gnu::always_inline]] inline void Splat(V& v, float x) {
  for (int l = 0; l < kWidth<V>; ++l) v[l] = x;
}

// The filter loop over one chunk for `vectors` vectors of bands, on a
// structure-of-arrays copy of the band table held in locals, so the state
// stays in registers across samples. Lanes past the band count have zero
// coefficients and are never stored back.
template <class V, int vectors>
[[gnu::always_inline]] inline void FilterBands(BandRecord* bands, int count, const float* mono,
                                               std::int32_t frames, float& total) {
  constexpr int width = kWidth<V>;
  V a0[vectors]{}, a1[vectors]{}, gain[vectors]{};
  V x1[vectors]{}, x2[vectors]{}, y1[vectors]{}, y2[vectors]{}, energy[vectors]{};
  for (int k = 0; k < count; ++k) {
    const int v = k / width;
    const int l = k % width;
    a0[v][l] = bands[k].a0;
    a1[v][l] = bands[k].a1;
    gain[v][l] = bands[k].gain;
    x1[v][l] = bands[k].x1;
    x2[v][l] = bands[k].x2;
    y1[v][l] = bands[k].y1;
    y2[v][l] = bands[k].y2;
    energy[v][l] = bands[k].energy;
  }
  V fifteen, sixteenth;
  Splat(fifteen, 15.0f);
  Splat(sixteenth, 0.0625f);
  float t = total;
  for (std::int32_t i = 0; i < frames; ++i) {
    const float x = mono[i];
    V xv;
    Splat(xv, x);
#pragma GCC unroll 4
    for (int v = 0; v < vectors; ++v) {
      const V y = a0[v] * (xv - y2[v]) + a1[v] * (x1[v] - y1[v]) + x2[v];
      x2[v] = x1[v];
      x1[v] = xv;
      y2[v] = y1[v];
      y1[v] = y;
      const V b = gain[v] * (xv - y);
      const V b2 = b * b * sixteenth;
      energy[v] = (fifteen * energy[v] + b2) * sixteenth;
    }
    const float x2s = x * x * 0.0625f;
    t = (15.0f * t + x2s) * 0.0625f;
  }
  total = t;
  for (int k = 0; k < count; ++k) {
    const int v = k / width;
    const int l = k % width;
    bands[k].x1 = x1[v][l];
    bands[k].x2 = x2[v][l];
    bands[k].y1 = y1[v][l];
    bands[k].y2 = y2[v][l];
    bands[k].energy = energy[v][l];
  }
}

// The full-band power alone, when no band is counted.
void FilterTotalOnly(const float* mono, std::int32_t frames, float& total) {
  float t = total;
  for (std::int32_t i = 0; i < frames; ++i) {
    const float x = mono[i];
    const float x2s = x * x * 0.0625f;
    t = (15.0f * t + x2s) * 0.0625f;
  }
  total = t;
}

// 1 to 10 bands, four lanes a vector.
void Filter4(BandRecord* bands, int count, const float* mono, std::int32_t frames, float& total) {
  if (count <= 4) {
    FilterBands<Lanes4, 1>(bands, count, mono, frames, total);
  } else if (count <= 8) {
    FilterBands<Lanes4, 2>(bands, count, mono, frames, total);
  } else {
    FilterBands<Lanes4, 3>(bands, count, mono, frames, total);
  }
}

// 1 to 10 bands, eight lanes a vector.
ORV_TARGET_AVX void Filter8(BandRecord* bands, int count, const float* mono, std::int32_t frames,
                            float& total) {
  if (count <= 8) {
    FilterBands<Lanes8, 1>(bands, count, mono, frames, total);
  } else {
    FilterBands<Lanes8, 2>(bands, count, mono, frames, total);
  }
}

}  // namespace

std::unique_ptr<MonitorEnergyAPI> CreateMonitorEnergy() {
  return std::unique_ptr<MonitorEnergyAPI>(new (std::nothrow) MonitorEnergy());
}

std::int32_t MonitorEnergy::UsableBands() const {
  if (!bands_) return 0;
  return std::clamp(bandCount_, 0, allocatedBands_);
}

NTSTATUS MonitorEnergy::Configure(std::int32_t sampleRate, std::int32_t channels,
                                  std::int32_t bandCount) {
  sampleRate_ = sampleRate;
  channels_ = channels;
  bandCount_ = bandCount;
  if (static_cast<std::uint32_t>(bandCount) > kMaxBands) return STATUS_UNSUCCESSFUL;
  if (!SupportedChannelCount(channels)) return STATUS_UNSUCCESSFUL;

  bands_.reset();
  allocatedBands_ = 0;
  bands_.reset(new (std::nothrow) BandRecord[bandCount]());
  if (!bands_) return STATUS_INSUFFICIENT_RESOURCES;
  allocatedBands_ = bandCount;
  for (std::int32_t band = 0; band < kMaxBands; ++band) {
    SetBand(band, kBuiltInBands[band].centreHz, kBuiltInBands[band].widthHz);
  }

  mono_.reset();
  mono_.reset(new (std::nothrow) float[kMonoChunkFrames]());
  if (!mono_) return STATUS_INSUFFICIENT_RESOURCES;
  return STATUS_SUCCESS;
}

NTSTATUS MonitorEnergy::SetBand(std::int32_t band, std::int32_t centreHz, std::int32_t widthHz) {
  if (band < 0 || band >= UsableBands()) return STATUS_UNSUCCESSFUL;
  if (band != 0) {
    if (centreHz < 100 || centreHz > 20000) return STATUS_UNSUCCESSFUL;
    if (widthHz < 100 || widthHz > 10000) return STATUS_UNSUCCESSFUL;
  }
  // Keep the band below the Nyquist frequency: floor(rate / 2) - 100 for a
  // positive rate.
  const std::int32_t limit =
      -100 - static_cast<std::int32_t>(std::trunc(-0.5 * static_cast<double>(sampleRate_)));
  if (centreHz > limit) return STATUS_UNSUCCESSFUL;
  if (widthHz > (limit >> 1)) return STATUS_UNSUCCESSFUL;

  const double w = 6.2831853071796 / static_cast<double>(sampleRate_);
  const double t = std::tan(w * widthHz * 0.5);
  const double c = (t - 1.0) / (t + 1.0);
  BandRecord& record = bands_[band];
  record.gain = 0.5f;
  record.a1 = static_cast<float>(-std::cos(w * centreHz) * (1.0 - c));
  record.a0 = static_cast<float>(-c);
  return STATUS_SUCCESS;
}

void MonitorEnergy::MixToMono(const float* samples, std::int32_t frames) {
  if (!mono_ || samples == nullptr) return;
  const std::int32_t n = std::clamp(frames, 0, kMonoChunkFrames);
  float* out = mono_.get();
  const float* s = samples;
  switch (channels_) {
    case 1:
      for (std::int32_t i = 0; i < n; ++i) out[i] = s[i];
      break;
    case 2:
      for (std::int32_t i = 0; i < n; ++i, s += 2) out[i] = (s[0] + s[1]) * 0.5f;
      break;
    case 4:
      for (std::int32_t i = 0; i < n; ++i, s += 4) out[i] = (s[0] + s[1] + s[2] + s[3]) * 0.25f;
      break;
    case 6:
      for (std::int32_t i = 0; i < n; ++i, s += 6) {
        out[i] = (s[0] + s[1] + s[2] + s[3] + s[4] + s[5]) / 6.0f;
      }
      break;
    case 8:
      for (std::int32_t i = 0; i < n; ++i, s += 8) {
        out[i] = (s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7]) * 0.125f;
      }
      break;
    default:
      break;
  }
}

void MonitorEnergy::FilterChunk(std::int32_t frames) {
  const std::int32_t count = UsableBands();
  if (count == 0) {
    FilterTotalOnly(mono_.get(), frames, totalPower_);
  } else if (wideLanes.load(std::memory_order_relaxed)) {
    Filter8(bands_.get(), count, mono_.get(), frames, totalPower_);
  } else {
    Filter4(bands_.get(), count, mono_.get(), frames, totalPower_);
  }
}

bool UseWideFilterLanes(bool wide) {
  const bool available = HasAvx();
  wideLanes.store(wide && available, std::memory_order_relaxed);
  return wide && available;
}

void MonitorEnergy::Process(const float* samples, std::int32_t frames) {
  if (!bands_ || !mono_ || samples == nullptr) return;
  const bool advance = SupportedChannelCount(channels_);
  const float* p = samples;
  std::int32_t remaining = frames;
  while (remaining > 0) {
    const std::int32_t n = std::min(remaining, kMonoChunkFrames);
    MixToMono(p, n);
    FilterChunk(n);
    // A refused Configure can leave an unsupported channel count: nothing is
    // read then, so the pointer need not move.
    if (advance) p += static_cast<std::ptrdiff_t>(n) * channels_;
    remaining -= n;
  }
}

float MonitorEnergy::GetBandDb(std::int32_t band) {
  if (band < 0 || band >= UsableBands()) return 0.0f;
  const float power = 16.0f * bands_[band].energy;
  if (!(power > 1e-10f)) return -100.0f;
  return static_cast<float>(10.0 * std::log10(static_cast<double>(power)));
}

float MonitorEnergy::GetTotalPower() { return 16.0f * totalPower_; }

float MonitorEnergy::GetBandRelativeDb(std::int32_t band) {
  if (band < 0 || band >= UsableBands()) return 0.0f;
  const float ratio = bands_[band].energy / totalPower_;
  return static_cast<float>(10.0 * std::log10(static_cast<double>(ratio)));
}

void MonitorEnergy::Reset() {
  if (!bands_) return;
  std::memset(static_cast<void*>(bands_.get()), 0,
              sizeof(BandRecord) * static_cast<std::size_t>(allocatedBands_));
  totalPower_ = 0;
}

std::uint8_t BarHeight(float bandDb) {
  const double h = std::trunc((static_cast<double>(bandDb) + 100.0) * 0.5);
  // Only values a signed 32-bit integer can hold convert; anything else (a
  // level from damaged input) shows as an empty bar.
  if (!(h >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        h <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return 0;
  }
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(h) & 0xFF);
}

std::array<std::uint8_t, kMaxBands> BarHeights(MonitorEnergyAPI& analyser) {
  std::array<std::uint8_t, kMaxBands> heights{};
  for (int band = 0; band < kMaxBands; ++band) heights[band] = BarHeight(analyser.GetBandDb(band));
  return heights;
}

}  // namespace orv
