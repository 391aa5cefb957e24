#pragma once
// The equaliser curves of the driver's presets: 15 gains in dB at fixed
// frequencies from 50 Hz to 20 kHz, read as a curve on a log-frequency scale.
// The equaliser itself has ten octave bands; each band plays the curve's gain
// at its centre. The curves live in a plain text file that users may edit:
//   # comment
//   12 = 4 4 3 2 1 0 -1 -1 0 1 2 2.5 3 3 2
// one preset number, '=', and 15 gains. Any preset the file does not name is
// flat.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr std::size_t kEqBands = 15;
inline constexpr std::array<double, kEqBands> kEqBandCentres = {
    50, 100, 156, 220, 311, 440, 622, 880, 1250, 1750, 2500, 3500, 5000, 10000, 20000};
// Gains beyond these are cut to them.
inline constexpr double kEqMinGainDb = -20;
inline constexpr double kEqMaxGainDb = 12;

using EqCurve = std::array<double, kEqBands>;

// The equaliser's octave bands (the ten bands of the "Eq10" equaliser of the
// caps plug-ins).
inline constexpr std::size_t kEqualizerBands = 10;
inline constexpr std::array<double, kEqualizerBands> kEqualizerCentres = {
    31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
using EqBandGains = std::array<double, kEqualizerBands>;

class EqPresets {
 public:
  // Parses the text; lines that cannot be read are left out, each with a
  // diagnostic in `problems` ("line 3: ...").
  static EqPresets Parse(std::string_view text, std::vector<std::string>* problems = nullptr);
  // The user's copy ($XDG_CONFIG_HOME/OrvKeyCenter/eq-presets.conf) when
  // there is one, else the installed file; diagnostics on the debug channel.
  static EqPresets Load(const std::filesystem::path& installedFile);
  static std::filesystem::path UserFile();

  // The curve of the preset; flat for a number the file does not name.
  EqCurve Curve(int preset) const;
  // The gains to set: the curve lowered by its largest boost, so the output
  // never peaks above the unprocessed signal.
  static EqCurve WithPreGain(const EqCurve& curve);
  // The curve's gain at `hz`, interpolated on a log-frequency scale.
  static double GainAt(const EqCurve& curve, double hz);
  // The equaliser's band gains for the curve: its gain at each band centre,
  // all lowered by the largest boost among them.
  static EqBandGains BandGains(const EqCurve& curve);

 private:
  std::map<int, EqCurve> curves_;
};

}  // namespace orv
