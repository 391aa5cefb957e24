// The hub's binding of the hook library, against a library of recording
// functions under the name "KeyTrap.dll".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HubFixture.h"
#include "platform/library/fake/FakeLibraries.h"

namespace orv::test {
namespace {

// The id that the fake HookAP writes into the caller's slot; finding it in msgApp proves that the
// hub took it over.
constexpr UINT kMonitorMessage = 0xC4A1;

// Holds both what the fakes recorded and how HookAP is to behave. The defaults describe success:
// result 1 and the slot written. A loadedAtUnhookAP of -1 means UnhookAP was not called.
struct Calls {
  std::vector<std::string> names;
  HWND hookApWindow = 0;
  int hookApResult = 1;
  bool writeSlot = true;
  const FakeLibraries* libraries = nullptr;
  int loadedAtUnhookAP = -1;
};
// The exported functions get no pointer to the test, so they share this global, which SetUp
// resets.
Calls g_calls;

extern "C" int FakeHookAP(void*, std::uint64_t window, unsigned int* slot) {
  g_calls.names.push_back("HookAP");
  g_calls.hookApWindow = window;
  // The slot is written on success alone, and writeSlot can hold it back to give success with an
  // untouched slot.
  if (g_calls.hookApResult == 1 && g_calls.writeSlot && slot) *slot = kMonitorMessage;
  return g_calls.hookApResult;
}
extern "C" int FakeUnhookAP() {
  g_calls.names.push_back("UnhookAP");
  g_calls.loadedAtUnhookAP = g_calls.libraries->LoadedNow();
  return 1;
}
extern "C" int FakeUnhook() {
  g_calls.names.push_back("Unhook");
  return 1;
}
// Recorded under its own name, so a list of calls without "Hook" shows that the keyboard hook was
// left alone.
extern "C" int FakeAnyHook(void*, std::uint64_t, unsigned int*) {
  g_calls.names.push_back("Hook");
  return 1;
}

// Returned by value, so a test can erase one export to play a library that lacks it.
FakeLibraries::Exports FullLibrary() {
  return {{"Hook", reinterpret_cast<void*>(&FakeAnyHook)},
          {"Unhook", reinterpret_cast<void*>(&FakeUnhook)},
          {"HookAP", reinterpret_cast<void*>(&FakeHookAP)},
          {"UnhookAP", reinterpret_cast<void*>(&FakeUnhookAP)}};
}

class KeyTrapBindingTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // All of this must be in place before StartHub, since the hub binds the library while it
    // starts.
    g_calls = Calls{};
    g_calls.libraries = &libraries;
    fakes.platform.libraries = &libraries;
  }
  // No application loop runs here, so ExitInstance is called by hand after the exit command has
  // been handled.
  void Exit() {
    Post(WM_COMMAND, cmd::APP_EXIT, 0);
    app->ExitInstance();
  }

  // Destroyed before the base class's members, which is fine because TearDown has already reset
  // the app that uses it.
  FakeLibraries libraries;
};

TEST_F(KeyTrapBindingTest, MonitorInstalledAtStartAnswersItsMessageAndGoesBeforeUnloading) {
  libraries.Add("KeyTrap.dll", FullLibrary());
  CMainFrame& frame = StartHub();
  EXPECT_EQ(g_calls.names, std::vector<std::string>{"HookAP"});
  EXPECT_EQ(g_calls.hookApWindow, Hub());
  EXPECT_EQ(frame.keyTrap.windowMonitorInstalled, 1);
  EXPECT_EQ(frame.keyTrap.keyboardHookInstalled, 0);
  EXPECT_EQ(frame.msgApp, kMonitorMessage);

  // The monitor's notice of the player's window is a play event 5 s later.
  const HWND player = fakes.windows.AddForeignWindow("WMPlayerApp");
  Post(kMonitorMessage, player, 0);
  EXPECT_EQ(fakes.clock.Sleeps().back(), std::chrono::milliseconds(5000));
  const auto records = fakes.windows.MessagesTo(Hub());
  // The message ends in a play event that the hub gives itself, with lParam 1, after the wait of
  // 5000 ms.
  EXPECT_EQ(records.back().msg, frame.msgWmpEvent);
  EXPECT_EQ(records.back().lParam, 1);

  Exit();
  EXPECT_EQ(g_calls.names, (std::vector<std::string>{"HookAP", "UnhookAP"}));
  EXPECT_EQ(g_calls.loadedAtUnhookAP, 1) << "removed while the library was still loaded";
  EXPECT_EQ(libraries.LoadedNow(), 0);
}

