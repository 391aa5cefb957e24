/*
 * Checks how the tool takes a button code from its arguments and when it opens its window. One
 * test feeds the parser a table of arguments; the other runs the whole tool on a fake registry and
 * fake mutexes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "btncfg/COrvBtCfgApp.h"
#include "common/Messages.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "platform/sync/fake/FakeNamedMutexes.h"
#include "tests/support/TestApplication.h"

namespace orv {
namespace {

using test::App;

struct ArgumentCase {
  std::vector<std::string> arguments;
  DWORD code;
};

TEST(BtnCfgCommandLine, ButtonCodeFromTheLastBtnIdArgument) {
  // Codes are read as hexadecimal with or without 0x, so "55" is 85 in decimal. Ten F digits do
  // not fit into 32 bits and give the largest DWORD instead of an error.
  const std::vector<ArgumentCase> cases{
      {{"BtnID:55"}, 0x55},
      {{"btnid:55"}, 0x55},
      {{"BTNID:57"}, 0x57},
      {{"BtnID:0x1A"}, 0x1A},
      {{"BtnID:1A"}, 0x1A},
      {{"BtnID:  0X1a"}, 0x1A},  // leading blanks, upper-case prefix
      {{"BtnID:56zz"}, 0x56},    // reading stops at the first non-digit
      {{"BtnID:0"}, 0},
      {{"BtnID:"}, 0},
      {{"BtnID:xyz"}, 0},
      {{}, 0},
      {{"55"}, 0},
      {{"BtnI:55"}, 0},
      {{"BtnID:55", "BtnID:56"}, 0x56},
      {{"first", "BtnID:57", "last"}, 0x57},
      {{"BtnID:55", "BtnID:0"}, 0},  // the last one counts, even when it is 0
      {{"BtnID:FFFFFFFFFF"}, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ButtonCodeFromArguments(c.arguments), c.code) << shown;
  }
}

// Runs the tool and reports whether a window opened (it is closed at once).
bool OpensAWindow(COrvBtCfgApp& tool, const std::vector<std::string>& arguments) {
  App();
  bool opened = false;
  QTimer closer;
  // Run does not return while the modal window is open, so the timer must be running beforehand.
  // It fires every 10 ms until it finds a window to close; if none opens, Run returns with opened
  // still false.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened = true;
      modal->close();
    }
  });
  closer.start(10);
  EXPECT_EQ(tool.Run(arguments), 0);
  return opened;
}

TEST(BtnCfgApp, OpensTheWindowOnlyForAButtonCodeAndAsTheOnlyInstance) {
  FakeRegistry registry;
  FakeNamedMutexes mutexes;
  COrvBtCfgApp tool(registry, mutexes);

  EXPECT_FALSE(OpensAWindow(tool, {}));
  EXPECT_FALSE(OpensAWindow(tool, {"BtnID:0"}));
  EXPECT_FALSE(OpensAWindow(tool, {"BtnID:"}));
  EXPECT_FALSE(mutexes.IsHeld(kMutexBtCfg)) << "the mutex ends with the run";

  EXPECT_TRUE(OpensAWindow(tool, {"BtnID:55"}));
  EXPECT_FALSE(mutexes.IsHeld(kMutexBtCfg));

  // The name stays taken while this handle lives, and Run still returns 0. The write count covers
  // all runs above.
  auto first = mutexes.CreateMutex(kMutexBtCfg);  // another instance holds it
  EXPECT_FALSE(OpensAWindow(tool, {"BtnID:55"}));
  EXPECT_EQ(registry.WriteCount(), 0);
}

}  // namespace
}  // namespace orv
