// RegSvr32: registers or unregisters one of the suite's in-process server
// libraries; the exit status tells whether it worked.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/linux/LinuxProcesses.h"
#include "platform/ui/linux/QtMessageBoxes.h"
#include "tools/regsvr32/RegSvr32Command.h"

namespace {

constexpr const char* kCaption = "RegSvr32";

bool HasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

std::filesystem::path OwnFolder() {
  if (auto folder = orv::OwnProgramFolder()) return *folder;
  std::error_code error;
  return std::filesystem::current_path(error);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const orv::RegSvr32Request request = orv::ParseRegSvr32Arguments(arguments);
  // The library's entry points may need the Qt application (the window
  // facility runs on it); a box needs a display as well.
  const bool boxes = !request.silent && HasDisplay();
  std::unique_ptr<QCoreApplication> app;
  if (boxes) {
    app = std::make_unique<QApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }

  orv::RegSvr32Outcome outcome;
  if (request.usage) {
    outcome.exitCode = request.error.empty() ? orv::kRegSvr32Ok : orv::kRegSvr32BadArguments;
    outcome.message = (request.error.empty() ? "" : request.error + "\n\n") + orv::RegSvr32Usage();
  } else {
    outcome = orv::RunRegSvr32(request, OwnFolder());
  }
  if (!request.silent) {
    std::fprintf(outcome.exitCode == 0 ? stdout : stderr, "%s\n", outcome.message.c_str());
    if (boxes) {
      orv::MakeLinuxMessageBoxes()->Show(
          orv::kNoWindow, outcome.message, kCaption,
          outcome.exitCode == 0 ? orv::BoxIcon::Information : orv::BoxIcon::Error);
    }
  }
  return outcome.exitCode;
}
