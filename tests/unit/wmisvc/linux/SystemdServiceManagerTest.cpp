// The unit folders as the service manager sees them. Runs without systemd
// (no /run/systemd/system), so Reload and Stop do not reach a bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/fake/FakeRegistry.h"
#include "platform/ui/fake/FakeMessageBoxes.h"
#include "tests/support/TempFolder.h"
#include "wmisvc/OrvWmiIdentity.h"
#include "wmisvc/OrvWmiRegistration.h"
#include "wmisvc/linux/SystemdServiceManager.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
// Both the name handed to the manager and the stem of the unit file the tests look for,
// OrvWmiSvc.service.
constexpr const char* kName = "OrvWmiSvc";

std::string AppIdKey() { return std::string("AppID\\") + orvwmi::kAppIdText; }

class SystemdServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so neither switch is tried where
    // systemd is live.
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
    // The package's unit in the vendor folder; no administrator folder yet,
    // as on a system without systemd.
    fs::create_directories(root_ / "lib");
    std::ofstream(root_ / "lib" / "OrvWmiSvc.service") << "packaged\n";
  }
  fs::path AdminFolder() const { return root_ / "etc" / "systemd" / "system"; }
  // Without the vendor folder the manager is built from the administrator folder alone. The
  // packaged file that SetUp wrote is then unknown to it, which is why Exists is expected to be
  // false in the second test.
  SystemdServiceManager Manager(bool withVendor = true) const {
    return withVendor ? SystemdServiceManager(AdminFolder(), {(root_ / "lib").string()})
                      : SystemdServiceManager(AdminFolder());
  }
  // The two flags are opposites: false registers, true removes. Registry and boxes belong to the
  // fixture, so what registering writes is still there for the removal that follows.
  HRESULT Switch(SystemdServiceManager& manager, bool unregister) {
    return RunRegistrationSwitch(unregister, !unregister, registry_, manager, boxes_,
                                 "/usr/lib/orvkeycenter/OrvWmiSvc");
  }

  // GoogleTest builds a new fixture for each test, so folder, registry and boxes start fresh.
  test::TempFolder root_;
  FakeRegistry registry_;
  FakeMessageBoxes boxes_;
};

TEST_F(SystemdServiceManagerTest, APackagedUnitIsTheServiceAndRemovalLeavesItToThePackage) {
  SystemdServiceManager manager = Manager();
  EXPECT_TRUE(manager.Open()) << "root may create the missing unit folder";
  EXPECT_TRUE(manager.Exists(kName));

  EXPECT_EQ(Switch(manager, false), S_OK);
  EXPECT_FALSE(fs::exists(AdminFolder() / "OrvWmiSvc.service")) << "no second unit beside it";
  // The registry entry is needed even when the package already brings the unit.
  EXPECT_TRUE(registry_.QueryValue(Hive::ClassesRoot, AppIdKey(), "LocalService").has_value());

  EXPECT_EQ(Switch(manager, true), S_OK);
  EXPECT_TRUE(fs::exists(root_ / "lib" / "OrvWmiSvc.service"));
  EXPECT_FALSE(registry_.KeyExists(Hive::ClassesRoot, AppIdKey()));
  // Checked last so that it covers both switches.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(SystemdServiceManagerTest, WithoutAPackagedUnitRegistrationWritesOneAndRemovalDeletesIt) {
  SystemdServiceManager manager = Manager(false);
  EXPECT_FALSE(manager.Exists(kName));
  EXPECT_EQ(Switch(manager, false), S_OK);
  const fs::path unit = AdminFolder() / "OrvWmiSvc.service";
  ASSERT_TRUE(fs::exists(unit)) << "the missing folder is created";
  std::ifstream in(unit);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The path is expected in double quotes, as part of the ExecStart value.
  EXPECT_NE(text.find("ExecStart=\"/usr/lib/orvkeycenter/OrvWmiSvc\""), std::string::npos);

  EXPECT_EQ(Switch(manager, true), S_OK);
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_FALSE(manager.Delete(kName)) << "nothing left to delete";
}

}  // namespace
}  // namespace orv
