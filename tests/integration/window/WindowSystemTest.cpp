// The window system inside one program, on a real session bus: delivery on
// the window thread, sends from other threads, timers, presenting, quitting.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/linux/LinuxWindowSystem.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::thread::id thread;
};

class Recorder final : public MessageHandler {
 public:
  LRESULT WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
    {
      std::lock_guard lock(mutex);
      seen.push_back({msg, wParam, lParam, std::this_thread::get_id()});
    }
    if (onMessage) onMessage(msg, wParam, lParam);
    return static_cast<LRESULT>(wParam) * 10 + lParam;
  }
  std::vector<Received> Seen(UINT msg) {
    std::lock_guard lock(mutex);
    std::vector<Received> out;
    for (const auto& r : seen)
      if (r.msg == msg) out.push_back(r);
    return out;
  }
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
  std::mutex mutex;
  std::vector<Received> seen;
};

// Runs the event loop until `done` holds; false after a generous limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class WindowSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<WindowSystem> windows = MakeLinuxWindowSystem();
  Recorder recorder;
  std::unique_ptr<Window> window = windows->CreateWindow("OrvTestClass", "t", recorder);
  HWND hwnd = window->Handle();
  const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(WindowSystemTest, SendRunsAtOnceOnTheWindowThreadAndWaitsFromOthers) {
  // Same thread: the window procedure runs inside the call, as the hub
  // drives itself.
  EXPECT_EQ(windows->SendMessage(hwnd, WM_COMMAND, 3, 4), 34);
  ASSERT_EQ(recorder.Seen(WM_COMMAND).size(), 1u);

  // Another thread waits until the window thread has handled it.
  std::optional<LRESULT> result;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    result = windows->SendMessage(hwnd, WM_APP, 7, 1);
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(result, 71);
  const auto seen = recorder.Seen(WM_APP);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread, mainThread);
}

TEST_F(WindowSystemTest, SendToABusyWindowIsBoundedAndStillHandledLater) {
  std::optional<LRESULT> result{-1};
  std::thread worker([&] { result = windows->SendMessage(hwnd, WM_APP, 1, 0, 50ms); });
  worker.join();  // the window thread is not pumping: nobody answers
  EXPECT_EQ(result, std::nullopt);
  ASSERT_TRUE(PumpUntil([&] { return !recorder.Seen(WM_APP).empty(); }));
}

TEST_F(WindowSystemTest, PostsFromSeveralThreadsKeepEachSendersOrder) {
  constexpr int kPerSender = 500;
  std::vector<std::thread> senders;
  for (WPARAM sender = 0; sender < 3; ++sender) {
    senders.emplace_back([&, sender] {
      for (int i = 1; i <= kPerSender; ++i)
        EXPECT_TRUE(windows->PostMessage(hwnd, WM_APP, sender, i));
    });
  }
  for (auto& s : senders) s.join();
  ASSERT_TRUE(PumpUntil([&] { return recorder.Seen(WM_APP).size() == 3 * kPerSender; }));
  LPARAM last[3] = {0, 0, 0};
  for (const auto& r : recorder.Seen(WM_APP)) {
    EXPECT_EQ(r.lParam, last[r.wParam] + 1);
    last[r.wParam] = r.lParam;
    EXPECT_EQ(r.thread, mainThread);
  }
}

TEST_F(WindowSystemTest, FindAndClassNameOfOwnWindowsAndMissingOnes) {
  EXPECT_EQ(windows->FindWindow("orvtestclass"), hwnd);
  EXPECT_EQ(windows->GetClassName(hwnd), "OrvTestClass");
  Recorder other;
  auto second = windows->CreateWindow("ORVTESTCLASS", "", other);
  EXPECT_NE(second->Handle(), hwnd);
  EXPECT_EQ(windows->FindWindow("OrvTestClass"), hwnd);
  window.reset();
  EXPECT_EQ(windows->FindWindow("OrvTestClass"), second->Handle());

  EXPECT_EQ(windows->FindWindow("NoSuchClass"), kNoWindow);
  EXPECT_EQ(windows->GetClassName(hwnd), std::nullopt);
  EXPECT_FALSE(windows->PostMessage(hwnd, WM_APP, 0, 0));
  EXPECT_EQ(windows->SendMessage(hwnd, WM_APP, 0, 0, 200ms), std::nullopt);
  EXPECT_FALSE(windows->ShowWindow(hwnd, SW_SHOW));
  EXPECT_EQ(windows->SetTimer(hwnd, 1, 100), 0u);
}

