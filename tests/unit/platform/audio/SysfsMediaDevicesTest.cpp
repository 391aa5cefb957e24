// Sound devices read from sysfs fixtures (scripts/sysfs-fixture), and the
// codec rule the hub applies to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hub/audio/AudioDriverClient.h"
#include "platform/audio/linux/SysfsMediaDevices.h"
#include "tests/support/TempFolder.h"

namespace orv::test {
namespace {

class FixtureAudio final : public AudioSystem {
 public:
  explicit FixtureAudio(std::filesystem::path root) : root_(std::move(root)) {}
  std::shared_ptr<AudioEndpointEnumerator> CreateEnumerator() override { return nullptr; }
  std::optional<std::vector<MediaDevice>> PresentMediaDevices() override {
    return ListSysfsMediaDevices(root_);
  }

 private:
  std::filesystem::path root_;
};

std::filesystem::path MakeFixture(const TempFolder& folder, const std::string& kind) {
  const auto root = folder / kind;
  const std::string command =
      std::string(ORV_SYSFS_FIXTURE_SCRIPT) + " '" + root.string() + "' " + kind;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return root;
}

TEST(SysfsMediaDevicesTest, CodecsAndUsbInterfacesAreDescribedAsMediaDevices) {
  TempFolder folder;
  const auto vendor = ListSysfsMediaDevices(MakeFixture(folder, "vendor"));
  ASSERT_TRUE(vendor);
  ASSERT_EQ(vendor->size(), 1u);
  EXPECT_EQ(vendor->front().hardwareIds,
            (std::vector<std::string>{"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_10250000&REV_1001",
                                      "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_10250000",
                                      "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269"}));
  EXPECT_EQ(vendor->front().service, "IntcAzAudAddService");

  const auto generic = ListSysfsMediaDevices(MakeFixture(folder, "generic"));
  ASSERT_TRUE(generic && generic->size() == 1);
  EXPECT_EQ(generic->front().service, "HdAudAddService");

  const auto usb = ListSysfsMediaDevices(MakeFixture(folder, "usb"));
  ASSERT_TRUE(usb && usb->size() == 1);
  EXPECT_EQ(usb->front().hardwareIds, (std::vector<std::string>{"USB\\VID_10EC&PID_4001&MI_00"}));
  EXPECT_EQ(usb->front().service, "usbaudio");

  const auto none = ListSysfsMediaDevices(MakeFixture(folder, "none"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(ListSysfsMediaDevices(folder / "missing"));
}

TEST(SysfsMediaDevicesTest, OnlyTheVendorCodecOnTheVendorDriverIsDetected) {
  TempFolder folder;
  for (const auto& [kind, expected] : {std::pair{"vendor", true}, std::pair{"generic", false},
                                       std::pair{"usb", false}, std::pair{"none", false}}) {
    FixtureAudio audio(MakeFixture(folder, kind));
    EXPECT_EQ(DetectVendorCodec(&audio), expected) << kind;
  }
  FixtureAudio missing(folder / "missing");
  EXPECT_FALSE(DetectVendorCodec(&missing));
}

TEST(SysfsMediaDevicesTest, DamagedCodecEntriesAreSkipped) {
  TempFolder folder;
  const auto root = MakeFixture(folder, "vendor");
  std::filesystem::create_directories(root / "class/sound/hwC1D0");  // no attributes at all
  std::ofstream(root / "class/sound/hwC1D2") << "not a folder";
  const auto devices = ListSysfsMediaDevices(root);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->front().service, "IntcAzAudAddService");
}

TEST(SysfsMediaDevicesTest, RootComesFromTheEnvironment) {
  ::setenv("ORV_SYSFS_ROOT", "/tmp/fixture", 1);
  EXPECT_EQ(SysfsRoot(), std::filesystem::path("/tmp/fixture"));
  ::unsetenv("ORV_SYSFS_ROOT");
  EXPECT_EQ(SysfsRoot(), std::filesystem::path("/sys"));
}

}  // namespace
}  // namespace orv::test
