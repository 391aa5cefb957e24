/*
 * Pins down how PanelPage packs dots into bytes, clips coordinates and cuts the page into report
 * chunks.
 */
#include <gtest/gtest.h>

#include "common/PanelPage.h"

namespace orv {
namespace {

TEST(PanelPage, DotLayout) {
  struct Case {
    int x, y;
    std::size_t byte;
    std::uint8_t value;
  };
  // The byte is y / 8 * 128 + x and the bit is y % 8. For (5, 9) that is 128 + 5 = 133 and bit 1,
  // so 0x02.
  for (const Case& c : {Case{0, 0, 0, 0x01}, Case{127, 63, 1023, 0x80}, Case{5, 9, 133, 0x02},
                        Case{64, 7, 64, 0x80}, Case{3, 8, 131, 0x01}}) {
    PanelPage page;
    page.SetDot(c.x, c.y);
    for (std::size_t i = 0; i < kPanelPageBytes; ++i) {
      ASSERT_EQ(page.bytes[i], i == c.byte ? c.value : 0) << c.x << "," << c.y << " byte " << i;
    }
    EXPECT_TRUE(page.Dot(c.x, c.y));
    page.SetDot(c.x, c.y, false);
    EXPECT_EQ(page, PanelPage{});
  }
}

TEST(PanelPage, OutsideDotsAreClipped) {
  PanelPage page;
  // Unclipped, (128, 0) would fall on byte 128, which belongs to dot (0, 8).
  for (auto [x, y] : {std::pair{-1, 0}, {128, 0}, {0, -1}, {0, 64}}) {
    page.SetDot(x, y);
    EXPECT_FALSE(page.Dot(x, y));
  }
  EXPECT_EQ(page, PanelPage{});
}

TEST(PanelPage, ReportChunksFollowBandsLeftHalfFirst) {
  PanelPage page;
  page.SetDot(64, 0);  // band 0, right half -> report 1
  page.SetDot(0, 8);   // band 1, left half -> report 2
  EXPECT_EQ(page.ReportChunk(1)[0], 0x01);
  EXPECT_EQ(page.ReportChunk(2)[0], 0x01);
  EXPECT_EQ(page.ReportChunk(0)[0], 0x00);
  // Equal pointers show that a chunk is a view into the page, here at 15 * 64, and not a copy.
  EXPECT_EQ(page.ReportChunk(15).data(), page.bytes.data() + 960);
}

}  // namespace
}  // namespace orv
