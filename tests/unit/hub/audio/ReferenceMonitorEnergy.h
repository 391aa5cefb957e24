/*
 * Measures the smoothed energy of ten frequency bands and of the whole signal. Process mixes each
 * interleaved frame to one value and hands it to Step, which runs every band's filter and updates
 * the running energies that BandDb and Total read. Filter history and energies carry over between
 * calls, so cutting a stream into blocks of another size does not change the result.
 */
#pragma once
// A plain, obviously-correct analyser written straight from the definition:
// sample by sample, band by band, one float operation at a time. The fast
// analyser must match it bit for bit. Compile with -ffp-contract=off.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orv::reference {

// x1, x2 and y1, y2 are the last two inputs and outputs, newest first; e is the running energy,
// held at one sixteenth of the mean square.
struct Band {
  float a0 = 0, a1 = 0, gain = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, e = 0;
};

class Analyser {
 public:
  static constexpr int kChunk = 288;
  static constexpr int kCentre[10] = {50, 200, 400, 600, 1000, 3000, 6000, 12000, 14000, 16000};
  static constexpr int kWidth[10] = {100, 100, 200, 200, 800, 1000, 3000, 3000, 3000, 3000};

  // Ten bands at `rate` for `channels` channels (1, 2, 4, 6 or 8).
  Analyser(int rate, int channels) : rate_(rate), channels_(channels), bands_(10) {
    for (int k = 0; k < 10; ++k) SetBand(k, kCentre[k], kWidth[k]);
  }

  bool SetBand(int k, int centre, int width) {
    // Band 0 skips the fixed range check, since its default centre of 50 lies below the minimum of
    // 100.
    if (k != 0 && (centre < 100 || centre > 20000 || width < 100 || width > 10000)) return false;
    const int limit = rate_ / 2 - 100;
    // A refused band keeps its old coefficients. At a rate of 32000 the limit is 15900, so the
    // constructor's 16000 band is refused, its gain stays 0 and BandDb gives -100.
    if (centre > limit || width > limit / 2) return false;
    const double w = 6.2831853071796 / rate_;
    const double t = std::tan(w * width * 0.5);
    const double c = (t - 1) / (t + 1);
    bands_[k].a0 = static_cast<float>(-c);
    // With these coefficients the filter in Step is an all-pass that inverts the centre frequency
    // and leaves zero frequency alone. Half of input minus output therefore passes the centre at
    // full level and cancels a constant.
    bands_[k].a1 = static_cast<float>(-std::cos(w * centre) * (1 - c));
    bands_[k].gain = 0.5f;
    return true;
  }

  float Mix(const float* frame) const {
    float sum = 0;
    // The sum starts from frame[0] itself, not from 0 + frame[0], which would turn a negative zero
    // into a positive one. Channel order matters too, because float addition rounds at each step.
    for (int c = 0; c < channels_; ++c) sum = c == 0 ? frame[0] : sum + frame[c];
    switch (channels_) {
      case 1:
        return sum;
      case 2:
        return sum * 0.5f;
      case 4:
        return sum * 0.25f;
      case 6:
        return sum / 6.0f;
      default:
        return sum * 0.125f;
    }
  }

  void Step(float x) {
    for (Band& b : bands_) {
      // One operation per statement fixes where each result is rounded; merging or reordering them
      // can change the last bits.
      float t1 = x - b.y2;
      float t2 = b.x1 - b.y1;
      float p1 = b.a0 * t1;
      float p2 = b.a1 * t2;
      float s = p1 + p2;
      float y = s + b.x2;
      b.x2 = b.x1;
      b.x1 = x;
      b.y2 = b.y1;
      b.y1 = y;
      float d = x - y;
      float out = b.gain * d;
      float sq = out * out;
      float q = sq * 0.0625f;
      // The new energy is (15 * e + sq / 16) / 16. For a steady square of 1 it settles at 0.0625.
      float m = 15.0f * b.e;
      float sum = m + q;
      b.e = sum * 0.0625f;
    }
    float sq = x * x;
    float q = sq * 0.0625f;
    float m = 15.0f * total_;
    float sum = m + q;
    total_ = sum * 0.0625f;
  }

  void Process(const float* samples, int frames) {
    for (int i = 0; i < frames; ++i) Step(Mix(samples + static_cast<long>(i) * channels_));
  }

  float BandDb(int k) const {
    // Multiplying by 16 undoes the scale of e: 0.0625 becomes 1, which is 0 dB.
    const float p = 16.0f * bands_[k].e;
    // 1e-10 is exactly -100 dB, so the floor joins the curve without a jump and keeps zero away
    // from the logarithm.
    if (p <= 1e-10f) return -100.0f;
    return static_cast<float>(10.0 * std::log10(static_cast<double>(p)));
  }

  const std::vector<Band>& Bands() const { return bands_; }
  float Total() const { return total_; }

 private:
  int rate_;
  int channels_;
  std::vector<Band> bands_;
  float total_ = 0;
};

}  // namespace orv::reference
