// The debug window's menus: every command in its place, each sending its id.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>

#include "common/Messages.h"
#include "hub/app/DebugWindow.h"
#include "platform/window/fake/FakeWindowSystem.h"

namespace orv {
namespace {

// Compares the debug window's menus with a table of captions and command ids, then triggers the
// actions and checks what reaches the frame window. Collect flattens the menus into paths and, in
// the same walk, gathers the actions that can be triggered. Recorder plays the frame and keeps the
// ids in order of arrival, so captions and ids are checked against the same table in two passes.
// Closing the debug window has to reach the frame as a single WM_CLOSE.
class Recorder final : public MessageHandler {
 public:
  LRESULT WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM) override {
    if (msg == WM_COMMAND) commands.push_back(static_cast<UINT>(wParam));
    if (msg == WM_CLOSE) ++closes;
    return 0;
  }
  std::vector<UINT> commands;
  int closes = 0;
};

// Collected items carry the id 0, because the menu is read only for its captions. The real ids are
// checked by triggering the actions, so only the path of a collected item is compared.
struct Item {
  std::string path;  // menu / sub-menu / caption, "-" for a separator
  UINT id;
};

// The items of a menu in order, with their paths.
void Collect(QMenu* menu, const std::string& prefix, std::vector<Item>& items,
             std::vector<QAction*>& actions) {
  for (QAction* action : menu->actions()) {
    const std::string text = action->text().toStdString();
    if (action->isSeparator()) {
      items.push_back({prefix + "-", 0});
    } else if (action->menu()) {
      // A sub-menu adds no item of its own; its caption survives only in the prefix, as in
      // "CMD/MAIL_ANIMATION/ANIMATION".
      Collect(action->menu(), prefix + text + "/", items, actions);
    } else {
      items.push_back({prefix + text, 0});
      actions.push_back(action);
    }
  }
}

TEST(DebugWindow, MenusHoldTheCommandsInOrderAndSendTheirIds) {
  int argc = 1;
  // QApplication keeps references to argc and argv, so these locals are declared before it and
  // outlive it.
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  FakeClock clock;
  FakeWindowSystem windows(clock);
  Recorder frame;
  auto window = windows.CreateWindow("OrvAvCtrl", "", frame);
  DebugWindow debug(windows, window->Handle());

  const std::vector<Item> expected = {
      {"&File/E&xit", cmd::APP_EXIT},
      {"CMD/START", cmd::START},
      {"CMD/Init Connection", cmd::INIT_CONNECTION},
      {"CMD/WRITE", cmd::WRITE},
      {"CMD/MAIL_ANIMATION/ANIMATION", cmd::ANIMATION},
      {"CMD/MAIL_ANIMATION/LOOP CYCLE?", cmd::LOOP_CYCLE},
      {"CMD/CPU ANIMATION", cmd::CPU_ANIMATION},
      {"CMD/BOOTLOADER MODE", cmd::BOOTLOADER_MODE},
      {"CMD/FIRMWARE VERSION", cmd::FIRMWARE_VERSION},
      {"CMD/Get CPU SPEED", cmd::GET_CPU_SPEED},
      {"CMD/Get BATTERY CAPACITY", cmd::GET_BATTERY_CAPACITY},
      {"CMD/Get FAN SPEED", cmd::GET_FAN_SPEED},
      {"CMD/Get TEMPERATURE", cmd::GET_TEMPERATURE},
      {"CMD/Get TIME", cmd::GET_TIME},
      {"CMD/Change Syn Cycle", cmd::CHANGE_SYN_CYCLE},
      {"CMD/-", 0},
      {"CMD/Show Time", cmd::SHOW_TIME},
      {"CMD/Show CPU", cmd::SHOW_CPU},
      {"CMD/Show Fan and Temperature", cmd::SHOW_FAN_AND_TEMPERATURE},
      {"CMD/Show EQ", cmd::SHOW_EQ},
      {"CMD/Show MsgBox", cmd::SHOW_MSGBOX},
      {"DEBUG/START capture MP PCM", cmd::START_CAPTURE_MP_PCM},
      {"DEBUG/STOP capture MP PCM", cmd::STOP_CAPTURE_MP_PCM},
      {"DEBUG/LOG MP status", cmd::LOG_MP_STATUS},
  };

  std::vector<Item> items;
  std::vector<QAction*> actions;
  for (QAction* top : debug.menuBar()->actions()) {
    Collect(top->menu(), top->text().toStdString() + "/", items, actions);
  }
  // A hard stop, since the loop below uses the index of items to read expected.
  ASSERT_EQ(items.size(), expected.size());
  std::vector<UINT> expectedIds;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].path, expected[i].path);
    // Separators cannot be triggered and send nothing, so of the 24 rows 23 ids remain.
    if (expected[i].path.back() != '-') expectedIds.push_back(expected[i].id);
  }
  for (QAction* action : actions) action->trigger();
  // Compared without a Pump, so each id must have arrived by the time trigger returns. The close
  // further down is checked only after a Pump.
  EXPECT_EQ(frame.commands, expectedIds);

  // Closing the window closes the frame.
  debug.show();
  debug.close();
  windows.Pump();
  EXPECT_EQ(frame.closes, 1);
}

}  // namespace
}  // namespace orv
