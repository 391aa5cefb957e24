#include "platform/audio/linux/SysfsMediaDevices.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kCategory = "orv.audio";

// Codec driver names as the hdaudio bus shows them (the module name with
// '_' for '-'). Up to kernel 6.16 one module, snd_hda_codec_realtek, serves
// every codec of the vendor; from 6.17 (sound/hda/codecs/realtek/) there is
// one module per codec family, and snd_hda_codec_realtek_lib is only the
// library they share, never bound to a codec.
constexpr std::array<std::string_view, 11> kVendorCodecDrivers = {
    "snd_hda_codec_realtek",  // up to 6.16
    "snd_hda_codec_alc260",  "snd_hda_codec_alc262",   "snd_hda_codec_alc268",
    "snd_hda_codec_alc269",  "snd_hda_codec_alc662",   "snd_hda_codec_alc680",
    "snd_hda_codec_alc861",  "snd_hda_codec_alc861vd", "snd_hda_codec_alc880",
    "snd_hda_codec_alc882",
};

// The generic codec driver keeps its name in every kernel; the HDMI codec
// driver snd_hda_codec_hdmi (up to 6.16) is split from 6.17 into the
// generic HDMI driver of the same name and one per graphics vendor
// (sound/hda/codecs/hdmi/).
constexpr std::array<std::string_view, 8> kGenericCodecDrivers = {
    "snd_hda_codec_generic",    "snd_hda_codec_hdmi",      "snd_hda_codec_simplehdmi",
    "snd_hda_codec_intelhdmi",  "snd_hda_codec_atihdmi",   "snd_hda_codec_nvhdmi",
    "snd_hda_codec_nvhdmi_mcp", "snd_hda_codec_tegrahdmi",
};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

// A hexadecimal sysfs number of at most 32 bits ("0x10ec0269", "10ec");
// nullopt when it is missing, has trailing text or does not fit.
std::optional<std::uint32_t> ReadHex32(const fs::path& file) {
  const auto text = ReadLine(file);
  if (!text || text->empty() || text->front() == '-') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 16);
  if (end == text->c_str() || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull) {
    DebugLine(kCategory, "unreadable number in " + file.string() + ": " + *text);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The name of the driver bound to the device folder (its "driver" link);
// empty when none is bound.
std::string BoundDriver(const fs::path& device) {
  std::error_code error;
  const fs::path target = fs::read_symlink(device / "driver", error);
  return error ? std::string() : target.filename().string();
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// The sorted entries of a folder; nullopt when it cannot be read.
std::optional<std::vector<fs::path>> SortedEntries(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    DebugLine(kCategory, "cannot list " + folder.string() + ": " + error.message());
    return std::nullopt;
  }
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(it->path());
  }
  // The kernel lists entries in no fixed order; sort for a stable result.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// An HD-audio codec as the hdaudio bus holds it: its ids and, through its
// "driver" link, the codec driver bound to it.
std::optional<MediaDevice> DescribeCodec(const fs::path& codecDevice) {
  const auto vendorId = ReadHex32(codecDevice / "vendor_id");
  if (!vendorId) {
    DebugLine(kCategory, "codec without a readable vendor id: " + codecDevice.string());
    return std::nullopt;
  }
  const std::uint32_t subsystem = ReadHex32(codecDevice / "subsystem_id").value_or(0);
  const std::uint32_t revision = ReadHex32(codecDevice / "revision_id").value_or(0);
  const std::string base =
      "HDAUDIO\\FUNC_01&VEN_" + Hex(*vendorId >> 16, 4) + "&DEV_" + Hex(*vendorId & 0xFFFF, 4);
  const std::string withSubsystem = base + "&SUBSYS_" + Hex(subsystem, 8);
  // The revision register holds major.minor revision, revision id and
  // stepping (0x00100101); REV_ carries the middle 16 bits ("1001").
  MediaDevice codec;
  codec.hardwareIds = {withSubsystem + "&REV_" + Hex((revision >> 8) & 0xFFFF, 4), withSubsystem,
                       base};
  codec.service = ServiceOfDriver(BoundDriver(codecDevice));
  return codec;
}

// A sound card on a USB audio interface; nullopt for cards on other buses
// (an HD-audio card's device is its PCI controller).
std::optional<MediaDevice> DescribeUsbCard(const fs::path& card) {
  std::error_code error;
  const fs::path interface = fs::canonical(card / "device", error);
  if (error) return std::nullopt;
  const auto number = ReadHex32(interface / "bInterfaceNumber");
  const auto vendor = ReadHex32(interface.parent_path() / "idVendor");
  const auto product = ReadHex32(interface.parent_path() / "idProduct");
  if (!number || !vendor || !product) return std::nullopt;
  MediaDevice device;
  device.hardwareIds = {"USB\\VID_" + Hex(*vendor & 0xFFFF, 4) + "&PID_" +
                        Hex(*product & 0xFFFF, 4) + "&MI_" + Hex(*number & 0xFF, 2)};
  device.service = ServiceOfDriver(BoundDriver(interface));
  return device;
}

bool IsCardEntry(const fs::path& entry) {
  const std::string name = entry.filename().string();
  return name.size() > 4 && name.compare(0, 4, "card") == 0;
}

}  // namespace

std::string ServiceOfDriver(std::string_view driver) {
  if (IsOneOf(driver, kVendorCodecDrivers)) return kServiceVendorHdaCodec;
  if (IsOneOf(driver, kGenericCodecDrivers)) return kServiceGenericHdaCodec;
  if (driver == "snd-usb-audio" || driver == "snd_usb_audio") return kServiceUsbAudio;
  return std::string(driver);
}

std::optional<std::vector<MediaDevice>> ListSysfsMediaDevices(const fs::path& sysfsRoot) {
  const auto codecs = SortedEntries(sysfsRoot / "bus" / "hdaudio" / "devices");
  const auto cards = SortedEntries(sysfsRoot / "class" / "sound");
  if (!codecs && !cards) return std::nullopt;
  std::vector<MediaDevice> devices;
  for (const auto& codec : codecs.value_or(std::vector<fs::path>{})) {
    if (auto device = DescribeCodec(codec)) devices.push_back(std::move(*device));
  }
  for (const auto& entry : cards.value_or(std::vector<fs::path>{})) {
    if (!IsCardEntry(entry)) continue;
    if (auto device = DescribeUsbCard(entry)) devices.push_back(std::move(*device));
  }
  return devices;
}

fs::path SysfsRoot() {
  const char* root = std::getenv("ORV_SYSFS_ROOT");
  return root && *root ? fs::path(root) : fs::path("/sys");
}

}  // namespace orv
