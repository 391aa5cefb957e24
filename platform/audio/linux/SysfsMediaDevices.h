#pragma once
// Sound devices as the kernel lists them in sysfs, described the way the
// device-setup layer describes "Media" devices: HD-audio codecs as
// "HDAUDIO\FUNC_01&VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xxxx" (then the
// shorter forms), USB audio interfaces as "USB\VID_xxxx&PID_xxxx&MI_xx", and
// the bound kernel driver as a service name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/MediaDevices.h"

namespace orv {

inline constexpr const char* kServiceVendorHdaCodec = "IntcAzAudAddService";
inline constexpr const char* kServiceGenericHdaCodec = "HdAudAddService";
inline constexpr const char* kServiceUsbAudio = "usbaudio";

// The service name of a kernel driver: the vendor's own HD-audio codec
// driver, the generic codec drivers, USB audio; any other driver keeps its
// own name.
std::string ServiceOfDriver(std::string_view driver);

// Sound devices under `sysfsRoot`/class/sound: each HD-audio codec (hwC*D*)
// and each USB audio interface (card* whose device is a USB interface).
// Nullopt when the sound class folder cannot be read.
std::optional<std::vector<MediaDevice>> ListSysfsMediaDevices(
    const std::filesystem::path& sysfsRoot);

// "/sys", or the folder named by ORV_SYSFS_ROOT (tests, the demo's
// simulated notebook).
std::filesystem::path SysfsRoot();

}  // namespace orv
