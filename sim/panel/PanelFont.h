#pragma once
// The panel firmware's drawing primitives: a built-in 5 x 7 font (digits,
// capital letters and a few signs) and filled and outlined rectangles.
#include <string_view>

#include "common/PanelPage.h"

namespace orv {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;  // one column of space between glyphs

// Width in dots of the text drawn at `scale` (each font dot a scale x scale block).
int TextWidth(std::string_view text, int scale = 1);
// Draws with the top-left corner at (x, y); lower-case letters draw as capitals.
void DrawText(PanelPage& page, int x, int y, std::string_view text, int scale = 1);
void DrawTextCentered(PanelPage& page, int y, std::string_view text, int scale = 1);
void FillRect(PanelPage& page, int x, int y, int width, int height, bool on = true);
void DrawRect(PanelPage& page, int x, int y, int width, int height);

}  // namespace orv
