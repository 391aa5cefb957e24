#pragma once
// 128-bit identifiers of COM classes, interfaces, libraries and AppIDs, in
// their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  // Accepts the form with or without braces, hex digits of either case.
  static std::optional<Guid> Parse(std::string_view text);
  // Upper-case with braces, as the registry holds it.
  std::string ToString() const;
  // Upper-case hex digits only, for names that allow no punctuation.
  std::string ToHex() const;

  auto operator<=>(const Guid&) const = default;
};

// For constants written in the source: the text must be valid.
Guid GuidOf(std::string_view text);

}  // namespace orv
