#include "hub/COrvAvCtrlApp.h"

#include <vector>

#include "hub/CommandLineVerbs.h"
#include "platform/debug/Debug.h"

namespace orv {

COrvAvCtrlApp::~COrvAvCtrlApp() { ExitInstance(); }

bool COrvAvCtrlApp::InitInstance(std::string_view commandLine) {
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  return InitInstance(arguments);
}

bool COrvAvCtrlApp::InitInstance(std::span<const std::string> arguments) {
  // A verb makes this process a messenger: it never becomes a hub.
  if (arguments.size() > 1 && ForwardCommandLine(platform_.windows, arguments)) return false;

  MutexResult mutex = platform_.mutexes.CreateMutex(kMutexHub);
  if (mutex.alreadyExisted) {
    DebugLine("orv.hub", "a hub is already running; this copy ends");
    return false;
  }
  // A mutex that cannot be created at all leaves this copy as the only one.
  mutex_ = std::move(mutex.handle);

  frame_ = std::make_unique<CMainFrame>(platform_);
  if (!frame_->IsCreated()) {
    DebugLine("orv.hub", "the main frame window could not be created");
    frame_.reset();
    return false;
  }
  // COM has no counterpart here: the platform's COM runtime needs no
  // per-thread initialisation.
  platform_.windows.PostMessage(frame_->Handle(), WM_COMMAND, cmd::START, 0);
  platform_.windows.ShowWindow(frame_->Handle(), SW_HIDE);
  return true;
}

int COrvAvCtrlApp::ExitInstance() {
  frame_.reset();
  mutex_.reset();
  return 0;
}

}  // namespace orv
