/*
 * Checks a band level analyser along its whole path: coefficients set by Configure, interleaved
 * samples mixed to mono and filtered by Process, then levels in dB and bar heights. Deterministic
 * tones, noise and synthetic music serve as input. Hand-worked values pin down limits and edge
 * cases, while the last tests compare filter state and results bit for bit with a reference
 * analyser. Configure has to come before Process, and again after Reset, which leaves the bands
 * silent. The choice of filter lane width is shared by the whole process, so the helper that
 * changes it sets it back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "hub/audio/MonitorEnergy.h"
#include "tests/unit/hub/audio/ReferenceMonitorEnergy.h"

namespace orv {
namespace {

// Comparing bits is stricter than comparing floats: it tells 0.0 from -0.0 and lets identical NaNs
// match.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Sets up ten bands. A band the rate can't carry does not make Configure fail, so this also
// succeeds at low rates such as 8000.
std::unique_ptr<MonitorEnergy> Configured(int rate, int channels) {
  auto analyser = std::make_unique<MonitorEnergy>();
  EXPECT_EQ(analyser->Configure(rate, channels, 10), STATUS_SUCCESS);
  return analyser;
}

// Interleaved frames of a sine at `hz`, the same on every channel.
std::vector<float> Tone(double hz, int rate, int channels, int frames, float amplitude = 1.0f) {
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const float s = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = s;
  }
  return out;
}

// Uniform noise in [-1, 1], different on each channel.
std::vector<float> Noise(int channels, int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  for (float& s : out) s = dist(rng);
  return out;
}

// A few bars of "music": chords of decaying notes across the bands, a kick
// drum and some hiss, with the channels panned apart.
std::vector<float> Music(int rate, int channels, int frames) {
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> hiss(-0.02f, 0.02f);
  const double notes[] = {110.0, 220.0, 277.18, 329.63, 440.0, 880.0, 1760.0, 3520.0, 7040.0};
  // A beat is a quarter of a second, 12000 frames at 48000 Hz. Note and drum envelopes restart on
  // each beat, giving the filters sharp attacks as well as decays.
  const int beat = rate / 4;
  for (int i = 0; i < frames; ++i) {
    const int inBeat = i % beat;
    const double t = static_cast<double>(inBeat) / rate;
    const double env = std::exp(-6.0 * t);
    // The drum's phase (60 - 30t)t is a falling pitch of 60 - 60t Hz, from 60 Hz down to 45 Hz at
    // the end of the beat.
    double s = 0.6 * std::sin(2 * M_PI * (60.0 - 30.0 * t) * t) * std::exp(-20.0 * t);
    const int chord = (i / beat) % 3;
    // Each chord takes every third note: chord 0 plays 110, 329.63 and 1760 Hz, chord 1 plays 220,
    // 440 and 3520 Hz. Three beats thus cover all nine notes.
    for (int n = chord; n < 9; n += 3) s += 0.15 * env * std::sin(2 * M_PI * notes[n] * i / rate);
    for (int c = 0; c < channels; ++c) {
      // Channel 0 gets factor 1.0, channel 1 about 0.63 and channel 2 about 0.07, so a mix that
      // drops or swaps in a wrong channel changes the result.
      const double pan = 0.5 + 0.5 * std::cos(c * 1.3);
      out[static_cast<size_t>(i) * channels + c] = static_cast<float>(s * pan) + hiss(rng);
    }
  }
  return out;
}

// Runs `body` with eight-lane filtering (where the processor has AVX) and
// with four-lane filtering; both must give the reference's bits.
template <class Body>
void ForEachLaneWidth(Body body) {
  for (bool wide : {true, false}) {
    // The call both selects the width and returns the one in effect, so the trace stays right on a
    // processor without AVX, where both passes use four lanes.
    SCOPED_TRACE(UseWideFilterLanes(wide) ? "8 lanes" : "4 lanes");
    body();
  }
  // The setting outlives this function. A failed ASSERT inside `body` leaves just the body, so the
  // loop goes on and this line still runs.
  UseWideFilterLanes(true);
}

// The sample history x1 to y2 is compared along with the energy, since a small difference there
// may not have reached the energy yet. Both sides must have ten bands. A failed ASSERT ends this
// function but not the calling test.
void ExpectSameBits(const MonitorEnergy& fast, const reference::Analyser& ref) {
  for (int k = 0; k < 10; ++k) {
    const BandRecord& f = fast.Bands()[k];
    const reference::Band& r = ref.Bands()[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(Bits(f.a0), Bits(r.a0));
    ASSERT_EQ(Bits(f.a1), Bits(r.a1));
    ASSERT_EQ(Bits(f.gain), Bits(r.gain));
    ASSERT_EQ(Bits(f.x1), Bits(r.x1));
    ASSERT_EQ(Bits(f.x2), Bits(r.x2));
    ASSERT_EQ(Bits(f.y1), Bits(r.y1));
    ASSERT_EQ(Bits(f.y2), Bits(r.y2));
    ASSERT_EQ(Bits(f.energy), Bits(r.e));
  }
}

TEST(MonitorEnergy, WorkedCoefficientsAt48000) {
  auto analyser = Configured(48000, 2);
  const BandRecord* bands = analyser->Bands();
  // The values fit a0 = (1 - t) / (1 + t) with t = tan(pi * width / rate), and a1 = -(1 + a0) *
  // cos(2 * pi * centre / rate). A centre of 1000 Hz and a width of 800 Hz give t = 0.052408, a0 =
  // 0.900404 and a1 = -1.884146.
  EXPECT_NEAR(bands[4].a0, 0.9004040f, 1e-6);
  EXPECT_NEAR(bands[4].a1, -1.8841459f, 1e-6);
  EXPECT_NEAR(bands[0].a0, 0.9869950f, 1e-6);
  EXPECT_NEAR(bands[0].a1, -1.9869524f, 1e-6);
  EXPECT_EQ(bands[4].gain, 0.5f);
}

// A band needs its centre at or below half the rate less 100 Hz: 8000 Hz allows up to 3900 Hz,
// which leaves six bands. The others keep zero coefficients and gain, so even noise across the
// spectrum leaves them at the -100 dB floor.
TEST(MonitorEnergy, NyquistGuardLeavesTheActiveBandsPerRate) {
  struct Case {
    int rate;
    int active;
  };
  for (const Case c : {Case{8000, 6}, Case{11025, 6}, Case{16000, 7}, Case{22050, 7},
                       Case{32000, 9}, Case{44100, 10}, Case{48000, 10}, Case{96000, 10}}) {
    SCOPED_TRACE(c.rate);
    auto analyser = Configured(c.rate, 1);
    const auto noise = Noise(1, 4000, 3);
    analyser->Process(noise.data(), 4000);
    for (int k = 0; k < 10; ++k) {
      const bool active = k < c.active;
      EXPECT_EQ(analyser->Bands()[k].gain, active ? 0.5f : 0.0f) << k;
      EXPECT_EQ(analyser->Bands()[k].a0 == 0.0f, !active) << k;
      if (active) {
        EXPECT_GT(analyser->GetBandDb(k), -100.0f) << k;
      } else {
        EXPECT_EQ(analyser->GetBandDb(k), -100.0f) << k;
      }
    }
  }
}

TEST(MonitorEnergy, SetBandRangeChecks) {
  auto analyser = Configured(48000, 2);
  // Band 0 skips the range checks (its centre is 50 Hz); other bands do not.
  EXPECT_EQ(analyser->SetBand(0, 50, 100), STATUS_SUCCESS);
  EXPECT_EQ(analyser->SetBand(1, 50, 100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(analyser->SetBand(1, 100, 100), STATUS_SUCCESS);
  // Apart from band 0, centres run from 100 to 20000 Hz and widths from 100 to 10000 Hz, both ends
  // included; each refusal here is one step outside.
  EXPECT_EQ(analyser->SetBand(1, 20001, 100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(analyser->SetBand(1, 1000, 99), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(analyser->SetBand(1, 1000, 10001), STATUS_UNSUCCESSFUL);
  // Nyquist guard at 48000: centre <= 23900, width <= 11950.
  EXPECT_EQ(analyser->SetBand(1, 20000, 10000), STATUS_SUCCESS);
  // Band 0 is used to reach this guard, because any other band would already be refused for a
  // centre above 20000. The limit is 48000 / 2 - 100 = 23900, and half of that for the width.
  EXPECT_EQ(analyser->SetBand(0, 23901, 100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(analyser->SetBand(0, 23900, 11951), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(analyser->SetBand(-1, 1000, 800), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(analyser->SetBand(10, 1000, 800), STATUS_UNSUCCESSFUL);
  // Odd rates truncate half the rate: 11025 gives 5412.
  auto odd = Configured(11025, 1);
  // 11025 / 2 is cut to 5512, and less 100 gives the last accepted centre, 5412.
  EXPECT_EQ(odd->SetBand(1, 5412, 100), STATUS_SUCCESS);
  EXPECT_EQ(odd->SetBand(1, 5413, 100), STATUS_UNSUCCESSFUL);
}

TEST(MonitorEnergy, ConfigureRefusals) {
  MonitorEnergy analyser;
  for (int bands : {11, -1, 1000})
    EXPECT_EQ(analyser.Configure(48000, 2, bands), STATUS_UNSUCCESSFUL);
  for (int channels : {0, 3, 5, 7, 9, -2}) {
    EXPECT_EQ(analyser.Configure(48000, channels, 10), STATUS_UNSUCCESSFUL) << channels;
  }
  // After nothing but refusals there is no band table. A count of zero is accepted, and then even
  // band 0 is out of range and reads 0.0.
  EXPECT_EQ(analyser.Bands(), nullptr);
  EXPECT_EQ(analyser.Configure(48000, 2, 0), STATUS_SUCCESS);
  EXPECT_EQ(analyser.GetBandDb(0), 0.0f);
}

TEST(MonitorEnergy, RefusedReconfigureNeverReachesPastTheTable) {
  // The refused call stores band count 11 over a table of 4 records; the
  // analyser must keep to the 4 it has.
  auto analyser = std::make_unique<MonitorEnergy>();
  ASSERT_EQ(analyser->Configure(48000, 2, 4), STATUS_SUCCESS);
  EXPECT_EQ(analyser->Configure(48000, 2, 11), STATUS_UNSUCCESSFUL);
  // BandCount repeats the refused request, so it can't be used as the length of Bands(). Index 4
  // is the first past the real table and reads 0.0, while index 3 still has a record and reads the
  // -100 dB floor after Reset.
  EXPECT_EQ(analyser->BandCount(), 11);
  const auto tone = Tone(1000, 48000, 2, 2000);
  analyser->Process(tone.data(), 2000);
  EXPECT_EQ(analyser->GetBandDb(4), 0.0f);
  EXPECT_EQ(analyser->SetBand(5, 3000, 1000), STATUS_UNSUCCESSFUL);
  analyser->Reset();
  EXPECT_EQ(analyser->GetBandDb(3), -100.0f);
}

TEST(MonitorEnergy, OutOfRangeBandsReadZero) {
  auto analyser = Configured(48000, 2);
  // The large index catches an offset computed in 32 bits: multiplied by the size of a record it
  // would overflow.
  for (int band : {-1, 10, 1 << 30}) {
    EXPECT_EQ(analyser->GetBandDb(band), 0.0f);
    EXPECT_EQ(analyser->GetBandRelativeDb(band), 0.0f);
  }
}

// Zero energy has no logarithm, so -100 dB stands for it, and that value maps to a bar of exactly
// 0.
TEST(MonitorEnergy, SilenceGivesMinus100AndEmptyBars) {
  auto analyser = Configured(44100, 2);
  std::vector<float> silence(2 * 5000, 0.0f);
  analyser->Process(silence.data(), 5000);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(analyser->GetBandDb(k), -100.0f);
  EXPECT_EQ(analyser->GetTotalPower(), 0.0f);
  for (std::uint8_t h : BarHeights(*analyser)) EXPECT_EQ(h, 0);
}

TEST(MonitorEnergy, BarHeights) {
  struct Case {
    float db;
    std::uint8_t height;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The height is (db + 100) / 2 cut towards zero, keeping the low byte. So -3 gives 48.5 and then
  // 48, -101 gives -0.5 and then 0, -103 gives -1 and then 0xFF, and 420 gives 260 and then 4. NaN
  // and the infinities give 0.
  for (const Case c : {Case{-100.0f, 0}, Case{0.0f, 50}, Case{-1.0f, 49}, Case{-2.0f, 49},
                       Case{-3.0f, 48}, Case{-101.0f, 0}, Case{-103.0f, 0xFF}, Case{420.0f, 4},
                       Case{std::nanf(""), 0}, Case{inf, 0}, Case{-inf, 0}}) {
    EXPECT_EQ(BarHeight(c.db), c.height) << c.db;
  }
}

TEST(MonitorEnergy, ToneLightsItsOwnBand) {
  auto analyser = Configured(48000, 2);
  const auto tone = Tone(1000, 48000, 2, 9600, 0.5f);
  analyser->Process(tone.data(), 9600);
  const auto heights = BarHeights(*analyser);
  for (int k = 0; k < 10; ++k) {
    if (k != 4) {
      // Neighbouring bands let part of the tone through, so they are required to be lower, not
      // empty.
      EXPECT_LT(heights[k], heights[4]) << k;
    }
  }
  // A 0.5 sine has mean square 0.125: -9 dB, bar 45; at its centre the band
  // passes it whole.
  EXPECT_NEAR(analyser->GetBandDb(4), -9.03, 0.2);
  EXPECT_NEAR(analyser->GetTotalPower(), 0.125f, 0.01);
  // Relative level sets the band against the total power; with a single tone nearly all power is
  // in this band, so the ratio is close to 1, or 0 dB.
  EXPECT_NEAR(analyser->GetBandRelativeDb(4), 0.0, 0.3);
}

// Mono is the mean of a frame's channels: 1, 2, 3, 4 gives 2.5, and opposite samples cancel to 0.
// The six-channel value is summed from left to right in float and then divided, because another
// order could round differently and fail the comparison of bits.
TEST(MonitorEnergy, MixesChannelsToMono) {
  struct Case {
    int channels;
    std::vector<float> frames;
    std::vector<float> mono;
  };
  const std::vector<Case> cases = {
      {1, {0.25f, -3.0f}, {0.25f, -3.0f}},
      {2, {1, 1, -1, -1, 1, -1}, {1, -1, 0}},
      {4, {1, 2, 3, 4}, {2.5f}},
      {6,
       {1, 1, 1, 1, 1, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f},
       {1.0f, (0.1f + 0.2f + 0.3f + 0.4f + 0.5f + 0.6f) / 6.0f}},
      {8, {1, 1, 1, 1, 1, 1, 1, 9}, {2.0f}},
  };
  for (const Case& c : cases) {
    auto analyser = Configured(48000, c.channels);
    analyser->MixToMono(c.frames.data(), static_cast<int>(c.mono.size()));
    for (size_t i = 0; i < c.mono.size(); ++i) {
      EXPECT_EQ(Bits(analyser->MonoBuffer()[i]), Bits(c.mono[i])) << c.channels << " " << i;
    }
  }
}

// 1000 frames split into three chunks of 288 and one of 136, while the second analyser gets 1000
// chunks of one frame. Equal records show that neither filter history nor energy depends on where
// the chunks end. Index 135 of the mono buffer is therefore frame 999.
TEST(MonitorEnergy, ChunksOf288CarryStateAcrossCalls) {
  const auto input = Music(48000, 2, 1000);
  auto whole = Configured(48000, 2);
  whole->Process(input.data(), 1000);
  auto oneByOne = Configured(48000, 2);
  for (int i = 0; i < 1000; ++i) oneByOne->Process(input.data() + 2 * i, 1);
  ASSERT_EQ(std::memcmp(whole->Bands(), oneByOne->Bands(), 10 * sizeof(BandRecord)), 0);
  EXPECT_EQ(Bits(whole->GetTotalPower()), Bits(oneByOne->GetTotalPower()));
  // The last chunk (136 frames) is what the mono buffer holds.
  EXPECT_EQ(Bits(whole->MonoBuffer()[135]), Bits((input[2 * 999] + input[2 * 999 + 1]) * 0.5f));
}

// Reset does more than clear the energies: the bands stay at the floor when fed again, although
// the total power still builds up. A caller that wants levels after Reset must call Configure
// first.
TEST(MonitorEnergy, ResetSilencesEveryBandUntilReconfigured) {
  auto analyser = Configured(48000, 2);
  const auto input = Music(48000, 2, 4800);
  analyser->Process(input.data(), 4800);
  analyser->Reset();
  analyser->Process(input.data(), 4800);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(analyser->GetBandDb(k), -100.0f);
  EXPECT_GT(analyser->GetTotalPower(), 0.0f);
  ASSERT_EQ(analyser->Configure(48000, 2, 10), STATUS_SUCCESS);
  analyser->Process(input.data(), 4800);
  EXPECT_GT(analyser->GetBandDb(4), -100.0f);
}

TEST(MonitorEnergy, MatchesTheReferenceBitForBit) {
  // Long inputs fed in packets of varying size (some above 288, some not a
  // multiple of it), for every supported rate and channel count.
  const int packets[] = {441, 1, 288, 1000, 37, 576, 289, 960};
  ForEachLaneWidth([&] {
    for (int rate : {8000, 16000, 22050, 32000, 44100, 48000}) {
      for (int channels : {1, 2, 4, 6, 8}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
        const int frames = 3 * rate / 2;
        for (int kind = 0; kind < 2; ++kind) {
          const auto input =
              kind == 0 ? Noise(channels, frames, rate + channels) : Music(rate, channels, frames);
          auto fast = Configured(rate, channels);
          reference::Analyser ref(rate, channels);
          int done = 0;
          for (int p = 0; done < frames; ++p) {
            // The packet sizes repeat in a cycle, and the last packet is trimmed to the frames
            // left over so that neither analyser reads past the input.
            const int n = std::min(packets[p % 8], frames - done);
            fast->Process(input.data() + static_cast<size_t>(done) * channels, n);
            ref.Process(input.data() + static_cast<size_t>(done) * channels, n);
            done += n;
          }
          ExpectSameBits(*fast, ref);
          // GetTotalPower is 16 times the reference's total. Scaling by a power of two changes
          // just the exponent of a normal float, so the bits can still be compared exactly.
          EXPECT_EQ(Bits(fast->GetTotalPower()), Bits(16.0f * ref.Total()));
          for (int k = 0; k < 10; ++k) EXPECT_EQ(Bits(fast->GetBandDb(k)), Bits(ref.BandDb(k)));
        }
      }
    }
  });
}

// The counts lie around the lane widths: 4 and 8 fill whole groups, 5 and 9 leave one band over,
// and 1 fills no group. The reference runs with its usual bands and the first `count` are
// compared, which works because a band's result does not depend on how many others are configured.
TEST(MonitorEnergy, FewerBandsMatchTheReferenceToo) {
  const auto input = Music(48000, 2, 20000);
  ForEachLaneWidth([&] {
    for (int count : {1, 4, 5, 8, 9}) {
      MonitorEnergy fast;
      ASSERT_EQ(fast.Configure(48000, 2, count), STATUS_SUCCESS);
      reference::Analyser ref(48000, 2);
      fast.Process(input.data(), 20000);
      ref.Process(input.data(), 20000);
      for (int k = 0; k < count; ++k) {
        EXPECT_EQ(Bits(fast.Bands()[k].energy), Bits(ref.Bands()[k].e)) << count << " " << k;
      }
      EXPECT_EQ(fast.GetBandDb(count), 0.0f);
    }
  });
}

}  // namespace
}  // namespace orv
