/*
 * Checks the table that turns message names into numbers shared through one file. Each test starts
 * from a fresh temporary folder in which the file does not yet exist, so the first registration
 * also has to create it. Numbers count up from kFirstAtom, and a zero means that the name got no
 * number. Some tests write lines into the file themselves, in the form of a hex number, a space
 * and the name, to set up states that registering alone would be slow to reach.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/window/linux/AtomTable.h"

namespace orv {
namespace {

class AtomTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orv-atoms.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ / "atoms";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

// Two tables on one file stand for two programs of the user.
TEST_F(AtomTableTest, SameNameSameNumberAcrossTablesWithoutCase) {
  AtomTable first(file_), second(file_);
  const UINT mail = first.Register("WM_ORV_MAILWATCH");
  const UINT osd = second.Register("WM_ORV_EQ_OSD");
  EXPECT_EQ(mail, kFirstAtom);
  EXPECT_EQ(osd, kFirstAtom + 1);
  EXPECT_EQ(second.Register("wm_orv_mailwatch"), mail);
  EXPECT_EQ(first.Register("Wm_Orv_Eq_Osd"), osd);
  // A table built only now has nothing in memory, so the number can come only from the file.
  EXPECT_EQ(AtomTable(file_).Register("WM_ORV_EQ_OSD"), osd);
}

TEST_F(AtomTableTest, OddNamesAndBadInput) {
  AtomTable table(file_);
  EXPECT_EQ(table.Register(""), 0u);
  EXPECT_EQ(table.Register(std::string(256, 'n')), 0u);
  EXPECT_NE(table.Register(std::string(255, 'n')), 0u);
  // The file holds one entry per line, so the break inside this name must not split it into an
  // entry "two" and a second line.
  const UINT withBreak = table.Register("two\nlines 0xC000");
  const UINT plain = table.Register("two");
  EXPECT_NE(withBreak, 0u);
  EXPECT_NE(plain, withBreak);
  EXPECT_EQ(AtomTable(file_).Register("TWO\nLINES 0xc000"), withBreak);

  // A damaged line (a writer that died mid-line) is skipped, never reused
  // as a number, and later lines still count.
  {
    std::ofstream out(file_, std::ios::app);
    out << "garbage\nc7\nc010 half-written";
  }
  AtomTable fresh(file_);
  EXPECT_EQ(fresh.Register("two"), plain);
  EXPECT_EQ(fresh.Register("half-written"), 0xC010u);
  // Numbering goes on from the highest entry read, 0xC010, and not from the count of entries.
  EXPECT_EQ(fresh.Register("next"), 0xC011u);
}

TEST_F(AtomTableTest, ConcurrentRegistrationsAgree) {
  std::vector<std::vector<UINT>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      AtomTable table(file_);  // own table: only the file lock serialises
      for (int i = 0; i < 50; ++i) seen[t].push_back(table.Register("name" + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
  std::set<UINT> distinct(seen[0].begin(), seen[0].end());
  EXPECT_EQ(distinct.size(), 50u);
  // Fifty distinct numbers ending at kFirstAtom + 49 leave no gap, so no thread used up a number
  // on a name another had already entered.
  EXPECT_EQ(*distinct.rbegin(), kFirstAtom + 49);
}

TEST_F(AtomTableTest, FullTableAndUnusableFileGiveZero) {
  {
    std::ofstream out(file_);
    // With the highest number taken the table counts as full, although the numbers below it are
    // free.
    out << "ffff last\n";
  }
  EXPECT_EQ(AtomTable(file_).Register("last"), 0xFFFFu);
  EXPECT_EQ(AtomTable(file_).Register("one too many"), 0u);
  EXPECT_EQ(AtomTable(dir_ / "missing" / "atoms").Register("x"), 0u);
}

}  // namespace
}  // namespace orv
