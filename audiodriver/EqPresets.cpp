/*
 * Reads equaliser curves from a text file and converts them into gains for the ten bands of the
 * equaliser. Load picks the file and Parse fills the map, reporting bad lines without giving up on
 * the rest. Curve then looks a preset up, and BandGains samples it through GainAt and lowers the
 * result so that no band is boosted. Nothing is cached here, so an edited file counts from the
 * next Load.
 */
#include "audiodriver/EqPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audiodriver";

// Strips the carriage return as well, so files with Windows line ends parse. The result is a view
// into the argument and must not outlive it.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<double> ParseNumber(const std::string& word) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // Refuses a word with nothing numeric or with trailing characters, and also "nan", "inf" and
  // numbers too large for a double such as "1e999", which would otherwise pass into the gains.
  if (end == word.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

EqPresets EqPresets::Parse(std::string_view text, std::vector<std::string>* problems) {
  EqPresets presets;
  auto report = [&](int number, const std::string& what) {
    if (problems) problems->push_back("line " + std::to_string(number) + ": " + what);
  };
  int number = 0;
  std::istringstream lines{std::string(text)};
  for (std::string raw; std::getline(lines, raw);) {
    ++number;
    std::string_view line = raw;
    // A '#' cuts the line wherever it stands, so a remark may follow the gains. A line that is
    // only a comment becomes empty and is skipped, though it still counts in the reported line
    // numbers.
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      report(number, "no '=' between preset and gains");
      continue;
    }
    const std::string presetText(Trim(line.substr(0, equals)));
    char* end = nullptr;
    const long preset = std::strtol(presetText.c_str(), &end, 10);
    // Numbers from 0 to 65535 are accepted; -1 and 65536 are both reported.
    if (presetText.empty() || *end != '\0' || preset < 0 || preset > 0xFFFF) {
      report(number, "'" + presetText + "' is not a preset number");
      continue;
    }
    std::istringstream words{std::string(line.substr(equals + 1))};
    std::vector<double> gains;
    bool readable = true;
    for (std::string word; words >> word;) {
      const auto value = ParseNumber(word);
      if (!value) {
        readable = false;
        break;
      }
      // Out-of-range gains are cut silently rather than reported: 15 becomes 12 and -30 becomes
      // -20.
      gains.push_back(std::clamp(*value, kEqMinGainDb, kEqMaxGainDb));
    }
    if (!readable || gains.size() != kEqBands) {
      report(number, "a preset needs " + std::to_string(kEqBands) + " gains in dB");
      continue;
    }
    EqCurve curve{};
    std::copy(gains.begin(), gains.end(), curve.begin());
    // A later line for the same preset replaces the earlier one. A faulty later line never gets
    // here, so the earlier curve stands.
    presets.curves_[static_cast<int>(preset)] = curve;
  }
  return presets;
}

std::filesystem::path EqPresets::UserFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base = config && *config ? std::filesystem::path(config)
                               : home && *home   ? std::filesystem::path(home) / ".config"
                                                 : std::filesystem::path();
  return base.empty() ? base : base / "OrvKeyCenter" / "eq-presets.conf";
}

EqPresets EqPresets::Load(const std::filesystem::path& installedFile) {
  for (const auto& file : {UserFile(), installedFile}) {
    if (file.empty()) continue;
    std::ifstream in(file);
    // The first file that opens is used alone. The two are not merged, so a preset absent from the
    // user's copy is flat even if the installed file defines it.
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> problems;
    EqPresets presets = Parse(text.str(), &problems);
    for (const auto& problem : problems) {
      DebugLine(kCategory, file.string() + ", " + problem + " (left out)");
    }
    return presets;
  }
  DebugLine(kCategory, "no preset file: every preset is flat");
  return {};
}

EqCurve EqPresets::Curve(int preset) const {
  const auto it = curves_.find(preset);
  return it == curves_.end() ? EqCurve{} : it->second;
}

EqCurve EqPresets::WithPreGain(const EqCurve& curve) {
  // The floor of 0 keeps a curve that only cuts from being raised. With a largest gain of 4, the
  // values 4 and -1 become 0 and -5.
  const double boost = std::max(0.0, *std::max_element(curve.begin(), curve.end()));
  EqCurve gains = curve;
  for (double& gain : gains) gain -= boost;
  return gains;
}

EqBandGains EqPresets::BandGains(const EqCurve& curve) {
  EqBandGains gains{};
  std::transform(kEqualizerCentres.begin(), kEqualizerCentres.end(), gains.begin(),
                 [&](double hz) { return GainAt(curve, hz); });
  // The boost is taken from the ten sampled gains, not from the 15 points, so a peak lying between
  // band centres costs no level. For the sample curve in the header the largest sample is 4, at
  // 31.25 Hz, and every band drops by 4.
  const double boost = std::max(0.0, *std::max_element(gains.begin(), gains.end()));
  for (double& gain : gains) gain -= boost;
  return gains;
}

double EqPresets::GainAt(const EqCurve& curve, double hz) {
  // These two tests hold the curve level beyond its ends. They also guarantee that the search
  // below stops inside the table and that upper - 1 is a valid index.
  if (hz <= kEqBandCentres.front()) return curve.front();
  if (hz >= kEqBandCentres.back()) return curve.back();
  std::size_t upper = 1;
  while (kEqBandCentres[upper] < hz) ++upper;
  const double low = std::log(kEqBandCentres[upper - 1]);
  const double high = std::log(kEqBandCentres[upper]);
  // For the header's sample curve at 1000 Hz, the neighbours are 880 Hz at -1 dB and 1250 Hz at 0
  // dB. Here t is about 0.364, so the gain is about -0.64 dB.
  const double t = (std::log(hz) - low) / (high - low);
  return curve[upper - 1] + t * (curve[upper] - curve[upper - 1]);
}

}  // namespace orv
