#pragma once
// Pictures of the panel's screen for people: a PNG file scaled up, and text
// for a terminal drawn with Unicode braille cells (2 x 4 dots each).
#include <string>

#include "common/PanelPage.h"

namespace orv {

// Lit dots light, dark dots dark, each dot a scale x scale block with a thin
// gap so the dot grid stays visible. False when the file cannot be written.
bool WritePanelPng(const PanelPage& page, const std::string& path, int scale = 4);

// 64 columns x 16 lines of braille inside a frame, lines ending in '\n'.
std::string RenderBraille(const PanelPage& page);

}  // namespace orv
