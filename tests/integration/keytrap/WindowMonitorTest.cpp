// The window monitor of the real KeyTrap library on a real X server (Xvfb):
// windows that another client creates, activates and destroys reach a test
// window of the suite as the monitor's three messages.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <deque>
#include <mutex>

#include "X11Client.h"
#include "common/Messages.h"
#include "keytrap/KeyTrap.h"
#include "platform/library/linux/DlLibraries.h"
#include "platform/window/X11Windows.h"
#include "platform/window/linux/LinuxWindowSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RequireServer.h"

namespace orv::test {
namespace {

// One registered message as it reached the test window. The window handle is dropped, because the
// recorder serves a single window.
struct Message {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class Recorder final : public MessageHandler {
 public:
  LRESULT WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Registered window messages have numbers from 0xC000 up. Everything below that is ordinary
    // window traffic and would otherwise be taken for a monitor message by Next().
    if (msg >= 0xC000) messages.push_back({msg, wParam, lParam});
    return 0;
  }
  // Oldest first. Next() takes from the front, so an unexpected extra message shows up in the
  // following check instead of being lost.
  std::deque<Message> messages;
};

// The event loop that delivers the monitor's messages to the test window.
QCoreApplication& App() {
  // QCoreApplication keeps references to argc and argv, so both must live as long as the
  // application; hence the statics.
  static int argc = 1;
  static char name[] = "keytrap_monitor_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class WindowMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfbProgram = ServerProgram("ORV_XVFB", "/usr/bin/Xvfb");
    ORV_SKIP_UNLESS_INSTALLED(xvfbProgram);
    App();
    // With -displayfd Xvfb picks a free display number itself and writes it to the descriptor once
    // it is ready. A line of "99" becomes DISPLAY ":99" below, so no fixed number can clash with
    // another server.
    xvfb = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfbProgram, "-displayfd", "{fd}", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb->Running()) << "Xvfb is installed but did not start";
    qputenv("DISPLAY", (":" + xvfb->ReadyLine()).c_str());
    // A section of the test's own, not the user's.
    ::setenv("ORV_KEYTRAP_SECTION", section.c_str(), 1);
    // Created only after DISPLAY is set, since X connections made from here on have to reach the
    // Xvfb started above.
    windows = MakeLinuxWindowSystem();
    ASSERT_TRUE(windows);
    window = windows->CreateWindow("KeyTrapMonitorProbe", "", recorder);
    library = MakeLinuxLibraries()->Load("KeyTrap.dll");
    ASSERT_TRUE(library) << "libKeyTrap.so not found (LD_LIBRARY_PATH)";
    hookAP = reinterpret_cast<KeyTrapHookFn>(library->Symbol("HookAP"));
    unhookAP = reinterpret_cast<KeyTrapUnhookFn>(library->Symbol("UnhookAP"));
    ASSERT_TRUE(hookAP && unhookAP);
    // Registered numbers are known only at run time, so the tests compare against these three
    // values and not against constants.
    created = windows->RegisterWindowMessage(kMsgMonitorAp);
    activated = windows->RegisterWindowMessage(kMsgMonitorApActivate);
    destroyed = windows->RegisterWindowMessage(kMsgMonitorApDestroy);
  }
  // Also runs when SetUp skipped or failed half-way, so unhookAP may still be null. The order
  // matters: unhookAP points into the library and must be called before the library is released,
  // and the window goes before the system that made it.
  void TearDown() override {
    if (unhookAP) unhookAP();
    library.reset();
    window.reset();
    windows.reset();
    ::shm_unlink(section.c_str());
  }

