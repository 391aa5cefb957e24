#include <gtest/gtest.h>

#include "SectionFixture.h"
#include "keytrap/KeyTable.h"

namespace orv::keytrap {
namespace {

struct MatchCase {
  const char* name;
  std::uint32_t entryFlags;
  std::uint32_t eventFlags;
  bool matches;
};
void PrintTo(const MatchCase& value, std::ostream* out) { *out << value.name; }

// Entry and event for B (scan 0x30, virtual key 0x42).
const MatchCase kMatchCases[] = {
    {"either Ctrl, left held", KEY_CTRL, KEY_CTRL | KEY_LCTRL, true},
    {"either Ctrl, right held", KEY_CTRL, KEY_CTRL | KEY_RCTRL, true},
    {"either Ctrl, both held", KEY_CTRL, KEY_CTRL | KEY_LCTRL | KEY_RCTRL, true},
    {"left Ctrl, left held", KEY_CTRL | KEY_LCTRL, KEY_CTRL | KEY_LCTRL, true},
    {"left Ctrl, right held", KEY_CTRL | KEY_LCTRL, KEY_CTRL | KEY_RCTRL, false},
    {"left Ctrl, both held", KEY_CTRL | KEY_LCTRL, KEY_CTRL | KEY_LCTRL | KEY_RCTRL, false},
    {"Ctrl, Ctrl and Shift held", KEY_CTRL, KEY_CTRL | KEY_LCTRL | KEY_SHIFT | KEY_LSHIFT, false},
    {"Ctrl, nothing held", KEY_CTRL, 0, false},
    {"plain key, plain event", 0, 0, true},
    {"plain key, extended event", 0, KEY_EXTENDED, false},
    {"pass-on takes no part", KEY_PASS_ON | KEY_ALT, KEY_ALT | KEY_RALT, true},
    {"right Alt, right held", KEY_ALT | KEY_RALT, KEY_ALT | KEY_RALT, true},
    {"right Alt, left held", KEY_ALT | KEY_RALT, KEY_ALT | KEY_LALT, false},
    {"both Shifts, both held", KEY_SHIFT | KEY_LSHIFT | KEY_RSHIFT,
     KEY_SHIFT | KEY_LSHIFT | KEY_RSHIFT, true},
    {"both Shifts, left held", KEY_SHIFT | KEY_LSHIFT | KEY_RSHIFT, KEY_SHIFT | KEY_LSHIFT, false},
    // Side bits without the general bit are no side rule: only the general bits count.
    {"side bit alone", KEY_LCTRL, KEY_CTRL | KEY_RCTRL, false},
    {"side bit alone, no Ctrl", KEY_LCTRL, 0, true},
};

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, FollowsTheGeneralAndSideBits) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(EntryMatches(0x30, 0x42, c.entryFlags, 0x30, 0x42, c.eventFlags), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchTest, ::testing::ValuesIn(kMatchCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(MatchTest, CodesCompareInEightBits) {
  EXPECT_TRUE(EntryMatches(0x30, 0x42, 0, 0x130, 0x142, 0));
  EXPECT_FALSE(EntryMatches(0x30, 0x42, 0, 0x31, 0x42, 0));
  EXPECT_FALSE(EntryMatches(0x30, 0x42, 0, 0x30, 0x43, 0));
}

class KeyTableTest : public ::testing::Test {
 protected:
  test::OwnSection section;
  KeyTable table{*section};
};

TEST_F(KeyTableTest, AddRefusesAKeyThatAnEntryAlreadyMatches) {
  EXPECT_EQ(table.Add(0x30, 0x42, KEY_CTRL), 1);
  // Ctrl on either side matches a left-Ctrl event.
  EXPECT_EQ(table.Add(0x30, 0x42, KEY_CTRL | KEY_LCTRL), 0);
  EXPECT_EQ(section->keyCount.load(), 1);
}

TEST_F(KeyTableTest, FullTableThenDeleteThenAddReusesTheFreedSlot) {
  for (int i = 0; i < kMaxKeys; ++i) ASSERT_EQ(table.Add(0x10 + i, 0x41, 0), 1) << i;
  EXPECT_EQ(table.Add(0x7F, 0x7F, 0), 0);
  EXPECT_EQ(table.Delete(0x10 + 42, 0x41, 0), 1);
  EXPECT_EQ(section->keyCount.load(), kMaxKeys - 1);
  EXPECT_EQ(table.Add(0x7F, 0x7F, KEY_SHIFT), 1);
  EXPECT_EQ(section->keys[42].scanCode.load(), 0x7F);
  EXPECT_EQ(section->keys[42].flags.load(), KEY_SHIFT);
  EXPECT_EQ(section->keyCount.load(), kMaxKeys);
}

TEST_F(KeyTableTest, ResetEmptiesAndCountRestarts) {
  table.Add(0x30, 0x42, 0);
  table.Add(0x31, 0x43, 0);
  EXPECT_EQ(table.Reset(), 1);
  EXPECT_EQ(section->keyCount.load(), 0);
  EXPECT_EQ(table.Add(0x31, 0x43, 0), 1);
  EXPECT_EQ(section->keyCount.load(), 1);
  EXPECT_EQ(section->keys[0].scanCode.load(), 0x31);
}

TEST_F(KeyTableTest, DeleteRemovesTheFirstMatchingEntryOnly) {
  table.Add(0x30, 0x42, KEY_CTRL | KEY_LCTRL);
  table.Add(0x30, 0x42, KEY_CTRL | KEY_RCTRL);
  EXPECT_EQ(table.Delete(0x30, 0x42, KEY_CTRL | KEY_RCTRL), 1);
  EXPECT_EQ(section->keys[0].scanCode.load(), 0x30);
  EXPECT_EQ(section->keys[1].scanCode.load(), 0);
  EXPECT_EQ(table.Delete(0x30, 0x42, KEY_CTRL | KEY_RCTRL), 0);
  EXPECT_EQ(section->keyCount.load(), 1);
}

TEST_F(KeyTableTest, FoundGivesTheEntryFlagsOrRemoves) {
  std::uint32_t flags = KEY_CTRL | KEY_LCTRL;
  EXPECT_EQ(table.Found(0x30, 0x42, &flags, false), 0) << "empty table";
  table.Add(0x30, 0x42, KEY_CTRL | KEY_PASS_ON);
  EXPECT_EQ(table.Found(0x30, 0x42, nullptr, false), 0) << "null pointer";
  EXPECT_EQ(table.Found(0x30, 0x42, &flags, false), 1);
  EXPECT_EQ(flags, KEY_CTRL | KEY_PASS_ON);
  flags = KEY_CTRL | KEY_RCTRL;
  EXPECT_EQ(table.Found(0x30, 0x42, &flags, true), 1);
  EXPECT_EQ(flags, KEY_CTRL | KEY_RCTRL) << "removing leaves the flags";
  EXPECT_EQ(section->keyCount.load(), 0);
}

TEST_F(KeyTableTest, TheAllZeroKeyNeverFindsAFreeEntry) {
  table.Add(0x30, 0x42, 0);
  std::uint32_t flags = 0;
  EXPECT_EQ(table.Found(0, 0, &flags, true), 0);
  EXPECT_EQ(table.Delete(0, 0, 0), 0);
  EXPECT_EQ(section->keyCount.load(), 1);
}

TEST_F(KeyTableTest, AnAllZeroKeyIsRefusedAndNeverCounts) {
  // Codes count in 8 bits, so 0x100/0x200 is the all-zero key as well.
  const std::uint32_t zeroKeys[][3] = {
      {0, 0, 0}, {0, 0, KEY_CTRL | KEY_PASS_ON}, {0x100, 0x200, 0}};
  for (int i = 0; i < kMaxKeys; ++i) {
    const auto& key = zeroKeys[i % 3];
    ASSERT_EQ(table.Add(key[0], key[1], key[2]), 0) << i;
  }
  EXPECT_EQ(section->keyCount.load(), 0);
  EXPECT_EQ(table.Add(0x30, 0x42, 0), 1) << "the table is still free";
  EXPECT_EQ(section->keyCount.load(), 1);
}

TEST_F(KeyTableTest, ADamagedCountNeverOverrunsTheTable) {
  for (int i = 0; i < kMaxKeys; ++i) table.Add(0x10 + i, 0x41, 0);
  section->keyCount.store(5);  // as another, damaged writer may leave it
  EXPECT_EQ(table.Add(0x7F, 0x7F, 0), 0);
}

}  // namespace
}  // namespace orv::keytrap
