// OrvMsg: finds a window of the suite by class and posts or sends it a
// message, for technicians and tests.
#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <vector>

#include "platform/window/linux/LinuxWindowSystem.h"
#include "tools/orvmsg/OrvMsgCommandLine.h"

namespace {

constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoAnswer = 3;

// Find the window first, since each verb needs its handle, and end early where a verb is done:
// find after printing the handle, post as soon as PostMessage returns. Send and command share the
// SendMessage path below.
int Run(orv::WindowSystem& windows, const orv::OrvMsgRequest& request) {
  using Verb = orv::OrvMsgRequest::Verb;
  const orv::HWND hwnd = windows.FindWindow(request.className);
  if (hwnd == orv::kNoWindow) {
    std::fprintf(stderr, "OrvMsg: no window of class \"%s\"\n", request.className.c_str());
    return kExitNotFound;
  }
  if (request.verb == Verb::Find) {
    std::printf("0x%llx\n", static_cast<unsigned long long>(hwnd));
    return 0;
  }
  orv::UINT msg = request.msg;
  // A name takes the place of the number in request.msg. Zero back from RegisterWindowMessage
  // means no number was assigned, so nothing is posted or sent.
  if (!request.msgName.empty()) {
    msg = windows.RegisterWindowMessage(request.msgName);
    if (msg == 0) {
      std::fprintf(stderr, "OrvMsg: cannot register the message \"%s\"\n", request.msgName.c_str());
      return kExitNoAnswer;
    }
  }
  if (request.verb == Verb::Post) {
    if (!windows.PostMessage(hwnd, msg, request.wParam, request.lParam)) {
      std::fprintf(stderr, "OrvMsg: the window is gone\n");
      return kExitNotFound;
    }
    return 0;
  }
  const auto result =
      windows.SendMessage(hwnd, msg, request.wParam, request.lParam, request.timeout);
  if (!result) {
    std::fprintf(stderr, "OrvMsg: no answer from the window\n");
    return kExitNoAnswer;
  }
  // Command waits for its answer just as send does, but only its exit status reports it; stdout
  // stays empty.
  if (request.verb == Verb::Send) std::printf("%lld\n", static_cast<long long>(*result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are read before QCoreApplication gets argc and argv, because Qt may remove options
  // it knows from them. A malformed line also ends here without needing a session bus.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto request = orv::ParseOrvMsgArgs(args);
  if (!request) {
    std::fputs(orv::kOrvMsgUsage.data(), stderr);
    return kExitUsage;
  }
  QCoreApplication app(argc, argv);
  if (!QDBusConnection::sessionBus().isConnected()) {
    std::fputs("OrvMsg: no session bus\n", stderr);
    return kExitNotFound;
  }
  auto windows = orv::MakeLinuxWindowSystem();
  if (!windows) return kExitNotFound;
  return Run(*windows, *request);
}
