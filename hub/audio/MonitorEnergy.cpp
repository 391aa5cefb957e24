#include "hub/audio/MonitorEnergy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace orv {
namespace {

// Bands are filtered side by side, four to a vector register. Each lane does
// exactly the scalar operations in the scalar order, so the results are the
// same bits as a band-by-band loop (no contraction: -ffp-contract=off).
using Lanes = float __attribute__((vector_size(16)));
constexpr int kLanes = 4;
constexpr int kVectors = (kMaxBands + kLanes - 1) / kLanes;

bool SupportedChannelCount(std::int32_t channels) {
  return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

// Structure-of-arrays copy of the band table for the filter loop. Lanes past
// the band count have zero coefficients and are never stored back.
struct BandLanes {
  Lanes a0[kVectors]{}, a1[kVectors]{}, gain[kVectors]{};
  Lanes x1[kVectors]{}, x2[kVectors]{}, y1[kVectors]{}, y2[kVectors]{}, energy[kVectors]{};

  void Load(const BandRecord* bands, int count) {
    for (int k = 0; k < count; ++k) {
      const int v = k / kLanes;
      const int l = k % kLanes;
      a0[v][l] = bands[k].a0;
      a1[v][l] = bands[k].a1;
      gain[v][l] = bands[k].gain;
      x1[v][l] = bands[k].x1;
      x2[v][l] = bands[k].x2;
      y1[v][l] = bands[k].y1;
      y2[v][l] = bands[k].y2;
      energy[v][l] = bands[k].energy;
    }
  }

  void Store(BandRecord* bands, int count) const {
    for (int k = 0; k < count; ++k) {
      const int v = k / kLanes;
      const int l = k % kLanes;
      bands[k].x1 = x1[v][l];
      bands[k].x2 = x2[v][l];
      bands[k].y1 = y1[v][l];
      bands[k].y2 = y2[v][l];
      bands[k].energy = energy[v][l];
    }
  }
};

// One step of `vectors` vectors of bands for the mono sample x.
template <int vectors>
inline void FilterSample(BandLanes& s, float x) {
  const Lanes xv = {x, x, x, x};
  const Lanes fifteen = {15.0f, 15.0f, 15.0f, 15.0f};
  const Lanes sixteenth = {0.0625f, 0.0625f, 0.0625f, 0.0625f};
  for (int v = 0; v < vectors; ++v) {
    const Lanes y = s.a0[v] * (xv - s.y2[v]) + s.a1[v] * (s.x1[v] - s.y1[v]) + s.x2[v];
    s.x2[v] = s.x1[v];
    s.x1[v] = xv;
    s.y2[v] = s.y1[v];
    s.y1[v] = y;
    const Lanes b = s.gain[v] * (xv - y);
    const Lanes b2 = b * b * sixteenth;
    s.energy[v] = (fifteen * s.energy[v] + b2) * sixteenth;
  }
}

template <int vectors>
void FilterLoop(BandLanes& s, const float* mono, std::int32_t frames, float& total) {
  float t = total;
  for (std::int32_t i = 0; i < frames; ++i) {
    const float x = mono[i];
    FilterSample<vectors>(s, x);
    const float x2 = x * x * 0.0625f;
    t = (15.0f * t + x2) * 0.0625f;
  }
  total = t;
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
  BandLanes lanes;
  lanes.Load(bands_.get(), count);
  const int vectors = (count + kLanes - 1) / kLanes;
  switch (vectors) {
    case 0:
      FilterLoop<0>(lanes, mono_.get(), frames, totalPower_);
      break;
    case 1:
      FilterLoop<1>(lanes, mono_.get(), frames, totalPower_);
      break;
    case 2:
      FilterLoop<2>(lanes, mono_.get(), frames, totalPower_);
      break;
    default:
      FilterLoop<kVectors>(lanes, mono_.get(), frames, totalPower_);
      break;
  }
  lanes.Store(bands_.get(), count);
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
