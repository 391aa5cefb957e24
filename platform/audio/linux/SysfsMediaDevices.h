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
// drivers (the single module of older kernels and the per-family modules of
// newer ones), the generic and HDMI codec drivers, USB audio; any other
// driver keeps its own name, and no driver gives an empty name.
std::string ServiceOfDriver(std::string_view driver);

// Sound devices under `sysfsRoot`: each HD-audio codec on the hdaudio bus
// (bus/hdaudio/devices/hdaudioCxDy, whose "driver" link names the codec
// driver; the hwCxDy entries of the sound class belong to the card and carry
// no driver), then each USB audio interface (class/sound/card* whose device
// is a USB interface). Nullopt when neither folder can be read.
std::optional<std::vector<MediaDevice>> ListSysfsMediaDevices(
    const std::filesystem::path& sysfsRoot);

// "/sys", or the folder named by ORV_SYSFS_ROOT (tests, the demo's
// simulated notebook).
std::filesystem::path SysfsRoot();

}  // namespace orv
