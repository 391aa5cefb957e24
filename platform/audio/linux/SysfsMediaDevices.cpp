#include "platform/audio/linux/SysfsMediaDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kCategory = "orv.audio";

std::optional<std::string> ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// A sysfs number ("0x10ec0269", "10ec", "1"); nullopt when unreadable.
std::optional<unsigned long> ReadNumber(const fs::path& file, int base) {
  const auto text = ReadLine(file);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text->c_str(), &end, base);
  if (end == text->c_str()) return std::nullopt;
  return value;
}

// The name of the driver bound to the device folder (its "driver" link).
std::string BoundDriver(const fs::path& device) {
  std::error_code error;
  const fs::path target = fs::read_symlink(device / "driver", error);
  return error ? std::string() : target.filename().string();
}

std::string Hex(unsigned long value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*lX", digits, value);
  return text;
}

// An HD-audio codec: its attributes sit on the codec's sound device, or on
// the hdaudio bus device it links to.
std::optional<MediaDevice> DescribeCodec(const fs::path& entry) {
  const fs::path device = entry / "device";
  auto attribute = [&](const char* name) {
    auto value = ReadNumber(entry / name, 16);
    return value ? value : ReadNumber(device / name, 16);
  };
  const auto vendorId = attribute("vendor_id");
  if (!vendorId) {
    DebugLine(kCategory, "codec without a vendor id: " + entry.string());
    return std::nullopt;
  }
  const unsigned long subsystem = attribute("subsystem_id").value_or(0);
  const unsigned long revision = attribute("revision_id").value_or(0);
  const std::string base = "HDAUDIO\\FUNC_01&VEN_" + Hex((*vendorId >> 16) & 0xFFFF, 4) + "&DEV_" +
                           Hex(*vendorId & 0xFFFF, 4);
  const std::string withSubsystem = base + "&SUBSYS_" + Hex(subsystem & 0xFFFFFFFF, 8);
  MediaDevice codec;
  codec.hardwareIds = {withSubsystem + "&REV_" + Hex((revision >> 8) & 0xFFFF, 4), withSubsystem,
                       base};
  codec.service = ServiceOfDriver(BoundDriver(device));
  return codec;
}

// A sound card on a USB audio interface; nullopt for cards on other buses.
std::optional<MediaDevice> DescribeUsbCard(const fs::path& entry) {
  std::error_code error;
  const fs::path interface = fs::canonical(entry / "device", error);
  if (error) return std::nullopt;
  const auto number = ReadNumber(interface / "bInterfaceNumber", 16);
  const auto vendor = ReadNumber(interface.parent_path() / "idVendor", 16);
  const auto product = ReadNumber(interface.parent_path() / "idProduct", 16);
  if (!number || !vendor || !product) return std::nullopt;
  MediaDevice card;
  card.hardwareIds = {"USB\\VID_" + Hex(*vendor, 4) + "&PID_" + Hex(*product, 4) + "&MI_" +
                      Hex(*number, 2)};
  card.service = ServiceOfDriver(BoundDriver(interface));
  return card;
}

bool IsCodecEntry(const std::string& name) {
  // hwC<card>D<codec>
  return name.size() > 4 && name.compare(0, 3, "hwC") == 0 && name.find('D') != std::string::npos;
}

}  // namespace

std::string ServiceOfDriver(std::string_view driver) {
  if (driver == "snd_hda_codec_realtek") return kServiceVendorHdaCodec;
  if (driver == "snd_hda_codec_generic" || driver == "snd_hda_codec_hdmi") {
    return kServiceGenericHdaCodec;
  }
  if (driver == "snd-usb-audio" || driver == "snd_usb_audio") return kServiceUsbAudio;
  return std::string(driver);
}

std::optional<std::vector<MediaDevice>> ListSysfsMediaDevices(const fs::path& sysfsRoot) {
  const fs::path soundClass = sysfsRoot / "class" / "sound";
  std::error_code error;
  fs::directory_iterator it(soundClass, error);
  if (error) {
    DebugLine(kCategory, "no sound class at " + soundClass.string() + ": " + error.message());
    return std::nullopt;
  }
  // The kernel lists entries in no fixed order; sort for a stable result.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  std::vector<MediaDevice> devices;
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    std::optional<MediaDevice> device;
    if (IsCodecEntry(name)) {
      device = DescribeCodec(entry);
    } else if (name.compare(0, 4, "card") == 0) {
      device = DescribeUsbCard(entry);
    }
    if (device) devices.push_back(std::move(*device));
  }
  return devices;
}

fs::path SysfsRoot() {
  const char* root = std::getenv("ORV_SYSFS_ROOT");
  return root && *root ? fs::path(root) : fs::path("/sys");
}

}  // namespace orv
