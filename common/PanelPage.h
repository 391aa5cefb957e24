#pragma once
// The panel's display page: 128 columns x 64 rows in 8 bands of 8 rows. Byte
// band * 128 + x holds column x of the band; bit n of that byte is row
// band * 8 + n (bit 0 the top row of the band). A set bit lights the dot.
// The same layout is used by the hub, the panel simulator and the picture
// generator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/PanelProtocol.h"

namespace orv {

inline constexpr int kPanelWidth = 128;
inline constexpr int kPanelHeight = 64;
inline constexpr std::size_t kPanelPageBytes = kPanelWidth * kPanelHeight / 8;

struct PanelPage {
  std::array<std::uint8_t, kPanelPageBytes> bytes{};

  static constexpr bool Contains(int x, int y) {
    return x >= 0 && x < kPanelWidth && y >= 0 && y < kPanelHeight;
  }
  static constexpr std::size_t ByteIndex(int x, int y) {
    return static_cast<std::size_t>(y / 8) * kPanelWidth + static_cast<std::size_t>(x);
  }
  static constexpr std::uint8_t BitMask(int y) { return static_cast<std::uint8_t>(1u << (y % 8)); }

  // Dots outside the page are off and cannot be set, so drawing code may clip.
  constexpr bool Dot(int x, int y) const {
    return Contains(x, y) && (bytes[ByteIndex(x, y)] & BitMask(y)) != 0;
  }
  constexpr void SetDot(int x, int y, bool on = true) {
    if (!Contains(x, y)) return;
    if (on) {
      bytes[ByteIndex(x, y)] |= BitMask(y);
    } else {
      bytes[ByteIndex(x, y)] &= static_cast<std::uint8_t>(~BitMask(y));
    }
  }
  constexpr void Clear() { bytes.fill(0); }

  // The bytes carried by page data report k (0..15) of an upload: band k / 2,
  // columns 64 * (k % 2) .. + 63.
  std::span<const std::uint8_t, kPageDataPerReport> ReportChunk(int k) const {
    return std::span<const std::uint8_t, kPageDataPerReport>(
        bytes.data() + static_cast<std::size_t>(k) * kPageDataPerReport, kPageDataPerReport);
  }
  std::span<std::uint8_t, kPageDataPerReport> ReportChunk(int k) {
    return std::span<std::uint8_t, kPageDataPerReport>(
        bytes.data() + static_cast<std::size_t>(k) * kPageDataPerReport, kPageDataPerReport);
  }

  friend bool operator==(const PanelPage&, const PanelPage&) = default;
};

static_assert(kPanelPageBytes == kPageDataReports * kPageDataPerReport);

}  // namespace orv
