// Text of the two diagnostic dialogs.
#include <gtest/gtest.h>

#include <string>

#include "hub/panel/HidWriteText.h"

namespace orv {
namespace {

std::vector<int> Head(const std::vector<std::uint8_t>& report, std::size_t n) {
  return std::vector<int>(report.begin(), report.begin() + static_cast<long>(n));
}

TEST(HidWriteTextTest, HexPiecesFillBytesFromOne) {
  struct Case {
    std::string text;
    std::vector<int> head;  // bytes 0..4
  };
  const Case cases[] = {
      {"90 42", {0, 0x90, 0x42, 0, 0}},
      {"9F 66", {0, 0x9F, 0x66, 0, 0}},
      {"0x9f  66 ", {0, 0x9F, 0x66, 0, 0}},        // prefix, runs of spaces
      {"1FF zz 7", {0, 0xFF, 0, 7, 0}},            // low 8 bits; no number gives 0
      {"12g 12345678901", {0, 0x12, 0xFF, 0, 0}},  // digits up to the first non-digit; overflow
      {"", {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto report = ParseHidWriteText(c.text, 65);
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(Head(report, 5), c.head);
    for (std::size_t i = 5; i < report.size(); ++i) EXPECT_EQ(report[i], 0);
  }
}

TEST(HidWriteTextTest, PiecesBeyondTheReportAreDropped) {
  std::string text;
  for (int i = 1; i <= 80; ++i) text += std::to_string(i % 10) + " ";
  const auto report = ParseHidWriteText(text, 65);
  ASSERT_EQ(report.size(), 65u);
  EXPECT_EQ(report[64], 64 % 10);
  // The dialog takes at most 259 characters: piece 130 is beyond them.
  std::string longText(258, ' ');
  longText += "77";
  EXPECT_EQ(ParseHidWriteText(longText, 65)[1], 7);
}

TEST(HidWriteTextTest, LoopCountIsDecimal) {
  EXPECT_EQ(ParseLoopCount("3"), 3u);
  EXPECT_EQ(ParseLoopCount("12abc"), 12u);
  EXPECT_EQ(ParseLoopCount(""), 0u);
  EXPECT_EQ(ParseLoopCount("x"), 0u);
}

}  // namespace
}  // namespace orv
