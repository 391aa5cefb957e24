#pragma once
// The 10-band energy analyser behind the panel's EQ bars. It takes interleaved
// 32-bit float frames and answers each band's smoothed power in dB. It knows
// nothing of the sound server, so it is built and tested on its own.
//
// Results are bit-exact: single-precision state and arithmetic in a fixed
// operation order, compiled without multiply-add contraction.
#include <array>
#include <cstdint>
#include <memory>

namespace orv {

using NTSTATUS = std::int32_t;
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009Au);

// The analyser interface. The virtual operations are declared in their fixed
// slot order; do not reorder.
class MonitorEnergyAPI {
 public:
  virtual ~MonitorEnergyAPI() = default;
  virtual NTSTATUS Configure(std::int32_t sampleRate, std::int32_t channels,
                             std::int32_t bandCount) = 0;
  virtual void Process(const float* samples, std::int32_t frames) = 0;
  virtual void Reset() = 0;
  virtual float GetBandDb(std::int32_t band) = 0;
  virtual void MixToMono(const float* samples, std::int32_t frames) = 0;
  virtual NTSTATUS SetBand(std::int32_t band, std::int32_t centreHz, std::int32_t widthHz) = 0;
  virtual float GetTotalPower() = 0;
  virtual float GetBandRelativeDb(std::int32_t band) = 0;
};

// One band: the all-pass coefficients, the output gain, the filter state and
// the smoothed band power E, eight floats in this order.
struct BandRecord {
  float a0 = 0;
  float a1 = 0;
  float gain = 0;
  float x1 = 0;
  float x2 = 0;
  float y1 = 0;
  float y2 = 0;
  float energy = 0;
};
static_assert(sizeof(BandRecord) == 8 * sizeof(float));

inline constexpr int kMaxBands = 10;
// Frames mixed and filtered per step; the mono buffer holds this many.
inline constexpr int kMonoChunkFrames = 288;

struct BandDefinition {
  std::int32_t centreHz;
  std::int32_t widthHz;
};
// The built-in bands, by band number.
inline constexpr std::array<BandDefinition, kMaxBands> kBuiltInBands{{{50, 100},
                                                                      {200, 100},
                                                                      {400, 200},
                                                                      {600, 200},
                                                                      {1000, 800},
                                                                      {3000, 1000},
                                                                      {6000, 3000},
                                                                      {12000, 3000},
                                                                      {14000, 3000},
                                                                      {16000, 3000}}};

class MonitorEnergy final : public MonitorEnergyAPI {
 public:
  MonitorEnergy() = default;
  ~MonitorEnergy() override = default;
  MonitorEnergy(const MonitorEnergy&) = delete;
  MonitorEnergy& operator=(const MonitorEnergy&) = delete;

  NTSTATUS Configure(std::int32_t sampleRate, std::int32_t channels,
                     std::int32_t bandCount) override;
  void Process(const float* samples, std::int32_t frames) override;
  void Reset() override;
  float GetBandDb(std::int32_t band) override;
  void MixToMono(const float* samples, std::int32_t frames) override;
  NTSTATUS SetBand(std::int32_t band, std::int32_t centreHz, std::int32_t widthHz) override;
  float GetTotalPower() override;
  float GetBandRelativeDb(std::int32_t band) override;

  // Read access for tests and benchmarks.
  const BandRecord* Bands() const { return bands_.get(); }
  const float* MonoBuffer() const { return mono_.get(); }
  std::int32_t BandCount() const { return bandCount_; }

 private:
  // Bands that both exist in the table and are counted: a refused Configure
  // stores a band count without resizing the table, and nothing may index
  // past what was allocated.
  std::int32_t UsableBands() const;
  void FilterChunk(std::int32_t frames);

  std::unique_ptr<BandRecord[]> bands_;
  std::int32_t bandCount_ = 0;
  std::int32_t sampleRate_ = 0;
  std::int32_t channels_ = 0;
  float totalPower_ = 0;
  std::unique_ptr<float[]> mono_;
  std::int32_t allocatedBands_ = 0;
};

// A new analyser, or null when memory is short.
std::unique_ptr<MonitorEnergyAPI> CreateMonitorEnergy();

// Filters eight bands a vector where the processor has AVX (the default),
// or four (`wide` false); the results are the same bits either way. Returns
// whether eight-lane filtering is now in use.
bool UseWideFilterLanes(bool wide);

// The bar height of one band level: trunc((dB + 100) * 0.5) as a signed
// 32-bit integer, of which the low 8 bits are sent. -100 dB gives 0, 0 dB 50.
std::uint8_t BarHeight(float bandDb);
// The ten bar heights of an analyser, band 0 first.
std::array<std::uint8_t, kMaxBands> BarHeights(MonitorEnergyAPI& analyser);

}  // namespace orv
