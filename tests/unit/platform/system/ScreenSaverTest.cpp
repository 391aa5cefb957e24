/*
 * Runs the display power notification against a real X server, a private Xvfb. A second connection
 * to that server forces the screen saver on and off, and RecordingWindows collects what the watch
 * delivers to the target window. DISPLAY decides which server the watch connects to, so it is set
 * before registration, and the second test shows that registration fails without a usable one.
 */
#include <gtest/gtest.h>

#include "platform/system/linux/LinuxSystemServices.h"
#include "tests/support/ChildProcess.h"
#include "tests/unit/platform/system/RecordingWindows.h"

// Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include "tests/support/RequireServer.h"
// clang-format on

namespace orv {
namespace {

constexpr orv::HWND kTarget = 0x10020;

// Sets DISPLAY, or removes it when given null, and puts the old state back at the end of the
// scope. An empty saved_ means the variable did not exist, so it is removed again instead of being
// set to an empty string.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    if (value) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~DisplayVariable() {
    if (saved_) {
      setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Keeps the values in order of arrival: 1 for display on, 0 for off.
std::vector<LPARAM> DisplayPowerValues(const std::vector<test::RecordingWindows::Message>& all) {
  std::vector<LPARAM> values;
  for (const auto& m : all) {
    if (m.hwnd == kTarget && m.msg == WM_POWERBROADCAST && m.wParam == PBT_POWERSETTINGCHANGE) {
      values.push_back(m.lParam);
    }
  }
  return values;
}

// The display counts as off while the X screen saver is on: the state at
// registration first, then each change.
TEST(ScreenSaverWatch, ReportsDisplayPowerFromTheScreenSaver) {
  ORV_SKIP_UNLESS_INSTALLED(std::string("/usr/bin/Xvfb"));
  test::ChildProcess xvfb({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.Running()) << "Xvfb is installed but did not start";
  // Xvfb picks a free display number itself and reports it through -displayfd once it accepts
  // connections.
  const std::string name = ":" + xvfb.ReadyLine();
  DisplayVariable display(name.c_str());
  test::RecordingWindows windows;
  LinuxSystemServices services(windows);
  auto watch = services.RegisterDisplayPowerNotification(kTarget);
  ASSERT_TRUE(watch);
  // Read without waiting: the initial state has to be delivered before registration returns.
  EXPECT_EQ(DisplayPowerValues(windows.Messages()), std::vector<LPARAM>{1});

  Display* control = XOpenDisplay(name.c_str());
  ASSERT_NE(control, nullptr);
  XForceScreenSaver(control, ScreenSaverActive);
  // Xlib buffers requests, and without the flush the server might not see this one before WaitFor
  // gives up.
  XFlush(control);
  EXPECT_EQ(DisplayPowerValues(windows.WaitFor(2)), (std::vector<LPARAM>{1, 0}));
  XForceScreenSaver(control, ScreenSaverReset);
  XFlush(control);
  EXPECT_EQ(DisplayPowerValues(windows.WaitFor(3)), (std::vector<LPARAM>{1, 0, 1}));
  XCloseDisplay(control);
  watch.reset();
}

TEST(ScreenSaverWatch, NoDisplayMeansNoNotification) {
  test::RecordingWindows windows;
  LinuxSystemServices services(windows);
  {
    DisplayVariable none(nullptr);
    EXPECT_EQ(services.RegisterDisplayPowerNotification(kTarget), nullptr);
  }
  {
    // Here the variable is set but no server answers, which has to end the same way as no variable
    // at all.
    DisplayVariable unreachable(":9999");
    EXPECT_EQ(services.RegisterDisplayPowerNotification(kTarget), nullptr);
  }
  EXPECT_TRUE(windows.Messages().empty());
}

}  // namespace
}  // namespace orv
