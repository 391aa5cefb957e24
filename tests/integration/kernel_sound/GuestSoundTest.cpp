// Codec detection against the kernel's own sysfs, run as /init's test inside
// a QEMU guest with QEMU's emulated HD-audio controller and codec. QEMU's
// codec (vendor 1AF4) is a generic one on snd_hda_codec_generic, so the
// detection must find it with that driver and say false.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hub/audio/AudioDriverClient.h"
#include "platform/audio/linux/SysfsMediaDevices.h"

namespace {

using namespace orv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr auto kCodecWait = std::chrono::seconds(20);
constexpr const char* kGenericDriver = "snd_hda_codec_generic";

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// The media devices as the hub reads them, straight from the kernel's sysfs.
class SysfsAudio final : public AudioSystem {
 public:
  std::shared_ptr<AudioEndpointEnumerator> CreateEnumerator() override { return nullptr; }
  std::optional<std::vector<MediaDevice>> PresentMediaDevices() override {
    return ListSysfsMediaDevices(SysfsRoot());
  }
};

std::string LinkText(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string("(none)") : target.string();
}

// The codec devices of the hdaudio bus once one has a driver bound; the
// controller probes its codecs after insmod returns.
std::vector<fs::path> WaitForBoundCodecs(const fs::path& bus) {
  const auto deadline = Steady::now() + kCodecWait;
  for (;;) {
    std::vector<fs::path> codecs;
    bool bound = false;
    std::error_code error;
    for (fs::directory_iterator it(bus, error), end; !error && it != end; it.increment(error)) {
      codecs.push_back(it->path());
      bound = bound || fs::is_symlink(it->path() / "driver");
    }
    if (bound || Steady::now() > deadline) return codecs;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

int main() {
  const fs::path sysfs = SysfsRoot();
  const auto codecs = WaitForBoundCodecs(sysfs / "bus/hdaudio/devices");
  Check(!codecs.empty(), "a codec appears on the hdaudio bus");

  std::string genericCodecDriver;
  for (const auto& codec : codecs) {
    const std::string driver = LinkText(codec / "driver");
    std::printf("codec %s -> %s\n  driver -> %s\n", codec.filename().c_str(),
                LinkText(codec).c_str(), driver.c_str());
    if (fs::path(driver).filename() == kGenericDriver) genericCodecDriver = driver;
  }
  const fs::path cardEntry = sysfs / "class/sound/hwC0D0";
  std::printf("card entry hwC0D0: device -> %s, driver -> %s\n",
              LinkText(cardEntry / "device").c_str(), LinkText(cardEntry / "driver").c_str());
  Check(!genericCodecDriver.empty(), std::string("the codec runs on ") + kGenericDriver);

  SysfsAudio audio;
  const auto devices = audio.PresentMediaDevices();
  Check(devices.has_value(), "the media devices can be listed");
  std::string qemuService;
  for (const auto& device : devices.value_or(std::vector<MediaDevice>{})) {
    const std::string first = device.hardwareIds.empty() ? "" : device.hardwareIds.front();
    std::printf("media device: hardware ID \"%s\" service \"%s\"\n", first.c_str(),
                device.service.c_str());
    if (first.find("HDAUDIO") != std::string::npos && first.find("VEN_1AF4") != std::string::npos) {
      qemuService = device.service;
    }
  }
  Check(qemuService == kServiceGenericHdaCodec,
        "QEMU's codec (VEN_1AF4) is listed with the generic driver's service HdAudAddService");

  const bool detected = DetectVendorCodec(&audio);
  std::printf(
      "vendor codec detected: %s (hardware ID has VEN_1AF4, not VEN_10EC; service \"%s\" from "
      "driver %s, not IntcAzAudAddService)\n",
      detected ? "true" : "false", qemuService.c_str(),
      fs::path(genericCodecDriver).filename().c_str());
  Check(!detected, "codec detection says false for QEMU's codec on the generic driver");
  return g_failures == 0 ? 0 : 1;
}