// The missing export leaves a null pointer that the exit path has to step over, and unloading must
// not depend on it.
TEST_F(KeyTrapBindingTest, WithoutUnhookAPTheMonitorStaysAndTheLibraryIsStillUnloaded) {
  auto exports = FullLibrary();
  exports.erase("UnhookAP");
  libraries.Add("KeyTrap.dll", exports);
  CMainFrame& frame = StartHub();
  EXPECT_EQ(frame.keyTrap.windowMonitorInstalled, 1);
  EXPECT_EQ(frame.keyTrap.unhookAP, nullptr);
  Exit();
  EXPECT_EQ(g_calls.names, std::vector<std::string>{"HookAP"});
  EXPECT_EQ(libraries.LoadedNow(), 0);
}

// The flag and the slot are expected separately because they can differ: with an earlier caller's
// monitor, HookAP succeeds and the flag is 1, yet the slot keeps the hub's own message.
struct Failure {
  const char* name;
  bool present;
  bool withHookAP;
  int hookApResult;
  bool writeSlot;
  int expectedFlag;
  bool slotIsMonitor;
};

// GoogleTest finds this overload by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const Failure& value, std::ostream* out) { *out << value.name; }

class KeyTrapBindingCases : public KeyTrapBindingTest,
                            public ::testing::WithParamInterface<Failure> {};

TEST_P(KeyTrapBindingCases, SlotAndFlagFollowTheLibrary) {
  const Failure& c = GetParam();
  auto exports = FullLibrary();
  if (!c.withHookAP) exports.erase("HookAP");
  if (c.present) libraries.Add("KeyTrap.dll", exports);
  // The fake's behaviour must be set before StartHub, which is when HookAP is called.
  g_calls.hookApResult = c.hookApResult;
  g_calls.writeSlot = c.writeSlot;
  CMainFrame& frame = StartHub();
  EXPECT_EQ(frame.keyTrap.windowMonitorInstalled, c.expectedFlag);
  // Registering the same name again returns the same id, so this yields the id the hub got for it.
  const UINT orvApp = fakes.windows.RegisterWindowMessage(kMsgOrvApp);
  EXPECT_EQ(frame.msgApp, c.slotIsMonitor ? kMonitorMessage : orvApp);
  // The player's window still counts when it arrives as "WM_ORV_APP".
  if (!c.slotIsMonitor) {
    Post(orvApp, fakes.windows.AddForeignWindow("WMPlayerApp"), 0);
    EXPECT_EQ(fakes.windows.MessagesTo(Hub()).back().msg, frame.msgWmpEvent);
  }
  Exit();
  EXPECT_EQ(libraries.LoadedNow(), 0);
  const bool unhooked =
      std::find(g_calls.names.begin(), g_calls.names.end(), "UnhookAP") != g_calls.names.end();
  // UnhookAP may be called only for a monitor whose installation succeeded, so it has to follow
  // the flag.
  EXPECT_EQ(unhooked, c.expectedFlag == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTrapBindingCases,
    ::testing::Values(Failure{"no_library", false, true, 1, true, 0, false},
                      Failure{"no_HookAP_export", true, false, 1, true, 0, false},
                      Failure{"HookAP_fails", true, true, 0, true, 0, false},
                      // An earlier caller owns the monitor: success, slot untouched.
                      Failure{"monitor_of_an_earlier_caller", true, true, 1, false, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
