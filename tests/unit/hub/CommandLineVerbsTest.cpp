// The messenger side of the hub: verbs forwarded to a running hub, and the
// Windows reading rules for command lines and numbers that the verbs rely on.
#include <gtest/gtest.h>

#include "hub/CommandLineVerbs.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

// Digits are read up to the first character that does not fit the base, and no digits at all give
// 0. Base 16 skips an optional 0x, while in base 10 "0x10" stops at the x and gives 0. Values too
// large for 32 bits stay at 0xFFFFFFFF instead of being cut, and -1 wraps to the same number.
TEST(ParseUnsignedLong, ReadsAsWcstoul) {
  struct Case {
    const char* text;
    int base;
    std::uint32_t expected;
  } cases[] = {
      {"7B", 16, 0x7B},
      {"0x7b", 16, 0x7B},
      {"7bz", 16, 0x7B},
      {"  7B", 16, 0x7B},
      {"", 16, 0},
      {"0x", 16, 0},
      {"0xg", 16, 0},
      {"zz", 16, 0},
      {"35", 10, 35},
      {"+35ms", 10, 35},
      {"abc", 10, 0},
      {"-1", 10, 0xFFFFFFFFu},
      {"4294967295", 10, 0xFFFFFFFFu},
      {"4294967296", 10, 0xFFFFFFFFu},
      {"123456789012345678901234567890", 10, 0xFFFFFFFFu},
      {"1FFFFFFFF", 16, 0xFFFFFFFFu},
      {"0x10", 10, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUnsignedLong(c.text, c.base), c.expected)
        << '"' << c.text << "\" base " << c.base;
  }
}

// Backslashes count as escapes just before a quote: in a\"b the quote becomes text, while in a\\"b
// c" the pair gives one backslash and the quote opens a section that keeps the space. In a\\b both
// stay. An unterminated quote runs to the end, and an empty line gives one empty argument.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> expected;
  } cases[] = {
      {"OrvAvCtrl", {"OrvAvCtrl"}},
      {"OrvAvCtrl  BTNID:7b\tx ", {"OrvAvCtrl", "BTNID:7b", "x"}},
      {R"("C:\Program Files\OrvAvCtrl.exe" "BTNID:7B" "a b")",
       {R"(C:\Program Files\OrvAvCtrl.exe)", "BTNID:7B", "a b"}},
      {R"(p a\\b a\"b a\\"b c")", {"p", R"(a\\b)", R"(a"b)", R"(a\b c)"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}

// A foreign window of class "OrvAvCtrl" plays the running hub.
class VerbTest : public HubTest {
 protected:
  // The messenger is gone when this returns, so the tests judge it by the result and by what it
  // left in the fakes.
  bool Run(const char* line) {
    COrvAvCtrlApp messenger(fakes.platform);
    return messenger.InitInstance(line);
  }
};

// The first well-formed verb wins: BTNID without a colon and BTNI:1 are passed over, so PCMPD:30
// is sent and the later BTNID:7C is not. A delay that reads as 0 sends nothing, whereas an empty
// button number is sent as 0.
TEST_F(VerbTest, ForwardsTheFirstVerbToTheRunningHub) {
  struct Case {
    const char* line;
    UINT msg;  // 0: nothing is sent
    LPARAM lParam;
  } cases[] = {
      {"OrvAvCtrl btnid:7b", WM_BIOS_BUTTON, 0x7B},
      {"OrvAvCtrl BTNID:0x7b", WM_BIOS_BUTTON, 0x7B},
      {"OrvAvCtrl BtnId:7bz", WM_BIOS_BUTTON, 0x7B},
      {"OrvAvCtrl BTNID:", WM_BIOS_BUTTON, 0},
      {"OrvAvCtrl \"BTNID:8C\"", WM_BIOS_BUTTON, 0x8C},
      {"OrvAvCtrl PCMPD:35", WM_PCM_PARSER_DELAY, 35},
      {"OrvAvCtrl pcmpd:0", 0, 0},
      {"OrvAvCtrl PCMPD:letters", 0, 0},
      {"OrvAvCtrl word BTNID:7C PCMPD:30", WM_BIOS_BUTTON, 0x7C},
      {"OrvAvCtrl BTNID BTNI:1 PCMPD:30 BTNID:7C", WM_PCM_PARSER_DELAY, 30},
  };
  for (const auto& c : cases) {
    // A new platform for each case keeps the messages of earlier cases out of the count.
    FakePlatform local;
    const HWND hub = local.windows.AddForeignWindow("OrvAvCtrl");
    COrvAvCtrlApp messenger(local.platform);
    EXPECT_FALSE(messenger.InitInstance(c.line)) << c.line;
    const auto received = local.windows.MessagesTo(hub);
    if (c.msg == 0) {
      EXPECT_TRUE(received.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(received.size(), 1u) << c.line;
    EXPECT_EQ(received[0].msg, c.msg) << c.line;
    EXPECT_EQ(received[0].wParam, 0u);
    EXPECT_EQ(received[0].lParam, c.lParam) << c.line;
    EXPECT_TRUE(received[0].sent) << c.line;
    // A messenger never takes the mutex nor becomes a hub.
    EXPECT_FALSE(local.mutexes.IsHeld(kMutexHub));
    EXPECT_EQ(messenger.MainFrame(), nullptr);
  }
}

// The window is found although its class name differs in case. SHOW must match as a whole word, in
// either case; an empty word or SHOWN takes the hiding path, so a prefix match would fail here.
TEST_F(VerbTest, DebugShowsAndActivatesOrHides) {
  const HWND hub = fakes.windows.AddForeignWindow("orvavctrl");
  EXPECT_FALSE(Run("OrvAvCtrl DEBUG:sHoW"));
  EXPECT_TRUE(fakes.windows.IsVisible(hub));
  EXPECT_EQ(fakes.windows.Foreground(), hub);
  EXPECT_FALSE(Run("OrvAvCtrl debug:"));
  EXPECT_FALSE(fakes.windows.IsVisible(hub));
  EXPECT_FALSE(Run("OrvAvCtrl DEBUG:SHOWN"));
  EXPECT_FALSE(fakes.windows.IsVisible(hub));
}

// A verb makes the process a messenger even when nobody is there to receive it: it ends without
// taking the mutex or creating a hub window.
TEST_F(VerbTest, WithoutAHubAVerbStartsNothing) {
  EXPECT_FALSE(Run("OrvAvCtrl BTNID:7B"));
  EXPECT_FALSE(fakes.mutexes.IsHeld(kMutexHub));
  EXPECT_EQ(fakes.windows.FindWindow(kClassHub), kNoWindow);
}

}  // namespace
}  // namespace orv::test
