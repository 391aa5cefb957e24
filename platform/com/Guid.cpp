/*
 * Converts 128-bit identifiers between their registry text and the fields of Guid. Parsing checks
 * the punctuation first and then has Hex read the five digit groups, so a text is either taken
 * whole or refused. The digits-only form is derived from the printed one.
 */
#include "platform/com/Guid.h"

#include <cstdio>
#include <cstdlib>

namespace orv {
namespace {

// The length must match exactly. Nothing checks for overflow: the longest group read here has 12
// digits, 48 bits.
std::optional<std::uint64_t> Hex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::optional<Guid> Guid::Parse(std::string_view text) {
  // 36 characters plus the two braces.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  auto d1 = Hex(text.substr(0, 8), 8);
  auto d2 = Hex(text.substr(9, 4), 4);
  auto d3 = Hex(text.substr(14, 4), 4);
  auto d4a = Hex(text.substr(19, 4), 4);
  auto d4b = Hex(text.substr(24, 12), 12);
  if (!d1 || !d2 || !d3 || !d4a || !d4b) return std::nullopt;
  Guid guid;
  guid.data1 = static_cast<std::uint32_t>(*d1);
  guid.data2 = static_cast<std::uint16_t>(*d2);
  guid.data3 = static_cast<std::uint16_t>(*d3);
  // "C000" gives the bytes 0xC0 and 0x00.
  guid.data4[0] = static_cast<std::uint8_t>(*d4a >> 8);
  guid.data4[1] = static_cast<std::uint8_t>(*d4a);
  for (int i = 0; i < 6; ++i) {
    // Highest byte first: i = 0 shifts by 40 and i = 5 by 0, so "000000000046" puts 0x46 in
    // data4[7].
    guid.data4[2 + i] = static_cast<std::uint8_t>(*d4b >> (8 * (5 - i)));
  }
  return guid;
}

std::string Guid::ToString() const {
  // 38 characters and the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return text;
}

std::string Guid::ToHex() const {
  std::string hex;
  for (char c : ToString()) {
    if (c != '{' && c != '}' && c != '-') hex.push_back(c);
  }
  return hex;
}

Guid GuidOf(std::string_view text) {
  auto guid = Guid::Parse(text);
  if (!guid) std::abort();  // a constant of the source is mistyped
  return *guid;
}

}  // namespace orv
