/*
 * Feeds Linux input event codes and a Num Lock state to PcKeyFor and compares the PC scan code,
 * virtual key and extended flag that come back. Each row of kCases becomes a named test run of its
 * own, so one wrong row fails alone. A separate plain test covers codes for which PcKeyFor gives
 * an empty result.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "keytrap/linux/LinuxKeyCodes.h"

namespace orv::keytrap {
namespace {

struct CodeCase {
  const char* name;
  std::uint16_t code;
  // Matters for the keypad rows: KEY_KP7 gives 0x67 with Num Lock on, but 0x24, the virtual key of
  // Home, with it off.
  bool numLock;
  std::uint8_t scanCode;
  std::uint8_t virtualKey;
  // Separates keys that share a scan code: 0x1D alone is the left Ctrl, 0x1D with this flag the
  // right one.
  bool extended;
};

void PrintTo(const CodeCase& value, std::ostream* out) { *out << value.name; }

// The modifiers and Delete are what the hook procedure itself looks for.
const CodeCase kCases[] = {
    {"B", KEY_B, true, 0x30, 'B', false},
    {"left_ctrl", KEY_LEFTCTRL, true, 0x1D, 0xA2, false},
    {"right_ctrl", KEY_RIGHTCTRL, true, 0x1D, 0xA3, true},
    {"left_alt", KEY_LEFTALT, true, 0x38, 0xA4, false},
    {"right_alt", KEY_RIGHTALT, true, 0x38, 0xA5, true},
    {"left_shift", KEY_LEFTSHIFT, true, 0x2A, 0xA0, false},
    {"right_shift", KEY_RIGHTSHIFT, true, 0x36, 0xA1, false},
    {"delete", KEY_DELETE, true, 0x53, 0x2E, true},
    {"keypad_dot_num_lock_off", KEY_KPDOT, false, 0x53, 0x2E, false},
    {"keypad_7_num_lock_on", KEY_KP7, true, 0x47, 0x67, false},
    {"keypad_7_num_lock_off", KEY_KP7, false, 0x47, 0x24, false},
    {"home", KEY_HOME, true, 0x47, 0x24, true},
    {"keypad_enter", KEY_KPENTER, true, 0x1C, 0x0D, true},
    {"volume_up", KEY_VOLUMEUP, true, 0x30, 0xAF, true},
    {"play_pause", KEY_PLAYPAUSE, true, 0x22, 0xB3, true},
    {"f12", KEY_F12, true, 0x58, 0x7B, false},
};

class LinuxKeyCodesTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(LinuxKeyCodesTest, GivesThePcScanCodeVirtualKeyAndExtendedFlag) {
  const CodeCase& c = GetParam();
  const auto key = PcKeyFor(c.code, c.numLock);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scanCode, c.scanCode);
  EXPECT_EQ(key->virtualKey, c.virtualKey);
  EXPECT_EQ(key->extended, c.extended);
}

// gtest needs these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LinuxKeyCodesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxKeyCodesTest, KeysThePcKeyboardLacksHaveNone) {
  EXPECT_FALSE(PcKeyFor(KEY_RESERVED, true));
  EXPECT_FALSE(PcKeyFor(KEY_MACRO, true));
  EXPECT_FALSE(PcKeyFor(BTN_LEFT, true));
  EXPECT_FALSE(PcKeyFor(KEY_MAX, true));
}

}  // namespace
}  // namespace orv::keytrap
