// orv_test_window: a window of a chosen class for integration tests.
//
//   orv_test_window CLASS [--atom NAME]... [--peer CLASS]
//
// Prints "atom NAME 0xNNNN" for each --atom, then "ready 0xHWND", then one
// line "msg 0xMSG WPARAM LPARAM" per message received (decimal parameters),
// flushed at once. Answers every message with wParam + 2 * lParam.
// Messages with a meaning of their own:
//   0x9001  sleep wParam ms on the window thread (a hung receiver)
//   0x9002  a worker thread posts wParam messages 0x9003 (i, 0), i = 1..,
//           to the window of --peer (default: this window)
//   0x9004  post 0x9005 (wParam, 0) to HWND_BROADCAST
//   0x9006  ShowWindow(the --peer window, wParam)
//   0x9007  SetForegroundWindow(the --peer window)
//   0x9008  print "class NAME" for GetClassName(handle lParam)
// The window's presenter prints "present VISIBLE FOREGROUND".
//   WM_CLOSE  end with exit code lParam
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/linux/LinuxWindowSystem.h"

namespace {

constexpr orv::UINT kHang = 0x9001;
constexpr orv::UINT kWorkerPost = 0x9002;
constexpr orv::UINT kWorkerMessage = 0x9003;
constexpr orv::UINT kBroadcast = 0x9004;
constexpr orv::UINT kBroadcastMessage = 0x9005;
constexpr orv::UINT kShowPeer = 0x9006;
constexpr orv::UINT kForegroundPeer = 0x9007;
constexpr orv::UINT kPrintClass = 0x9008;

class TestWindow final : public orv::MessageHandler {
 public:
  TestWindow(orv::WindowSystem& windows, std::string peer)
      : windows_(windows), peer_(std::move(peer)) {}
  ~TestWindow() override {
    for (auto& worker : workers_) worker.join();
  }

  orv::LRESULT WindowProc(orv::HWND hwnd, orv::UINT msg, orv::WPARAM wParam,
                          orv::LPARAM lParam) override {
    std::printf("msg 0x%x %llu %lld\n", msg, static_cast<unsigned long long>(wParam),
                static_cast<long long>(lParam));
    std::fflush(stdout);
    if (msg == kHang) std::this_thread::sleep_for(std::chrono::milliseconds(wParam));
    if (msg == kWorkerPost) StartWorker(hwnd, wParam);
    if (msg == kBroadcast) windows_.PostMessage(orv::HWND_BROADCAST, kBroadcastMessage, wParam, 0);
    if (msg == kShowPeer) windows_.ShowWindow(windows_.FindWindow(peer_), static_cast<int>(wParam));
    if (msg == kForegroundPeer) windows_.SetForegroundWindow(windows_.FindWindow(peer_));
    if (msg == kPrintClass) {
      const auto name = windows_.GetClassName(static_cast<orv::HWND>(lParam));
      std::printf("class %s\n", name ? name->c_str() : "(none)");
      std::fflush(stdout);
    }
    if (msg == orv::WM_CLOSE) windows_.PostQuitMessage(static_cast<int>(lParam));
    return static_cast<orv::LRESULT>(wParam) + 2 * lParam;
  }

 private:
  void StartWorker(orv::HWND self, orv::WPARAM count) {
    workers_.emplace_back([this, self, count] {
      const orv::HWND target = peer_.empty() ? self : windows_.FindWindow(peer_);
      for (orv::WPARAM i = 1; i <= count; ++i) windows_.PostMessage(target, kWorkerMessage, i, 0);
    });
  }

  orv::WindowSystem& windows_;
  std::string peer_;
  std::vector<std::thread> workers_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fputs("usage: orv_test_window CLASS [--atom NAME]... [--peer CLASS]\n", stderr);
    return 2;
  }
  auto windows = orv::MakeLinuxWindowSystem();
  if (!windows) return 1;
  std::string peer;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--atom") {
      std::printf("atom %s 0x%x\n", argv[i + 1], windows->RegisterWindowMessage(argv[i + 1]));
    } else if (option == "--peer") {
      peer = argv[i + 1];
    }
  }
  TestWindow handler(*windows, peer);
  auto window = windows->CreateWindow(argv[1], argv[1], handler);
  window->SetPresenter([](bool visible, bool foreground) {
    std::printf("present %d %d\n", visible ? 1 : 0, foreground ? 1 : 0);
    std::fflush(stdout);
  });
  std::printf("ready 0x%llx\n", static_cast<unsigned long long>(window->Handle()));
  std::fflush(stdout);
  const int code = app.exec();
  window.reset();
  return code;
}
