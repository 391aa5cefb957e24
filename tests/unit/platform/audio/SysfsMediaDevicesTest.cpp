// Sound devices read from sysfs trees laid out as the kernel lays them out
// (scripts/sysfs-fixture), and the codec rule the hub applies to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "hub/audio/AudioDriverClient.h"
#include "platform/audio/linux/SysfsMediaDevices.h"
#include "tests/support/TempFolder.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Lets the hub's codec rule run on a fixture tree. The tree is read again on each call, and a root
// that cannot be read is passed on as nullopt. The detection under test has to manage without an
// enumerator, because this one is null.
class FixtureAudio final : public AudioSystem {
 public:
  explicit FixtureAudio(fs::path root) : root_(std::move(root)) {}
  std::shared_ptr<AudioEndpointEnumerator> CreateEnumerator() override { return nullptr; }
  std::optional<std::vector<MediaDevice>> PresentMediaDevices() override {
    return ListSysfsMediaDevices(root_);
  }

 private:
  fs::path root_;
};

// Runs the fixture script to build one kind of tree in a subfolder of that name, so several kinds
// can share a TempFolder. A failed script is recorded with its command, but the test goes on,
// since a fatal assertion cannot be used in a function that returns a value.
fs::path MakeFixture(const TempFolder& folder, const std::string& kind) {
  const auto root = folder / kind;
  const std::string command =
      std::string(ORV_SYSFS_FIXTURE_SCRIPT) + " '" + root.string() + "' " + kind;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return root;
}

// Creates missing parent folders first, because ofstream does not. The text ends in a newline, as
// sysfs attributes usually do.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// The layout that no kernel produces: the vendor driver's link reachable only
// through the card's hwC0D0 entry, and no codec device on the hdaudio bus.
fs::path MakeLayoutWithoutBusDevice(const TempFolder& folder) {
  const auto root = folder / "no-hdaudio-bus";
  const auto codec = root / "devices/pci0000:00/0000:00:1f.3/hdaudioC0D0";
  const auto entry = codec / "sound/card0/hwC0D0";
  fs::create_directories(entry);
  fs::create_directories(root / "bus/hdaudio/drivers/snd_hda_codec_realtek");
  fs::create_directories(root / "class/sound");
  // The codec and the card's entry get the same ids and driver link, so the missing bus device is
  // what sets this layout apart.
  for (const auto& folderWithIds : {codec, entry}) {
    WriteFile(folderWithIds / "vendor_id", "0x10ec0269");
    WriteFile(folderWithIds / "subsystem_id", "0x10250000");
    WriteFile(folderWithIds / "revision_id", "0x100100");
    fs::create_directory_symlink(root / "bus/hdaudio/drivers/snd_hda_codec_realtek",
                                 folderWithIds / "driver");
  }
  // The entry points back to its codec, and class/sound points to the entry, so both can be
  // reached without the bus.
  fs::create_directory_symlink(codec, entry / "device");
  fs::create_directory_symlink(entry, root / "class/sound/hwC0D0");
  return root;
}

