#pragma once
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/crypto/DataProtection.h"

namespace orv {

// libsodium secretbox (XSalsa20-Poly1305) with a per-user key. The key file
// is created on first use in `folder` (mode 0700) with mode 0600. A key file
// or folder that other users could read, write or swap is refused, never
// repaired: a key that may have leaked must not protect new secrets.
class SodiumDataProtection final : public DataProtection {
 public:
  static constexpr const char* kKeyFileName = "DataProtection.key";

  explicit SodiumDataProtection(std::filesystem::path folder);
  ~SodiumDataProtection() override;

  std::optional<std::vector<std::uint8_t>> Protect(std::span<const std::uint8_t> plain) override;
  std::optional<std::vector<std::uint8_t>> Unprotect(std::span<const std::uint8_t> sealed) override;

 private:
  bool LoadKey(bool create);

  std::filesystem::path folder_;
  std::mutex mutex_;
  bool haveKey_ = false;
  std::array<unsigned char, 32> key_{};
};

// The key lives in $XDG_DATA_HOME/OrvKeyCenter (~/.local/share/OrvKeyCenter).
std::unique_ptr<DataProtection> MakeLinuxDataProtection();

}  // namespace orv
