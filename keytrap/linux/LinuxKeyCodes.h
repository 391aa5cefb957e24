#pragma once
// Linux key codes as the PC keyboard's set-1 scan codes and the platform's
// virtual-key codes, with the extended flag where the PC keyboard has it.
#include <cstdint>
#include <optional>

namespace orv::keytrap {

struct PcKey {
  std::uint8_t scanCode;
  std::uint8_t virtualKey;
  bool extended;

  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// nullopt for keys that the PC keyboard does not have. Keypad keys give
// their digit keys with Num Lock on and their navigation keys with it off.
std::optional<PcKey> PcKeyFor(std::uint16_t linuxCode, bool numLock);

// The Linux key of one of the six modifier virtual keys (VK_LSHIFT ...
// VK_RMENU); 0 for any other.
std::uint16_t LinuxModifierKey(std::uint8_t virtualKey);

}  // namespace orv::keytrap
