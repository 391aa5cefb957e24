// Without a session bus the window system still serves the program's own
// windows and fails every call that needs the bus with a debug line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/debug/Debug.h"
#include "platform/window/linux/LinuxWindowSystem.h"

namespace orv {
namespace {

class Counter final : public MessageHandler {
 public:
  LRESULT WindowProc(HWND, UINT msg, WPARAM, LPARAM) override {
    if (msg == WM_APP) ++posted;
    return 5;
  }
  int posted = 0;
};

TEST(WindowSystemWithoutBus, OwnWindowsWorkAndBusCallsFailCleanly) {
  std::vector<std::string> lines;
  SetDebugSink([&](std::string_view category, std::string_view text) {
    if (category == "orv.window") lines.emplace_back(text);
  });
  auto windows = MakeLinuxWindowSystem();
  ASSERT_TRUE(windows);
  Counter counter;
  auto window = windows->CreateWindow("OrvAvCtrl", "", counter);
  ASSERT_TRUE(window);
  EXPECT_EQ(windows->FindWindow("ORVAVCTRL"), window->Handle());
  EXPECT_EQ(windows->SendMessage(window->Handle(), WM_APP + 1, 0, 0), 5);
  EXPECT_TRUE(windows->PostMessage(window->Handle(), WM_APP, 0, 0));
  EXPECT_TRUE(windows->PostMessage(HWND_BROADCAST, WM_APP, 0, 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.posted, 2);

  const HWND elsewhere = window->Handle() + 0x10000;  // another program's handle
  EXPECT_FALSE(windows->PostMessage(elsewhere, WM_APP, 0, 0));
  EXPECT_EQ(windows->SendMessage(elsewhere, WM_APP, 0, 0), std::nullopt);
  EXPECT_EQ(windows->GetClassName(elsewhere), std::nullopt);
  EXPECT_FALSE(windows->ShowWindow(elsewhere, SW_SHOW));
  EXPECT_EQ(windows->FindWindow("OrvEQOSD"), kNoWindow);
  EXPECT_GE(windows->RegisterWindowMessage("WM_ORV_APP"), 0xC000u);

  bool saidWhy = false;
  for (const auto& line : lines) saidWhy |= line.find("no session bus") != std::string::npos;
  EXPECT_TRUE(saidWhy);
  SetDebugSink({});
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  // A bus address that leads nowhere, and a runtime folder of our own.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orv-no-bus", 1);
  char runtime[] = "/tmp/orv-nobus.XXXXXX";
  if (!::mkdtemp(runtime)) return 1;
  ::setenv("XDG_RUNTIME_DIR", runtime, 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(runtime);
  return status;
}
