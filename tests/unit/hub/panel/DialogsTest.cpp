// The two diagnostic dialogs as Qt widgets (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "common/PanelProtocol.h"
#include "hub/panel/CDlgAnimationLoop.h"
#include "hub/panel/CDlgHidWrite.h"
#include "hub/panel/HidCtrl.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/hid/fake/FakeHidSystem.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/support/TestApplication.h"

namespace orv {
namespace {

// The path under which AddPanel registers the fake panel.
constexpr const char* kPanel = "/dev/hidraw-fake-panel";

// Finds a button by its exact text and returns null if there is none, so callers check the result
// before the first click.
QPushButton* Button(QWidget& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

TEST(DialogsTest, HidWriteSendsTheTypedBytesAndStaysOpen) {
  // Qt needs an application object before the first widget is created.
  test::App();
  FakeClock clock;
  FakeWindowSystem windows(clock);
  FakeHidSystem hid;
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(windows.AddForeignWindow("OrvAvCtrl"), kPanel), 1);

  CDlgHidWrite dialog(link);
  EXPECT_EQ(dialog.windowTitle(), "HID Write");
  EXPECT_EQ(dialog.Edit()->objectName(), "1000");
  QPushButton* write = Button(dialog, "Write");
  ASSERT_NE(write, nullptr);
  EXPECT_TRUE(write->isDefault());
  ASSERT_NE(Button(dialog, "EXIT"), nullptr);

  dialog.show();
  // The text is read as hexadecimal bytes and placed from index 1 on. "90 42" gives 0x90 and 0x42
  // at indexes 1 and 2, index 0 stays 0, and the rest of the 65 bytes are zero.
  dialog.Edit()->setText("90 42");
  write->click();
  dialog.Edit()->setText("9F 66");
  write->click();
  EXPECT_TRUE(dialog.isVisible());
  const auto written = hid.Written(kPanel);
  ASSERT_EQ(written.size(), 2u);
  FakeHidSystem::Report expected(65, 0);
  expected[1] = 0x90;
  expected[2] = 0x42;
  EXPECT_EQ(written[0], expected);
  // The second report must hold the new text, 0x9F at index 1, and not repeat the first.
  EXPECT_EQ(written[1][1], CMD_FIRMWARE_QUERY);

  Button(dialog, "EXIT")->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST(DialogsTest, AnimationLoopTakesDigitsOnly) {
  test::App();
  CDlgAnimationLoop dialog;
  EXPECT_EQ(dialog.windowTitle(), "Animation Loop?");
  EXPECT_EQ(dialog.Edit()->objectName(), "1001");
  dialog.Edit()->setText("12");
  EXPECT_EQ(dialog.Count(), 12u);
  dialog.Edit()->clear();
  // The text goes in through insert, because setText would store it without the validator turning
  // it back.
  dialog.Edit()->insert("3x");  // the validator refuses the whole insertion
  EXPECT_EQ(dialog.Edit()->text(), "");
  // An empty field counts as 0.
  EXPECT_EQ(dialog.Count(), 0u);
}

}  // namespace
}  // namespace orv
