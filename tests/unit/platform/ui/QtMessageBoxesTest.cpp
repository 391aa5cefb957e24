#include <gtest/gtest.h>

#include <QApplication>

#include "platform/debug/Debug.h"
#include "platform/ui/linux/QtMessageBoxes.h"

namespace orv {
namespace {

// Without a display (no application, or the offscreen platform the tests run
// on) a box is a debug line and answers OK at once.
TEST(QtMessageBoxes, WithoutADisplayTheBoxGoesToTheDebugChannel) {
  std::vector<std::pair<std::string, std::string>> lines;
  SetDebugSink([&](std::string_view category, std::string_view text) {
    lines.emplace_back(category, text);
  });
  auto boxes = MakeLinuxMessageBoxes();
  EXPECT_EQ(boxes->Show(kNoWindow, "Panel button 0x51", "OrvAvCtrl", BoxIcon::Information,
                        BoxButtons::OkCancel),
            IDOK);
  {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_EQ(boxes->Show(kNoWindow, "second", "caption", BoxIcon::None, BoxButtons::YesNo), IDOK);
  }
  SetDebugSink({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "orv.ui");
  EXPECT_NE(lines[0].second.find("OrvAvCtrl"), std::string::npos);
  EXPECT_NE(lines[0].second.find("Panel button 0x51"), std::string::npos);
  EXPECT_NE(lines[1].second.find("second"), std::string::npos);
}

}  // namespace
}  // namespace orv
