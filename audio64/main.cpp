// OrvRetkCtrl: the audio companion, started hidden by the hub with
// "BtnID:<hex>" to apply an audio button in its own process.
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio64/COrvRetkCtrlApp.h"
#include "platform/linux/LinuxPlatform.h"

namespace {

// Tests shorten the idle time with ORV_RETK_IDLE_MS; the program's own is
// 60 s.
std::chrono::milliseconds IdleTime() {
  const char* text = std::getenv("ORV_RETK_IDLE_MS");
  if (!text || !*text) return orv::kRetkIdleTime;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value > 0 ? std::chrono::milliseconds(value) : orv::kRetkIdleTime;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  QCoreApplication qtApp(argc, argv);
  orv::LinuxPlatform platform;
  orv::COrvRetkCtrlApp app(platform.Get(), IdleTime());
  if (!app.InitInstance(arguments)) return 0;
  const int code = QCoreApplication::exec();
  app.ExitInstance();
  return code;
}
