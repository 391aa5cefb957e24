#pragma once
#include "platform/crypto/DataProtection.h"

namespace orv {

// Reversible scrambling with a marker, for unit tests: protected bytes never
// contain the plain text, and bytes without the marker fail to unprotect.
class FakeDataProtection final : public DataProtection {
 public:
  std::optional<std::vector<std::uint8_t>> Protect(std::span<const std::uint8_t> plain) override;
  std::optional<std::vector<std::uint8_t>> Unprotect(std::span<const std::uint8_t> sealed) override;
  void SetAvailable(bool available) { available_ = available; }

 private:
  bool available_ = true;
};

}  // namespace orv
