#pragma once
// Text parsing of the hub's two diagnostic dialogs.
#include <cstdint>
#include <string_view>
#include <vector>

namespace orv {

// The dialogs take at most this many characters of their edit text.
inline constexpr std::size_t kDialogTextLimit = 259;

// The raw report of the text of the "HID Write" dialog: `outputLength` bytes,
// byte 0 (report ID) 0, piece k of the space-separated text giving byte k as
// the low 8 bits of its hexadecimal value (a piece that is no number gives
// 0). Pieces that do not fit are dropped; runs of spaces separate like one.
std::vector<std::uint8_t> ParseHidWriteText(std::string_view text, std::size_t outputLength);

// The repeat count of the "Animation Loop?" dialog: decimal, no number gives 0.
std::uint32_t ParseLoopCount(std::string_view text);

}  // namespace orv
