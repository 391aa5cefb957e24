/*
 * Builds a small Qt window that acts as a remote control for the hub's frame. The constructor
 * stores the window system and the frame handle, then BuildMenus hands each caption and command ID
 * to AddCommand. A chosen item or a close request becomes a message to that frame, so no command
 * is carried out here. The window system is held by reference and must outlive this window.
 */
#include "hub/app/DebugWindow.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "common/Messages.h"

namespace orv {

DebugWindow::DebugWindow(WindowSystem& windows, HWND frame) : windows_(windows), frame_(frame) {
  setWindowTitle(QStringLiteral("OrvAvCtrl"));
  resize(200, 150);
  BuildMenus();
}

void DebugWindow::AddCommand(QMenu* menu, const char* caption, UINT id) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  // The lambda copies the ID, because the parameter is gone by the time an item is chosen. Passing
  // this as the context object ends the connection when the window is destroyed, so the lambda
  // cannot run on a dead window.
  connect(action, &QAction::triggered, this,
          [this, id] { windows_.SendMessage(frame_, WM_COMMAND, id, 0); });
}

void DebugWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // The ampersand marks the following letter as the keyboard mnemonic, here the x.
  AddCommand(file, "E&xit", cmd::APP_EXIT);

  QMenu* commands = menuBar()->addMenu(QStringLiteral("CMD"));
  AddCommand(commands, "START", cmd::START);
  AddCommand(commands, "Init Connection", cmd::INIT_CONNECTION);
  AddCommand(commands, "WRITE", cmd::WRITE);
  // The submenu gets its own pointer, so its two items go to mail while later ones return to
  // commands.
  QMenu* mail = commands->addMenu(QStringLiteral("MAIL_ANIMATION"));
  AddCommand(mail, "ANIMATION", cmd::ANIMATION);
  AddCommand(mail, "LOOP CYCLE?", cmd::LOOP_CYCLE);
  AddCommand(commands, "CPU ANIMATION", cmd::CPU_ANIMATION);
  AddCommand(commands, "BOOTLOADER MODE", cmd::BOOTLOADER_MODE);
  AddCommand(commands, "FIRMWARE VERSION", cmd::FIRMWARE_VERSION);
  AddCommand(commands, "Get CPU SPEED", cmd::GET_CPU_SPEED);
  AddCommand(commands, "Get BATTERY CAPACITY", cmd::GET_BATTERY_CAPACITY);
  AddCommand(commands, "Get FAN SPEED", cmd::GET_FAN_SPEED);
  AddCommand(commands, "Get TEMPERATURE", cmd::GET_TEMPERATURE);
  AddCommand(commands, "Get TIME", cmd::GET_TIME);
  AddCommand(commands, "Change Syn Cycle", cmd::CHANGE_SYN_CYCLE);
  commands->addSeparator();
  AddCommand(commands, "Show Time", cmd::SHOW_TIME);
  AddCommand(commands, "Show CPU", cmd::SHOW_CPU);
  AddCommand(commands, "Show Fan and Temperature", cmd::SHOW_FAN_AND_TEMPERATURE);
  AddCommand(commands, "Show EQ", cmd::SHOW_EQ);
  AddCommand(commands, "Show MsgBox", cmd::SHOW_MSGBOX);

  QMenu* debug = menuBar()->addMenu(QStringLiteral("DEBUG"));
  AddCommand(debug, "START capture MP PCM", cmd::START_CAPTURE_MP_PCM);
  AddCommand(debug, "STOP capture MP PCM", cmd::STOP_CAPTURE_MP_PCM);
  AddCommand(debug, "LOG MP status", cmd::LOG_MP_STATUS);
}

void DebugWindow::closeEvent(QCloseEvent* event) {
  // Closing the frame's face closes the frame, as its system menu would.
  event->ignore();
  // Qt leaves the window open because the event was ignored. The message is posted, not sent, so
  // this handler returns before the frame acts on it.
  windows_.PostMessage(frame_, WM_CLOSE, 0, 0);
}

}  // namespace orv