  // The next monitor message, waited for on the event loop.
  std::optional<Message> Next(int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    // Processes events in slices of at most 20 ms until a message is queued or the time is up. A
    // message already queued is returned without waiting. An empty result means the timeout
    // passed, which the tests also use to show that nothing was sent.
    while (recorder.messages.empty() && timer.elapsed() < timeoutMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (recorder.messages.empty()) return std::nullopt;
    Message next = recorder.messages.front();
    recorder.messages.pop_front();
    return next;
  }

  // The process ID keeps test processes running at the same time from sharing a section.
  std::string section = "/OrvKeyTrap.monitortest." + std::to_string(::getpid());
  std::unique_ptr<ChildProcess> xvfb;
  std::unique_ptr<WindowSystem> windows;
  // Declared before the window that refers to it, so it is destroyed after that window.
  Recorder recorder;
  std::unique_ptr<Window> window;
  std::unique_ptr<LoadedLibrary> library;
  KeyTrapHookFn hookAP = nullptr;
  KeyTrapUnhookFn unhookAP = nullptr;
  UINT created = 0, activated = 0, destroyed = 0;
};

TEST_F(WindowMonitorTest, AnotherClientsWindowsArriveAsTheThreeMessages) {
  X11Client client;
  ASSERT_TRUE(client.Connected());
  // Created before the hook. If the monitor reported it, the first Next() would return its handle
  // instead of the player's and fail.
  const auto before = client.Create("Existing");  // known, not reported
  unsigned int slot = 0;
  ASSERT_EQ(hookAP(library->ModuleHandle(), window->Handle(), &slot), 1);
  EXPECT_EQ(slot, created);
  // An arbitrary marker: the repeated call still returns 1, but must not write the message number
  // over it.
  unsigned int untouched = 0x77;
  EXPECT_EQ(hookAP(library->ModuleHandle(), window->Handle(), &untouched), 1);
  EXPECT_EQ(untouched, 0x77u) << "a second HookAP leaves the slot";

  const auto player = client.Create("WMPlayerApp");
  auto message = Next();
  ASSERT_TRUE(message) << "no created message";
  EXPECT_EQ(message->msg, created);
  EXPECT_EQ(message->wParam, X11WindowHandle(player));
  EXPECT_EQ(windows->GetClassName(message->wParam), "WMPlayerApp");

  client.Focus(player);
  message = Next();
  ASSERT_TRUE(message) << "no activated message";
  EXPECT_EQ(message->msg, activated);
  EXPECT_EQ(message->wParam, X11WindowHandle(player));
  // Create() makes a 200 by 100 window by default, which does not cover the screen, so lParam is
  // 0. The cinema window below takes the screen's own size and gets a nonzero lParam.
  EXPECT_EQ(message->lParam, 0) << "not full-screen";

  const auto cinema = client.Create("Cinema", true);
  message = Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->msg, created);
  client.Focus(cinema);
  message = Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->msg, activated);
  EXPECT_NE(message->lParam, 0) << "full-screen";

  client.Destroy(player);
  message = Next();
  ASSERT_TRUE(message) << "no destroyed message";
  EXPECT_EQ(message->msg, destroyed);
  EXPECT_EQ(message->wParam, X11WindowHandle(player));

  // This window never had a created message, yet its end is reported: the monitor also tracks
  // windows that existed before the hook.
  client.Destroy(before);
  message = Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->msg, destroyed);
  EXPECT_EQ(message->wParam, X11WindowHandle(before));

  EXPECT_EQ(unhookAP(), 1);
  // One creation and one destruction, both of which gave a message while the hook was set. The
  // wait below has to run out with the queue still empty.
  client.Create("AfterUnhook");
  client.Destroy(cinema);
  EXPECT_FALSE(Next(1500)) << "nothing after UnhookAP";
}

// Under a window manager the monitor follows its client list and active
// window; the client's own mapping at the root is no notice then.
TEST_F(WindowMonitorTest, WithAWindowManagerItsClientListAndActiveWindowCount) {
  X11Client manager;
  ASSERT_TRUE(manager.Connected());
  // A real window ID for the check property. This and the empty client list are on the root before
  // HookAP, so the monitor starts with a window manager in place.
  const auto check = manager.CreateHidden();
  manager.SetRootWindows("_NET_SUPPORTING_WM_CHECK", {check});
  manager.SetRootWindows("_NET_CLIENT_LIST", {});
  unsigned int slot = 0;
  ASSERT_EQ(hookAP(library->ModuleHandle(), window->Handle(), &slot), 1);

  X11Client client;
  const auto player = client.Create("WMPlayerApp");
  EXPECT_FALSE(Next(800)) << "mapped but not yet managed";
  manager.SetRootWindows("_NET_CLIENT_LIST", {player});
  auto message = Next();
  ASSERT_TRUE(message) << "no created message";
  EXPECT_EQ(message->msg, created);
  EXPECT_EQ(windows->GetClassName(message->wParam), "WMPlayerApp");

  // The window stays 200 by 100, so only this state can make lParam nonzero. It is set before the
  // activation so that it is already there when the active window changes.
  client.SetFullScreenState(player);
  manager.SetRootWindows("_NET_ACTIVE_WINDOW", {player});
  message = Next();
  ASSERT_TRUE(message) << "no activated message";
  EXPECT_EQ(message->msg, activated);
  EXPECT_EQ(message->wParam, X11WindowHandle(player));
  EXPECT_NE(message->lParam, 0) << "full-screen by its state";

  // The window still exists here; leaving the client list alone must count as destroyed. The real
  // destruction afterwards must not produce a second message.
  manager.SetRootWindows("_NET_CLIENT_LIST", {});
  message = Next();
  ASSERT_TRUE(message) << "no destroyed message";
  EXPECT_EQ(message->msg, destroyed);
  EXPECT_EQ(message->wParam, X11WindowHandle(player));
  client.Destroy(player);
  EXPECT_FALSE(Next(800)) << "reported once";
}

}  // namespace
}  // namespace orv::test
