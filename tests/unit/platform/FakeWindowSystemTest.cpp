/*
 * The tests run a FakeWindowSystem on a FakeClock, so timer results depend on Advance rather than
 * on real time. A window's messages go to the Recorder it was created with, whether they come from
 * Pump, SendMessage or the end of the window. The tests then compare the recorded messages, or the
 * returned values, with the expected ones.
 */
#include <gtest/gtest.h>

#include "platform/window/fake/FakeWindowSystem.h"

namespace orv {
namespace {

class Recorder final : public MessageHandler {
 public:
  LRESULT WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM) override {
    seen.push_back({msg, wParam});
    // An unusual result, so that SendMessage returning 7 proves that the handler's own answer came
    // back.
    return 7;
  }
  std::vector<std::pair<UINT, WPARAM>> seen;
};

TEST(FakeWindowSystem, TimersFireOnceDueAndCoalesce) {
  FakeClock clock;
  FakeWindowSystem windows(clock);
  Recorder recorder;
  auto window = windows.CreateWindow("OrvAvCtrl", "", recorder);
  windows.SetTimer(window->Handle(), 273, 1000);
  clock.Advance(std::chrono::milliseconds(999));
  EXPECT_EQ(windows.Pump(), 0);
  // Now 5999 ms have passed, enough for five periods of 1000 ms, yet one message is delivered.
  clock.Advance(std::chrono::milliseconds(5000));
  EXPECT_EQ(windows.Pump(), 1);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0], std::make_pair(WM_TIMER, WPARAM{273}));
}

TEST(FakeWindowSystem, TimerPeriodsAreClamped) {
  FakeClock clock;
  FakeWindowSystem windows(clock);
  Recorder recorder;
  auto window = windows.CreateWindow("x", "", recorder);
  windows.SetTimer(window->Handle(), 1, 0);
  EXPECT_EQ(windows.TimerPeriod(window->Handle(), 1), 10u);
  // The same timer id is set again, which replaces its period.
  windows.SetTimer(window->Handle(), 1, 0xFFFFFFFFu);
  EXPECT_EQ(windows.TimerPeriod(window->Handle(), 1), 0x7FFFFFFFu);
}

TEST(FakeWindowSystem, FindWindowIgnoresCaseAndReturnsFirst) {
  FakeClock clock;
  FakeWindowSystem windows(clock);
  Recorder a, b;
  auto first = windows.CreateWindow("OrvAvCtrl", "", a);
  auto second = windows.CreateWindow("orvavctrl", "", b);
  EXPECT_EQ(windows.FindWindow("ORVAVCTRL"), first->Handle());
  EXPECT_EQ(windows.SendMessage(second->Handle(), 0x400, 1, 2, {}), 7);
  // Ending the first window sends its handler WM_DESTROY and lets the search reach the second.
  first.reset();
  EXPECT_EQ(windows.FindWindow("OrvAvCtrl"), second->Handle());
  EXPECT_EQ(a.seen.back().first, WM_DESTROY);
}

TEST(FakeWindowSystem, RegisteredMessagesAsTheRealTable) {
  FakeClock clock;
  FakeWindowSystem windows(clock);
  const UINT id = windows.RegisterWindowMessage("WM_ORV_APP");
  EXPECT_GE(id, 0xC000u);
  EXPECT_EQ(windows.RegisterWindowMessage("wm_orv_app"), id);
  EXPECT_EQ(windows.RegisterWindowMessage(""), 0u);
  EXPECT_EQ(windows.RegisterWindowMessage(std::string(256, 'n')), 0u);
}

}  // namespace
}  // namespace orv
