/*
 * Builds miniature sysfs trees on disk and checks which Windows-style hardware IDs come out of
 * them. Each test lays out files through SysfsTree and hands a HID device folder to
 * ReadHidSysfsIdentity; where an identity comes back, BuildHardwareIds turns it into strings that
 * are compared in order. The uevent file supplies bus, vendor and product, while the USB folders
 * above it supply interface and revision. Without a usable uevent there is no identity at all,
 * whereas a missing interface or revision only shortens the IDs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/hid/linux/SysfsHardwareIds.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// A small sysfs tree in a temporary folder: file path -> content.
class SysfsTree {
 public:
  explicit SysfsTree(const std::map<std::string, std::string>& files) {
    // Process ID plus counter keeps trees apart, both between test programs running at once and
    // between trees that live side by side in one test.
    root_ = fs::temp_directory_path() /
            ("orv-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // A run that crashed may have left a folder of the same name, and its files would mix with
    // this tree's.
    fs::remove_all(root_);
    for (const auto& [path, content] : files) {
      fs::create_directories((root_ / path).parent_path());
      // The temporary stream closes at the end of the statement, so the content is in the file
      // before the code under test reads it.
      std::ofstream(root_ / path) << content;
    }
  }
  ~SysfsTree() { fs::remove_all(root_); }
  fs::path operator/(const std::string& path) const { return root_ / path; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// Ends in a slash because file and folder names are appended to it directly.
const std::string kUsbInterface = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.1/";
// HID_ID holds bus, vendor and product in hex: 0003:000004B4:00008000 has to come out as bus 3,
// VID_04B4 and PID_8000.
const std::string kPanelUevent =
    "DRIVER=hid-generic\nHID_ID=0003:000004B4:00008000\nHID_NAME=Cypress Panel\n"
    "HID_PHYS=usb-0000:00:14.0-1/input1\nMODALIAS=hid:b0003g0001v000004B4p00008000\n";

TEST(SysfsHardwareIds, UsbDeviceGivesBothFormsWithInterface) {
  SysfsTree tree({{"devices/pci0000:00/0000:00:14.0/usb1/1-1/bcdDevice", "0100\n"},
                  {kUsbInterface + "bInterfaceNumber", "01\n"},
                  {kUsbInterface + "0003:04B4:8000.0001/uevent", kPanelUevent}});
  // Reached the way enumeration does, through the hidraw node's link.
  fs::create_directories(tree / "class/hidraw/hidraw0");
  // bInterfaceNumber and bcdDevice lie above the link's target, not above class/hidraw/hidraw0, so
  // they are found only if the link is resolved before walking up.
  fs::create_directory_symlink(tree / (kUsbInterface + "0003:04B4:8000.0001"),
                               tree / "class/hidraw/hidraw0/device");
  auto identity = ReadHidSysfsIdentity(tree / "class/hidraw/hidraw0/device");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->bus, 3);
  // Order counts in this comparison: the more specific ID, with the revision, comes first.
  EXPECT_EQ(BuildHardwareIds(*identity),
            (std::vector<std::string>{"HID\\VID_04B4&PID_8000&REV_0100&MI_01",
                                      "HID\\VID_04B4&PID_8000&MI_01"}));
}

TEST(SysfsHardwareIds, InterfaceAndRevisionSources) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string hidDir;
    std::vector<std::string> ids;
  };
  // Keeps its trailing slash when used as hidDir, so a folder path ending in one has to work too.
  const std::string uhid = "devices/virtual/misc/uhid/0003:04B4:8000.0002/";
  // Where sources disagree, the expected IDs show which one counts: in the first case HID_PHYS
  // says input1 but bInterfaceNumber says 00, giving MI_00. Behind the receiver, neither its
  // interface 02 and revision 1201 nor the "input2:1" may reach the IDs, which leaves vendor and
  // product alone.
  const Case cases[] = {
      {"another interface of the device: the USB node wins over HID_PHYS",
       {{"devices/usb1/1-1/bcdDevice", "0100\n"},
        {"devices/usb1/1-1/1-1:1.0/bInterfaceNumber", "00\n"},
        {"devices/usb1/1-1/1-1:1.0/0003:04B4:8000.0003/uevent", kPanelUevent}},
       "devices/usb1/1-1/1-1:1.0/0003:04B4:8000.0003",
       {"HID\\VID_04B4&PID_8000&REV_0100&MI_00", "HID\\VID_04B4&PID_8000&MI_00"}},
      {"uhid device: interface from HID_PHYS, no revision",
       {{uhid + "uevent", "HID_ID=0003:000004B4:00008000\nHID_PHYS=orv-panel-sim/input1\n"}},
       uhid,
       {"HID\\VID_04B4&PID_8000&MI_01"}},
      {"uhid device without an input number in HID_PHYS",
       {{uhid + "uevent", "HID_ID=0003:000004B4:00008000\nHID_PHYS=orv-panel-sim\n"}},
       uhid,
       {"HID\\VID_04B4&PID_8000"}},
      {"device behind a receiver: its parent is a HID device, HID_PHYS has a suffix",
       {{"devices/usb1/1-1/bcdDevice", "1201\n"},
        {"devices/usb1/1-1/1-1:1.2/bInterfaceNumber", "02\n"},
        {"devices/usb1/1-1/1-1:1.2/0003:046D:C52B.0003/0003:046D:4024.0004/uevent",
         "HID_ID=0003:0000046D:00004024\nHID_PHYS=usb-0000:00:14.0-1/input2:1\n"}},
       "devices/usb1/1-1/1-1:1.2/0003:046D:C52B.0003/0003:046D:4024.0004",
       {"HID\\VID_046D&PID_4024"}},
      {"USB interface without bcdDevice above it",
       {{"devices/usb1/1-1/1-1:1.1/bInterfaceNumber", "01\n"},
        {"devices/usb1/1-1/1-1:1.1/0003:04B4:8000.0005/uevent", kPanelUevent}},
       "devices/usb1/1-1/1-1:1.1/0003:04B4:8000.0005",
       {"HID\\VID_04B4&PID_8000&MI_01"}},
  };
  for (const Case& c : cases) {
    SysfsTree tree(c.files);
    auto identity = ReadHidSysfsIdentity(tree / c.hidDir);
    ASSERT_TRUE(identity) << c.what;
    EXPECT_EQ(BuildHardwareIds(*identity), c.ids) << c.what;
  }
}

TEST(SysfsHardwareIds, MissingOrBrokenFilesGiveNoIdentity) {
  const std::string dir = "devices/virtual/misc/uhid/0003:04B4:8000.0002/";
  // In order: an empty file, no HID_ID line, a HID_ID with only two fields, a vendor that is not
  // hex, and a vendor of 000104B4, which does not fit in 16 bits and must not be cut down to 04B4.
  for (const char* uevent :
       {"", "HID_NAME=x\n", "HID_ID=0003:000004B4\n", "HID_ID=0003:0000XYZ4:00008000\n",
        "HID_ID=0003:000104B4:00008000\n"}) {
    SysfsTree tree({{dir + "uevent", uevent}});
    EXPECT_FALSE(ReadHidSysfsIdentity(tree / dir)) << uevent;
  }
  // Here the device folder exists but has no uevent; the last check uses a folder that does not
  // exist at all.
  SysfsTree empty({{dir + "other", ""}});
  EXPECT_FALSE(ReadHidSysfsIdentity(empty / dir));
  EXPECT_FALSE(ReadHidSysfsIdentity(empty / "no/such/device"));
}

}  // namespace
}  // namespace orv