TEST(SysfsMediaDevicesTest, CodecsAndUsbInterfacesAreDescribedAsMediaDevices) {
  TempFolder folder;
  const auto vendor = ListSysfsMediaDevices(MakeFixture(folder, "vendor"));
  ASSERT_TRUE(vendor);
  ASSERT_EQ(vendor->size(), 1u);  // the card's hwC0D0 entry is not a second codec
  // The ids run from the most specific to the least, each dropping the last part of the one
  // before.
  EXPECT_EQ(vendor->front().hardwareIds,
            (std::vector<std::string>{"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_10250000&REV_1001",
                                      "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_10250000",
                                      "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269"}));
  EXPECT_EQ(vendor->front().service, "IntcAzAudAddService");

  // The driver decides the service and nothing else: the hardware ids stay those of the vendor
  // tree. A codec without a driver is still listed, with an empty service.
  for (const auto& [kind, service] :
       {std::pair{"vendor-split", "IntcAzAudAddService"}, std::pair{"generic", "HdAudAddService"},
        std::pair{"unbound", ""}}) {
    const auto codecs = ListSysfsMediaDevices(MakeFixture(folder, kind));
    ASSERT_TRUE(codecs && codecs->size() == 1) << kind;
    EXPECT_EQ(codecs->front().hardwareIds, vendor->front().hardwareIds) << kind;
    EXPECT_EQ(codecs->front().service, service) << kind;
  }

  const auto usb = ListSysfsMediaDevices(MakeFixture(folder, "usb"));
  ASSERT_TRUE(usb && usb->size() == 1);
  EXPECT_EQ(usb->front().hardwareIds, (std::vector<std::string>{"USB\\VID_10EC&PID_4001&MI_00"}));
  EXPECT_EQ(usb->front().service, "usbaudio");

  // A readable tree without devices gives an empty list, while a missing root gives nullopt.
  // Callers can tell the two apart.
  const auto none = ListSysfsMediaDevices(MakeFixture(folder, "none"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(ListSysfsMediaDevices(folder / "missing"));
}

TEST(SysfsMediaDevicesTest, OnlyTheVendorCodecOnAVendorDriverIsDetected) {
  TempFolder folder;
  const std::pair<const char*, bool> kinds[] = {{"vendor", true},   {"vendor-split", true},
                                                {"generic", false}, {"unbound", false},
                                                {"usb", false},     {"none", false}};
  // Neither the codec nor its maker is enough. The generic tree has the same hardware ids as the
  // vendor tree but is rejected for its service, and the USB device shares the maker's 10EC but is
  // rejected too.
  for (const auto& [kind, expected] : kinds) {
    FixtureAudio audio(MakeFixture(folder, kind));
    EXPECT_EQ(DetectVendorCodec(&audio), expected) << kind;
  }
  FixtureAudio withoutBusDevice(MakeLayoutWithoutBusDevice(folder));
  // The vendor driver's link on the card's entry does not count when the bus shows no codec.
  EXPECT_FALSE(DetectVendorCodec(&withoutBusDevice));
  FixtureAudio missing(folder / "missing");
  // An unreadable tree counts as no codec here, not as an error.
  EXPECT_FALSE(DetectVendorCodec(&missing));
}

TEST(SysfsMediaDevicesTest, DriverNamesOfOlderAndNewerKernelsMapToServices) {
  // Names outside the known set come back unchanged as their own service. The match must be on the
  // whole name: snd_hda_codec_realtek_lib begins with a vendor driver's name but must not be taken
  // for one.
  for (const auto& [driver, service] : {
           std::pair{"snd_hda_codec_realtek", "IntcAzAudAddService"},
           std::pair{"snd_hda_codec_alc882", "IntcAzAudAddService"},
           std::pair{"snd_hda_codec_alc861vd", "IntcAzAudAddService"},
           std::pair{"snd_hda_codec_hdmi", "HdAudAddService"},
           std::pair{"snd_hda_codec_intelhdmi", "HdAudAddService"},
           std::pair{"snd_hda_codec_realtek_lib", "snd_hda_codec_realtek_lib"},  // never bound
           std::pair{"snd_hda_codec_conexant", "snd_hda_codec_conexant"},
           std::pair{"", ""},
       }) {
    EXPECT_EQ(ServiceOfDriver(driver), service) << driver;
  }
}

TEST(SysfsMediaDevicesTest, OtherCodecsAreReadAndDamagedOnesSkipped) {
  TempFolder folder;
  const auto root = MakeFixture(folder, "vendor");
  const auto bus = root / "bus/hdaudio/devices";
  // QEMU's emulated codec as Debian's kernel shows it, with no driver bound.
  WriteFile(bus / "hdaudioC1D0/vendor_id", "0x1af40022");
  WriteFile(bus / "hdaudioC1D0/subsystem_id", "0x1af40021");
  WriteFile(bus / "hdaudioC1D0/revision_id", "0x100101");
  // The damaged entries start here. This id is not a number, and the next has 16 hex digits where
  // a codec id has 8.
  WriteFile(bus / "hdaudioC1D1/vendor_id", "garbage");
  WriteFile(bus / "hdaudioC1D2/vendor_id", "0x1234567890abcdef");
  fs::create_directories(bus / "hdaudioC1D3");  // no ids at all
  WriteFile(bus / "hdaudioC1D4", "not a folder");
  // The target does not exist, so this link leads nowhere.
  fs::create_directory_symlink(root / "devices/gone", bus / "hdaudioC1D5");

  const auto devices = ListSysfsMediaDevices(root);
  ASSERT_TRUE(devices);
  // The five damaged entries are dropped without failing the whole read. The fixture's codec and
  // hdaudioC1D0 remain, in that order.
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ(devices->at(0).service, "IntcAzAudAddService");
  // The id 0x1af40022 splits into VEN_1AF4 and DEV_0022, and revision 0x100101 loses its last two
  // digits to become REV_1001.
  EXPECT_EQ(devices->at(1).hardwareIds.front(),
            "HDAUDIO\\FUNC_01&VEN_1AF4&DEV_0022&SUBSYS_1AF40021&REV_1001");
  EXPECT_EQ(devices->at(1).service, "");
}

// The variable belongs to the whole process, so it is removed again before the default is checked,
// and later tests do not inherit it.
TEST(SysfsMediaDevicesTest, RootComesFromTheEnvironment) {
  ::setenv("ORV_SYSFS_ROOT", "/tmp/fixture", 1);
  EXPECT_EQ(SysfsRoot(), fs::path("/tmp/fixture"));
  ::unsetenv("ORV_SYSFS_ROOT");
  EXPECT_EQ(SysfsRoot(), fs::path("/sys"));
}

}  // namespace
}  // namespace orv::test
