// OrvAvCtrl: the suite's resident hub. Started plainly it becomes the single
// hub with its hidden frame; started with a verb ("DEBUG:", "BTNID:",
// "PCMPD:") it hands the request to the running hub and ends.
#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hub/COrvAvCtrlApp.h"
#include "hub/app/DebugWindow.h"
#include "hub/panel/PanelDialogs.h"
#include "platform/debug/Debug.h"
#include "platform/hid/linux/HidDeviceWatcher.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/process/linux/TerminationSignals.h"
#include "wmisvc/linux/OrvWmiMarshal.h"

namespace {

// Widgets need a display; without one the hub runs on a core application
// and its debug window stays a debug-channel line.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::unique_ptr<QCoreApplication> MakeQtApplication(int& argc, char** argv) {
  if (HasDisplay()) {
    auto app = std::make_unique<QApplication>(argc, argv);
    // The hub lives on while its debug window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
  }
  return std::make_unique<QCoreApplication>(argc, argv);
}

// Shows or hides the debug window with the frame window.
void AttachDebugWindow(orv::CMainFrame& frame, orv::WindowSystem& windows,
                       std::unique_ptr<orv::DebugWindow>& debugWindow) {
  orv::Window* window = frame.FrameWindow();
  if (!window) return;
  const orv::HWND hwnd = frame.Handle();
  window->SetPresenter([&windows, &debugWindow, hwnd](bool visible, bool foreground) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      orv::DebugLine("orv.hub", visible ? "no display: the debug window cannot be shown"
                                        : "debug window hidden");
      return;
    }
    if (!visible) {
      if (debugWindow) debugWindow->hide();
      orv::DebugLine("orv.hub", "debug window hidden");
      return;
    }
    if (!debugWindow) debugWindow = std::make_unique<orv::DebugWindow>(windows, hwnd);
    debugWindow->show();
    if (foreground) {
      debugWindow->raise();
      debugWindow->activateWindow();
    }
    orv::DebugLine("orv.hub", "debug window shown");
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The verbs are read from the arguments as given, before Qt takes its own.
  const std::vector<std::string> arguments(argv, argv + argc);
  std::unique_ptr<QCoreApplication> qtApp = MakeQtApplication(argc, argv);

  // The BIOS-call service object crosses the bus through its marshaler.
  orv::RegisterOrvWmiMarshaler();
  orv::LinuxPlatform platform;
  orv::COrvAvCtrlApp app(platform.Get());
  if (!app.InitInstance(arguments)) return 0;

  orv::CMainFrame& frame = *app.MainFrame();
  // Simulated panels come and go in the simulator folder; hidraw nodes are
  // reported with the other device nodes by the system events.
  auto hidWatcher = orv::HidDeviceWatcher::Start(platform.Get().windows, frame.Handle(),
                                                 orv::HidDeviceWatcher::kSimulatorFolder);
  // The "HID Write" and "Animation Loop?" dialogs need widgets.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    frame.panelDialogs = orv::CreateQtPanelDialogs();
  }

  std::unique_ptr<orv::DebugWindow> debugWindow;
  AttachDebugWindow(frame, platform.Get().windows, debugWindow);
  orv::TerminationSignals terminationSignals([] { QCoreApplication::exit(0); });

  const int code = QCoreApplication::exec();
  debugWindow.reset();
  hidWatcher.reset();
  app.ExitInstance();
  return code;
}
