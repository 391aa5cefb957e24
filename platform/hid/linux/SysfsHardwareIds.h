#pragma once
// Hardware IDs of a HID device in the Windows form, built from sysfs: the HID
// device's uevent (HID_ID bus:vendor:product, HID_PHYS), the USB interface
// above it (bInterfaceNumber) and the USB device above that (bcdDevice).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct HidSysfsIdentity {
  std::uint16_t bus = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::optional<std::uint16_t> revision;    // bcdDevice of the USB device
  std::optional<unsigned> interfaceNumber;  // the "MI_xx" of the IDs
};

// `hidDeviceDir` is the HID device's folder (e.g. the target of
// /sys/class/hidraw/hidraw0/device). nullopt when its uevent has no valid
// HID_ID. The interface number comes from the USB interface directly above
// the HID device; only when there is none (uhid-emulated devices) from a
// HID_PHYS that ends in "/inputN".
std::optional<HidSysfsIdentity> ReadHidSysfsIdentity(const std::filesystem::path& hidDeviceDir);

// Most specific first, as Windows lists them:
//   HID\VID_04B4&PID_8000&REV_0100&MI_01, HID\VID_04B4&PID_8000&MI_01
// or, without an interface number,
//   HID\VID_04B4&PID_8000&REV_0100, HID\VID_04B4&PID_8000
// (the REV form only when the revision is known).
std::vector<std::string> BuildHardwareIds(const HidSysfsIdentity& identity);

}  // namespace orv