TEST_F(WindowSystemTest, DestroyDeliversWmDestroyAndReleasesWaitingSenders) {
  std::optional<LRESULT> result{-1};
  QElapsedTimer elapsed;
  elapsed.start();
  std::thread worker([&] { result = windows->SendMessage(hwnd, WM_APP, 1, 0, 60s); });
  std::this_thread::sleep_for(100ms);  // the send is queued; nobody pumps
  window.reset();
  worker.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_LT(elapsed.elapsed(), 30000) << "the sender waited for its full time limit";
  EXPECT_TRUE(recorder.Seen(WM_APP).empty());
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_EQ(recorder.seen.back().msg, WM_DESTROY);
}

TEST_F(WindowSystemTest, TimersFireThroughTheLoopAreClampedAndCoalesce) {
  EXPECT_EQ(windows->SetTimer(hwnd, 0, 100), 0u);
  // The longest period must not wrap into a short or negative one.
  EXPECT_EQ(windows->SetTimer(hwnd, 7, 0xFFFFFFFFu), 7u);
  // Re-arming with a shorter period takes effect.
  EXPECT_EQ(windows->SetTimer(hwnd, 291, 100000), 291u);
  EXPECT_EQ(windows->SetTimer(hwnd, 291, 20), 291u);
  ASSERT_TRUE(PumpUntil([&] { return !recorder.Seen(WM_TIMER).empty(); }, 5s));
  for (const auto& tick : recorder.Seen(WM_TIMER)) EXPECT_EQ(tick.wParam, 291u);

  // However long the window thread was busy, one WM_TIMER is pending.
  std::this_thread::sleep_for(300ms);
  const auto before = recorder.Seen(WM_TIMER).size();
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.Seen(WM_TIMER).size(), before + 1);

  EXPECT_TRUE(windows->KillTimer(hwnd, 291));
  EXPECT_FALSE(windows->KillTimer(hwnd, 291));
  const auto afterKill = recorder.Seen(WM_TIMER).size();
  std::this_thread::sleep_for(60ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.Seen(WM_TIMER).size(), afterKill);
  for (const auto& tick : recorder.Seen(WM_TIMER)) EXPECT_NE(tick.wParam, 7u);
}

// A window's own delays (the OSD hides two seconds after the last message)
// rely on a timer never firing before its period, as on Windows.
TEST_F(WindowSystemTest, TimersNeverFireBeforeTheirPeriod) {
  QElapsedTimer elapsed;
  std::vector<qint64> ticks;
  recorder.onMessage = [&](UINT msg, WPARAM, LPARAM) {
    if (msg == WM_TIMER) ticks.push_back(elapsed.elapsed());
  };
  for (const UINT period : {330u, 740u, 1300u}) {
    ticks.clear();
    elapsed.start();
    windows->SetTimer(hwnd, 31, period);
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 2; }, 10s));
    windows->KillTimer(hwnd, 31);
    for (size_t k = 0; k < ticks.size(); ++k)
      EXPECT_GE(ticks[k], static_cast<qint64>((k + 1) * period)) << "period " << period;
  }
}

TEST_F(WindowSystemTest, ZeroPeriodIsNoBusyLoopAndKillInsideTheHandlerStops) {
  recorder.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
    if (msg == WM_TIMER && recorder.Seen(WM_TIMER).size() == 3) windows->KillTimer(hwnd, id);
  };
  windows->SetTimer(hwnd, 273, 0);
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_TRUE(PumpUntil([&] { return recorder.Seen(WM_TIMER).size() >= 3; }, 5s));
  // Three ticks of a clamped 10 ms timer cannot come sooner than ~20 ms.
  EXPECT_GE(elapsed.elapsed(), 15);
  PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(recorder.Seen(WM_TIMER).size(), 3u);
}

TEST_F(WindowSystemTest, TimersSetFromAWorkerRunOnTheWindowThread) {
  std::thread([&] { windows->SetTimer(hwnd, 5, 10); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !recorder.Seen(WM_TIMER).empty(); }, 5s));
  EXPECT_EQ(recorder.Seen(WM_TIMER)[0].thread, mainThread);
  std::thread([&] { EXPECT_TRUE(windows->KillTimer(hwnd, 5)); }).join();
}

TEST_F(WindowSystemTest, PresenterRunsOnTheWindowThread) {
  std::vector<std::tuple<bool, bool, std::thread::id>> calls;
  window->SetPresenter([&](bool visible, bool foreground) {
    calls.emplace_back(visible, foreground, std::this_thread::get_id());
  });
  EXPECT_TRUE(windows->ShowWindow(hwnd, SW_SHOW));
  ASSERT_EQ(calls.size(), 1u);  // own thread: at once
  EXPECT_EQ(calls[0], std::make_tuple(true, false, mainThread));
  std::thread([&] {
    EXPECT_TRUE(windows->SetForegroundWindow(hwnd));
    EXPECT_TRUE(windows->ShowWindow(hwnd, SW_HIDE));
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return calls.size() == 3; }));
  EXPECT_EQ(calls[1], std::make_tuple(true, true, mainThread));
  EXPECT_EQ(calls[2], std::make_tuple(false, false, mainThread));
}

