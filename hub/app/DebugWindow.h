#pragma once
// The visible face of the hub's frame for service work: a small main window
// with the menus "&File", "CMD" and "DEBUG". It appears and hides with the
// frame window ("DEBUG:SHOW" / "DEBUG:"); each menu item sends its command to
// the frame, and closing the window closes the frame, which ends the hub.
#include <QMainWindow>

#include "platform/window/WindowSystem.h"

namespace orv {

class DebugWindow final : public QMainWindow {
  Q_OBJECT

 public:
  DebugWindow(WindowSystem& windows, HWND frame);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void AddCommand(QMenu* menu, const char* caption, UINT id);

  WindowSystem& windows_;
  HWND frame_;
};

}  // namespace orv
