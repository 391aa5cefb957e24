#pragma once
// The equaliser curves of the driver's presets: 15 band gains in dB at the
// centres of the sound server's multiband equaliser. The curves live in a
// plain text file that users may edit:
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

 private:
  std::map<int, EqCurve> curves_;
};

}  // namespace orv
