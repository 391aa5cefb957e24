#pragma once
// Crypto facility: protects a byte string so that only the same user can read
// it back (the mail password at rest).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // nullopt when no key is available.
  virtual std::optional<std::vector<std::uint8_t>> Protect(std::span<const std::uint8_t> plain) = 0;
  // nullopt when the bytes were not protected by this user's key or were
  // altered.
  virtual std::optional<std::vector<std::uint8_t>> Unprotect(
      std::span<const std::uint8_t> sealed) = 0;
};

}  // namespace orv