TEST_F(WindowSystemTest, BroadcastReachesEveryWindowOfTheProgram) {
  Recorder other;
  auto second = windows->CreateWindow("OrvOther", "", other);
  EXPECT_TRUE(windows->PostMessage(HWND_BROADCAST, WM_APP + 5, 1, 2));
  ASSERT_TRUE(PumpUntil(
      [&] { return !recorder.Seen(WM_APP + 5).empty() && !other.Seen(WM_APP + 5).empty(); }));
}

TEST_F(WindowSystemTest, QuitEndsTheLoopWithTheCodeAfterEarlierMessages) {
  windows->PostMessage(hwnd, WM_APP, 9, 9);
  windows->PostQuitMessage(42);
  EXPECT_EQ(QCoreApplication::exec(), 42);
  EXPECT_EQ(recorder.Seen(WM_APP).size(), 1u);
}

// A window of class CLASS in another program (orv_test_window), whose output
// lines tell what it received.
class OtherProgram {
 public:
  explicit OtherProgram(const QString& className) {
    process_.setProgram(QCoreApplication::applicationDirPath() + "/orv_test_window");
    process_.setArguments({className});
    process_.start();
  }
  ~OtherProgram() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // Waits until the program printed the line.
  bool Printed(const std::string& line, int timeoutMs = 10000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) {
      if (elapsed.elapsed() > timeoutMs) return false;
      process_.waitForReadyRead(50);
      while (process_.canReadLine()) lines_.push_back(process_.readLine().trimmed().toStdString());
    }
    return true;
  }
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : lines_)
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }

 private:
  QProcess process_;
  std::vector<std::string> lines_;
};

// Stops the session bus's daemon until Resume() or the end of the scope.
class BusStopped {
 public:
  explicit BusStopped(pid_t daemon) : daemon_(daemon) { ::kill(daemon_, SIGSTOP); }
  ~BusStopped() { Resume(); }
  void Resume() {
    if (daemon_ != 0) ::kill(daemon_, SIGCONT);
    daemon_ = 0;
  }

 private:
  pid_t daemon_;
};

HWND FindWhenThere(WindowSystem& windows, std::string_view className) {
  HWND found = kNoWindow;
  PumpUntil([&] { return (found = windows.FindWindow(className)) != kNoWindow; });
  return found;
}

// The keyboard hook posts from its own threads for every key; a bus that
// does not answer must not hold them up.
TEST_F(WindowSystemTest, PostsToAnotherProgramGoOutWhileTheBusDoesNotAnswer) {
  const char* daemon = std::getenv("ORV_BUS_PID");
  if (!daemon) GTEST_SKIP() << "ORV_BUS_PID is not set (run under with_bus.sh)";
  OtherProgram target("OrvSilentBusTarget");
  const HWND remote = FindWhenThere(*windows, "OrvSilentBusTarget");
  ASSERT_NE(remote, kNoWindow);
  ASSERT_TRUE(windows->PostMessage(remote, WM_APP, 0, 0));
  ASSERT_TRUE(target.Printed("msg 0x8000 0 0"));

  constexpr int kPosts = 200;
  std::atomic<bool> finished{false};
  BusStopped stopped(static_cast<pid_t>(std::atol(daemon)));
  std::thread hook([&] {
    for (int i = 1; i <= kPosts; ++i) windows->PostMessage(remote, WM_APP, i, 0);
    finished = true;
  });
  // Far below the bus library's 25 s limit for a call that waits: this
  // tells a post that waits for the bus from one that does not.
  const bool returned = PumpUntil([&] { return finished.load(); }, 10s);
  stopped.Resume();
  hook.join();
  EXPECT_TRUE(returned) << "a post waited while the bus did not answer";

  // Once the bus runs again every post arrives, in order.
  ASSERT_TRUE(target.Printed("msg 0x8000 " + std::to_string(kPosts) + " 0"));
  const auto received = target.LinesStartingWith("msg 0x8000 ");
  ASSERT_EQ(received.size(), kPosts + 1u);
  for (int i = 0; i <= kPosts; ++i)
    EXPECT_EQ(received[static_cast<std::size_t>(i)], "msg 0x8000 " + std::to_string(i) + " 0");
}

TEST_F(WindowSystemTest, RegisteredMessagesAreSharedAndCaseBlind) {
  const UINT a = windows->RegisterWindowMessage("WM_ORV_WMP_EVENT");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(MakeLinuxWindowSystem()->RegisterWindowMessage("wm_orv_wmp_event"), a);
  EXPECT_EQ(windows->RegisterWindowMessage(""), 0u);
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
