#pragma once
// The panel firmware's own screens, drawn from the values the hub sent.
#include <optional>

#include "common/PanelPage.h"
#include "sim/panel/PanelFirmware.h"

namespace orv {

// Screen codes '0'..'4': hub ended, clock, fan and temperature, CPU, audio
// levels. Any other code draws the hub-ended screen.
PanelPage RenderScreen(std::uint8_t screen, const PanelState& state,
                       const std::optional<PanelClock>& clock);
PanelPage RenderLoaderScreen();

}  // namespace orv
