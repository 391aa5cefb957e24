// Fuzz target of the panel simulator's firmware: any run of output reports
// (the input cut into 65-byte reports, a short last one included) is handled
// without a crash, and the screen can always be drawn.
#include <cstdint>
#include <cstdlib>

#include "sim/panel/PanelFirmware.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::PanelFirmware firmware;
  orv::PanelTime now{};
  std::span<const std::uint8_t> rest(data, size);
  while (!rest.empty()) {
    const std::size_t length = std::min(rest.size(), orv::kPanelReportLength);
    auto answer = firmware.HandleOutputReport(rest.first(length), now);
    if (answer && (*answer)[0] != orv::EVT_FIRMWARE) std::abort();
    rest = rest.subspan(length);
    now += std::chrono::milliseconds(37);
    (void)firmware.Render(now);
  }
  if (firmware.Frames().size() > size / (orv::kPanelReportLength * 17) + 1) std::abort();
  return 0;
}
