#pragma once
// UTF-8 <-> UTF-16LE for registry strings. Invalid UTF-8 bytes become U+FFFD;
// unpaired surrogates are kept as their code units encoded as 3-byte UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view utf8);
std::u16string Utf16LeUnits(std::span<const std::uint8_t> bytes);  // odd last byte dropped
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace orv
