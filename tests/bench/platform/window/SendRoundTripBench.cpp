// SendMessage and PostMessage between two programs on the session bus,
// against the plainest bus round trip (a call answered by the bus daemon
// itself) as reference. The post is timed as its caller sees it (the
// keyboard hook posts and goes on); a send after each batch waits until the
// receiver has had every posted message.
// Run on a bus: bash tests/integration/lib/with_bus.sh build/bench/window_send_bench
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "platform/window/linux/LinuxWindowSystem.h"

namespace {

constexpr const char* kReceiverClass = "OrvBenchReceiver";

// One application, window system and receiver program for the whole run.
struct Setup {
  Setup() {
    static int argc = 1;
    static char name[] = "window_send_bench";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    windows = orv::MakeLinuxWindowSystem();
    const QString receiverPath =
        QCoreApplication::applicationDirPath() + "/../tests/orv_test_window";
    receiver.setProgram(receiverPath);
    receiver.setArguments({kReceiverClass});
    receiver.setStandardOutputFile(QProcess::nullDevice());
    receiver.start();
    for (int i = 0; i < 500 && hwnd == orv::kNoWindow; ++i) {
      hwnd = windows->FindWindow(kReceiverClass);
      if (hwnd == orv::kNoWindow) QThread::msleep(10);
    }
  }
  ~Setup() {
    if (hwnd != orv::kNoWindow) windows->PostMessage(hwnd, orv::WM_CLOSE, 0, 0);
    receiver.waitForFinished(5000);
  }
  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<orv::WindowSystem> windows;
  QProcess receiver;
  orv::HWND hwnd = orv::kNoWindow;
};

Setup* Shared() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
  static Setup setup;
  return &setup;
}

void BM_SendMessageBetweenPrograms(benchmark::State& state) {
  Setup* setup = Shared();
  if (!setup || setup->hwnd == orv::kNoWindow) {
    state.SkipWithError("no session bus or no receiver (run under with_bus.sh)");
    return;
  }
  orv::WPARAM i = 0;
  for (auto _ : state) {
    auto result = setup->windows->SendMessage(setup->hwnd, 0x8001, ++i, 0);
    if (!result || *result != static_cast<orv::LRESULT>(i)) {
      state.SkipWithError("wrong or missing answer");
      return;
    }
  }
}
BENCHMARK(BM_SendMessageBetweenPrograms)->Unit(benchmark::kMicrosecond);

void BM_PostMessageToAnotherProgram(benchmark::State& state) {
  Setup* setup = Shared();
  if (!setup || setup->hwnd == orv::kNoWindow) {
    state.SkipWithError("no session bus or no receiver (run under with_bus.sh)");
    return;
  }
  orv::WPARAM i = 0;
  for (auto _ : state) {
    if (!setup->windows->PostMessage(setup->hwnd, 0x8002, ++i, 0)) {
      state.SkipWithError("the post failed");
      return;
    }
  }
  // One round trip spread over the batch: the receiver has had every post.
  if (!setup->windows->SendMessage(setup->hwnd, 0x8001, 0, 0, std::chrono::seconds(30))) {
    state.SkipWithError("the receiver did not catch up");
  }
}
BENCHMARK(BM_PostMessageToAnotherProgram)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_BusDaemonRoundTrip(benchmark::State& state) {
  Setup* setup = Shared();
  if (!setup) {
    state.SkipWithError("no session bus (run under with_bus.sh)");
    return;
  }
  // The same kind of blocking call, answered by the daemon without a hop to
  // another program: the floor under any message between two programs.
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
  for (auto _ : state) {
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      state.SkipWithError("the bus daemon did not answer");
      return;
    }
  }
}
BENCHMARK(BM_BusDaemonRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_FindWindow(benchmark::State& state) {
  Setup* setup = Shared();
  if (!setup || setup->hwnd == orv::kNoWindow) {
    state.SkipWithError("no session bus or no receiver (run under with_bus.sh)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(setup->windows->FindWindow(kReceiverClass));
}
BENCHMARK(BM_FindWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
