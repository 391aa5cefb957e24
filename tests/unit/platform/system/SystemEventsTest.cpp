/*
 * Tests the sources of system events that reach a window as messages: sleep and resume from logind
 * over D-Bus, and device events. The sleep tests start a private dbus-daemon, on which FakeLogind
 * plays the service, and RecordingWindows notes what arrives and whether it was sent or posted.
 * Two tests take away logind or the whole bus and check the debug line that explains it. The last
 * one checks the mapping from device events to messages as a plain function, with no bus or
 * window.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/debug/Debug.h"
#include "platform/system/linux/DeviceEventWatch.h"
#include "platform/system/linux/LinuxSystemServices.h"
#include "platform/system/linux/LogindSleepWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/unit/platform/system/FakeLogind.h"
#include "tests/unit/platform/system/RecordingWindows.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::RecordingWindows;

constexpr HWND kTarget = 0x10010;

// Points DBUS_SYSTEM_BUS_ADDRESS at the given address for the test's life.
class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address) {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  // An empty saved_ means the variable was not set before, so it is removed and not left empty.
  ~SystemBusAddress() {
    if (saved_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Polls every 2 ms for at most 10 seconds, for state that another thread changes without giving a
// signal to wait on. The predicate is tested first, so a condition that already holds returns at
// once.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Gives each test its own bus. The member order matters: daemon_ has to be running before address_
// can take the address from its first line, and on the way out the variable is restored before the
// daemon object goes.
class LogindTest : public ::testing::Test {
 protected:
  LogindTest()
      : daemon_({"dbus-daemon", "--config-file=" ORV_TEST_SYSTEM_BUS_CONF, "--nofork",
                 "--print-address={fd}"}),
        address_(daemon_.ReadyLine()) {}

  test::ChildProcess daemon_;
  SystemBusAddress address_;
};

// Sleep waits, through the delay inhibitor, until the window has handled
// PBT_APMSUSPEND; after resume the inhibitor is taken again.
TEST_F(LogindTest, SuspendIsAnnouncedBeforeTheInhibitorIsReleased) {
  ASSERT_TRUE(daemon_.Running());
  test::FakeLogind logind;
  ASSERT_TRUE(logind.Ready());
  RecordingWindows windows;
  bool heldDuringSuspendNotice = false;
  // Set before the watch exists, because the callback runs on the sending thread. RecordingWindows
  // calls it before it records the message, so once WaitFor(1) has returned, the flag is written
  // and can be read here.
  windows.onSend = [&](const RecordingWindows::Message&) {
    heldDuringSuspendNotice = logind.LatestInhibitorHeld();
  };
  LinuxSystemServices services(windows);
  auto source = services.WatchSystemEvents(kTarget);
  EXPECT_EQ(logind.InhibitCalls(), 1);
  EXPECT_TRUE(logind.LatestInhibitorHeld());

  logind.EmitPrepareForSleep(true);
  auto messages = windows.WaitFor(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].sent);
  EXPECT_EQ(messages[0].hwnd, kTarget);
  EXPECT_EQ(messages[0].msg, WM_POWERBROADCAST);
  EXPECT_EQ(messages[0].wParam, PBT_APMSUSPEND);
  EXPECT_LE(messages[0].timeout, 5000ms) << "sleep may not wait longer than logind allows";
  EXPECT_TRUE(heldDuringSuspendNotice);
  // The inhibitor is let go only after the send has returned, on another thread, so the test has
  // to wait for it.
  EXPECT_TRUE(Eventually([&] { return !logind.LatestInhibitorHeld(); }));

  logind.EmitPrepareForSleep(false);
  messages = windows.WaitFor(2);
  ASSERT_EQ(messages.size(), 2u);
  // Resume is posted, since nothing has to wait until the window has handled it.
  EXPECT_FALSE(messages[1].sent);
  EXPECT_EQ(messages[1].wParam, PBT_APMRESUMESUSPEND);
  // FakeLogind stores the new pipe end before it raises the count, so at 2 the latest inhibitor is
  // the new one.
  EXPECT_TRUE(Eventually([&] { return logind.InhibitCalls() == 2; }));
  EXPECT_TRUE(logind.LatestInhibitorHeld());

  source.reset();
  // No waiting here: the inhibitor has to be released by the time reset returns.
  EXPECT_FALSE(logind.LatestInhibitorHeld()) << "the watch lets go of its inhibitor";
}

TEST_F(LogindTest, WithoutLogindTheSourceIsSkipped) {
  ASSERT_TRUE(daemon_.Running());
  std::vector<std::string> lines;
  SetDebugSink([&](std::string_view, std::string_view text) { lines.emplace_back(text); });
  RecordingWindows windows;
  auto loop = std::make_shared<PollLoop>();
  {
    // The bus works, but nobody owns the logind name on it. That is a different case from having
    // no bus, and it is logged with different words.
    LogindSleepWatch watch(loop, windows, kTarget);
    EXPECT_FALSE(watch.Active());
  }
  // The sink refers to the local lines, so it is removed before they go out of scope, and after
  // the watch that may log has gone.
  SetDebugSink({});
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("no logind"), std::string::npos) << lines[0];
}

TEST(SystemEvents, WithoutASystemBusTheOtherSourcesStillRun) {
  // No socket exists at this path, so the connection itself fails.
  SystemBusAddress nowhere("unix:path=/nonexistent/orv-test-bus");
  std::vector<std::string> lines;
  SetDebugSink([&](std::string_view, std::string_view text) { lines.emplace_back(text); });
  RecordingWindows windows;
  auto loop = std::make_shared<PollLoop>();
  {
    LogindSleepWatch watch(loop, windows, kTarget);
    EXPECT_FALSE(watch.Active());
    // Shares the loop with the inactive sleep watch and must become active all the same, as it
    // does not depend on the bus.
    DeviceEventWatch devices(loop, windows, kTarget);
    EXPECT_TRUE(devices.Active());
  }
  SetDebugSink({});
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("no system bus"), std::string::npos) << lines[0];
  EXPECT_TRUE(windows.Messages().empty());
}

// An added or removed device counts only if it has a device node; change and bind do not alter the
// set of nodes. For power_supply the node is irrelevant, and both actions listed report a power
// status change.
TEST(SystemEvents, DeviceEventsMapToTheirMessages) {
  struct Case {
    const char* action;
    const char* subsystem;
    bool devnode;
    bool devNodesChanged;
    bool powerStatusChanged;
  } cases[] = {
      {"add", "hidraw", true, true, false},
      {"remove", "usb", true, true, false},
      {"add", "usb", false, false, false},  // an interface without a node
      {"change", "block", true, false, false},
      {"bind", "usb", true, false, false},
      {"change", "power_supply", false, false, true},
      {"add", "power_supply", false, false, true},
  };
  for (const auto& c : cases) {
    const auto messages = ClassifyDeviceEvent(c.action, c.subsystem, c.devnode);
    EXPECT_EQ(messages.devNodesChanged, c.devNodesChanged) << c.action << " " << c.subsystem;
    EXPECT_EQ(messages.powerStatusChanged, c.powerStatusChanged) << c.action << " " << c.subsystem;
  }
}

}  // namespace
}  // namespace orv
