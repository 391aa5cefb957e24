/*
 * Works out a HID device's identity from sysfs text files and formats it as Windows-style hardware
 * ID strings. ReadHidSysfsIdentity needs a valid HID_ID and treats the interface number and
 * revision as optional extras. BuildHardwareIds then leaves out the parts that are not known.
 * Parsing is strict throughout: a number with stray characters or out of range counts as absent.
 */
#include "platform/hid/linux/SysfsHardwareIds.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <string_view>

namespace orv {
namespace {

// Reads the first line of a small sysfs attribute.
std::optional<std::string> ReadFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // An attribute that is missing and one that is empty give the same result.
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// Splits each line at its first '=', so a value may itself contain '='. A file that cannot be
// opened gives an empty map, which the caller sees as a missing HID_ID.
std::map<std::string, std::string> ReadUevent(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

template <typename T>
std::optional<T> ParseHex(std::string_view text, T max) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // Parsed in a wide type and compared with `max` before the cast, so a value too large for T is
  // refused, not cut. "01" gives 1; "0x01" fails, because from_chars stops at the 'x'.
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return static_cast<T>(value);
}

// "0003:000004B4:00008000": bus, vendor and product in hexadecimal.
bool ParseHidId(std::string_view text, HidSysfsIdentity& identity) {
  auto first = text.find(':');
  // Without a first colon this is npos too, so the single test below covers both.
  auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  auto bus = ParseHex<std::uint32_t>(text.substr(0, first), 0xFFFF);
  // In the example above the colons sit at 4 and 13, so the vendor is the 8 characters from
  // position 5: 000004B4, or 0x04B4.
  auto vendor = ParseHex<std::uint32_t>(text.substr(first + 1, second - first - 1), 0xFFFF);
  auto product = ParseHex<std::uint32_t>(text.substr(second + 1), 0xFFFF);
  if (!bus || !vendor || !product) return false;
  // Stored only once all three fields have parsed, so a failure leaves `identity` untouched.
  identity.bus = static_cast<std::uint16_t>(*bus);
  identity.vendor = static_cast<std::uint16_t>(*vendor);
  identity.product = static_cast<std::uint16_t>(*product);
  return true;
}

// The N of a HID_PHYS ending in "/inputN".
std::optional<unsigned> InterfaceFromPhys(std::string_view phys) {
  constexpr std::string_view kMarker = "/input";
  // Searches from the end, and the digits must run to the end of the text: "x/input1" gives 1,
  // while "x/input1/y" and "x/input" give nothing.
  auto at = phys.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = phys.substr(at + kMarker.size());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 0xFF) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<HidSysfsIdentity> ReadHidSysfsIdentity(const std::filesystem::path& hidDeviceDir) {
  std::error_code error;
  // Resolves links first, since parent_path only cuts the text: the parent of a link's own path
  // would not be the USB interface.
  const std::filesystem::path dir = std::filesystem::canonical(hidDeviceDir, error);
  if (error) return std::nullopt;
  const auto uevent = ReadUevent(dir / "uevent");
  HidSysfsIdentity identity;
  auto hidId = uevent.find("HID_ID");
  if (hidId == uevent.end() || !ParseHidId(hidId->second, identity)) return std::nullopt;

  // usbhid puts the HID device directly below its USB interface. Only that
  // parent counts: HID devices behind a receiver sit below another HID device.
  const std::filesystem::path usbInterface = dir.parent_path();
  // The existence of the attribute decides the branch. If it exists but does not parse, the number
  // stays empty and HID_PHYS is not consulted. The revision is read only in this branch.
  if (auto number = ReadFirstLine(usbInterface / "bInterfaceNumber")) {
    identity.interfaceNumber = ParseHex<unsigned>(*number, 0xFF);
    if (auto bcd = ReadFirstLine(usbInterface.parent_path() / "bcdDevice")) {
      identity.revision = ParseHex<std::uint16_t>(*bcd, 0xFFFF);
    }
  } else if (auto phys = uevent.find("HID_PHYS"); phys != uevent.end()) {
    identity.interfaceNumber = InterfaceFromPhys(phys->second);
  }
  return identity;
}

std::vector<std::string> BuildHardwareIds(const HidSysfsIdentity& identity) {
  char base[32];
  std::snprintf(base, sizeof base, "HID\\VID_%04X&PID_%04X", identity.vendor, identity.product);
  // Stays an empty string when the revision is unknown, as `mi` does for the interface, so both
  // can be appended without a further test.
  char rev[16] = "";
  if (identity.revision) std::snprintf(rev, sizeof rev, "&REV_%04X", *identity.revision);
  char mi[16] = "";
  if (identity.interfaceNumber) std::snprintf(mi, sizeof mi, "&MI_%02X", *identity.interfaceNumber);

  std::vector<std::string> ids;
  if (identity.revision) ids.push_back(std::string(base) + rev + mi);
  ids.push_back(std::string(base) + mi);
  return ids;
}

}  // namespace orv
