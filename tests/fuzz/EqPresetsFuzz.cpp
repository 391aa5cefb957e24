// Fuzz target of the equaliser preset file: any text parses without a crash,
// and every curve it gives is finite and within the gains the equaliser
// takes; with the pre-gain applied no band boosts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "audiodriver/EqPresets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const orv::EqPresets presets = orv::EqPresets::Parse(text, &problems);
  for (int preset : {-1, 0, 8, 11, 12, 99, 2147483647}) {
    const orv::EqCurve curve = presets.Curve(preset);
    for (double gain : curve) {
      if (!std::isfinite(gain) || gain < orv::kEqMinGainDb || gain > orv::kEqMaxGainDb) {
        std::abort();
      }
    }
    for (double gain : orv::EqPresets::WithPreGain(curve)) {
      if (!std::isfinite(gain) || gain > 0) std::abort();
    }
    if (!std::isfinite(orv::EqPresets::GainAt(curve, 1000))) std::abort();
  }
  return 0;
}
