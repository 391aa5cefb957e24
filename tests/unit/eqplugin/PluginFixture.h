#pragma once
// The plug-in on the fakes: a hub window of another program that records
// what the plug-in posts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/Messages.h"
#include "eqplugin/COrvEQBkgd.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/window/fake/FakeWindowSystem.h"

namespace orv::test {

class PluginTest : public ::testing::Test {
 protected:
  // The plug-in's objects share the test's window facility.
  std::shared_ptr<WindowSystem> Windows() {
    return std::shared_ptr<WindowSystem>(&windows_, [](WindowSystem*) {});
  }
  ComPtr<IWMPPluginUI> NewPlugin() {
    ComPtr<IWMPPluginUI> plugin;
    EXPECT_EQ(
        COrvEQBkgd::CreateInstance(Windows(), nullptr, IWMPPluginUI::kIid, plugin.ReceiveVoid()),
        S_OK);
    return plugin;
  }
  // The lParams of "WM_ORV_WMP_EVENT" the hub received, in order.
  std::vector<LPARAM> HubStates() {
    std::vector<LPARAM> states;
    const UINT message = windows_.RegisterWindowMessage(kMsgOrvWmpEvent);
    for (const auto& record : windows_.MessagesTo(hub_)) {
      if (record.msg != message) continue;  // broadcasts reach the hub too
      EXPECT_EQ(record.wParam, 0u);
      EXPECT_FALSE(record.sent);
      states.push_back(record.lParam);
    }
    return states;
  }

  FakeClock clock_;
  FakeWindowSystem windows_{clock_};
  HWND hub_ = windows_.AddForeignWindow(kClassHub);
};

}  // namespace orv::test
