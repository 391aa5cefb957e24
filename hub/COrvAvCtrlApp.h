#pragma once
// The hub's application object: process start (verbs, single instance, the
// hidden main frame, START) and process end.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "hub/CMainFrame.h"
#include "platform/Platform.h"

namespace orv {

class COrvAvCtrlApp {
 public:
  explicit COrvAvCtrlApp(Platform& platform) : platform_(platform) {}
  ~COrvAvCtrlApp();
  COrvAvCtrlApp(const COrvAvCtrlApp&) = delete;
  COrvAvCtrlApp& operator=(const COrvAvCtrlApp&) = delete;

  // True: the hub runs its message loop; false: the process ends at once
  // (a messenger, a second instance, or no frame). arguments[0] is the program.
  bool InitInstance(std::span<const std::string> arguments);
  // The same for a whole command line, split by the Windows rules.
  bool InitInstance(std::string_view commandLine);
  // Process end: destroys the frame if it still exists, then frees the mutex.
  int ExitInstance();

  CMainFrame* MainFrame() { return frame_.get(); }

 private:
  Platform& platform_;
  std::unique_ptr<NamedMutexHandle> mutex_;
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace orv
