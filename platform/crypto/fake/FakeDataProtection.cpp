/*
 * Protects by writing a four-byte marker and then the plain bytes reversed and XORed, so {0x01,
 * 0x02} becomes the marker followed by 0xA7, 0xA4.
 */
#include "platform/crypto/fake/FakeDataProtection.h"

namespace orv {
namespace {
constexpr std::uint8_t kMarker[] = {'F', 'K', 'P', '1'};
constexpr std::uint8_t kScramble = 0xA5;
}  // namespace

std::optional<std::vector<std::uint8_t>> FakeDataProtection::Protect(
    std::span<const std::uint8_t> plain) {
  if (!available_) return std::nullopt;
  std::vector<std::uint8_t> out(std::begin(kMarker), std::end(kMarker));
  for (auto it = plain.rbegin(); it != plain.rend(); ++it) out.push_back(*it ^ kScramble);
  return out;
}

std::optional<std::vector<std::uint8_t>> FakeDataProtection::Unprotect(
    std::span<const std::uint8_t> sealed) {
  if (!available_ || sealed.size() < sizeof kMarker ||
      !std::equal(std::begin(kMarker), std::end(kMarker), sealed.begin())) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  // Reading from the end undoes the reversal and stops short of the marker. Input of the marker
  // alone gives an empty vector, not nullopt.
  for (auto it = sealed.rbegin(); it != sealed.rend() - sizeof kMarker; ++it) {
    out.push_back(*it ^ kScramble);
  }
  return out;
}

}  // namespace orv
