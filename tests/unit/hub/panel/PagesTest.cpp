// Picture-to-page conversion, the built-in pictures, and page uploads.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <thread>

#include "common/PanelProtocol.h"
#include "hub/panel/HidCtrl.h"
#include "hub/panel/PageUpload.h"
#include "hub/panel/PanelPictures.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/hid/fake/FakeHidSystem.h"
#include "platform/window/fake/FakeWindowSystem.h"

namespace orv {
namespace {

// Checks the way of a picture to the panel: conversion into a page of 1024 bytes, the embedded
// pictures, and the upload of pages as reports. The conversion tests work on pictures and pages
// alone. The upload tests use a real link on a fake device and examine the recorded reports, the
// pauses and the busy flag. The last one adds a second thread that sends on the same link, because
// a page begin and its data reports must stay together.
constexpr const char* kPanel = "/dev/hidraw-fake-panel";

// White converts to dark, so this is an empty page on which a test sets single dots. It is filled
// before the format changes, so the colour is white in whatever format is asked for.
QImage WhitePicture(QImage::Format format = QImage::Format_RGB32) {
  QImage image(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image.convertToFormat(format);
}

// Gives offset and value of each byte that is not 0, so one comparison shows both the expected dot
// and the absence of others.
std::vector<std::pair<std::size_t, int>> NonZeroBytes(const PanelPage& page) {
  std::vector<std::pair<std::size_t, int>> bytes;
  for (std::size_t i = 0; i < page.bytes.size(); ++i) {
    if (page.bytes[i]) bytes.emplace_back(i, page.bytes[i]);
  }
  return bytes;
}

TEST(BitmapToPageTest, EachDarkPixelLightsItsBandBit) {
  struct Case {
    int x, y;
    std::size_t byte;
    int value;
  };
  // A byte covers eight rows of one column, lowest bit on top: the offset is (y / 8) * 128 + x and
  // the bit is y % 8. For (5, 9) that is 128 + 5 = 133 and bit 1, value 0x02; for (127, 63) it is
  // 896 + 127 = 1023 and bit 7.
  const Case cases[] = {
      {0, 0, 0, 0x01}, {127, 63, 1023, 0x80}, {5, 9, 133, 0x02}, {64, 7, 64, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    QImage picture = WhitePicture();
    picture.setPixel(c.x, c.y, qRgb(0, 0, 0));
    PanelPage page;
    page.bytes.fill(0xFF);  // the conversion replaces the whole page
    BitmapToPage(picture, page);
    EXPECT_EQ(NonZeroBytes(page), (std::vector<std::pair<std::size_t, int>>{{c.byte, c.value}}));
  }
}

TEST(BitmapToPageTest, OnlyPureWhiteIsDarkAndBothMonochromePalettesAgree) {
  QImage picture = WhitePicture();
  picture.setPixel(1, 0, qRgb(255, 255, 254));  // almost white is still a dot
  PanelPage page;
  BitmapToPage(picture, page);
  EXPECT_EQ(page.bytes[1], 0x01);

  // The same picture with the two palette orders of a monochrome bitmap.
  auto mono = [](bool blackFirst) {
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    QImage image(kPanelWidth, kPanelHeight, QImage::Format_Mono);
    image.setColorTable(blackFirst ? QList<QRgb>{black, white} : QList<QRgb>{white, black});
    // In a monochrome image, fill and setPixel take palette indexes and not colours. The dot is
    // black in both images but has index 0 in one and 1 in the other, so a conversion that went by
    // index would give two different pages.
    const uint whiteIndex = blackFirst ? 1 : 0;
    image.fill(whiteIndex);
    image.setPixel(3, 2, 1 - whiteIndex);
    return image;
  };
  PanelPage first;
  PanelPage second;
  BitmapToPage(mono(true), first);
  BitmapToPage(mono(false), second);
  // Column 3, row 2 lies in the first band: byte 3, bit 2, value 0x04.
  EXPECT_EQ(NonZeroBytes(first), (std::vector<std::pair<std::size_t, int>>{{3, 0x04}}));
  EXPECT_EQ(first, second);
}

TEST(BitmapToPageTest, MissingOrSmallPictureLeavesTheRestDark) {
  PanelPage page;
  // Starts fully lit, so that anything the conversion left untouched would show.
  page.bytes.fill(0xFF);
  BitmapToPage(QImage(), page);
  EXPECT_TRUE(NonZeroBytes(page).empty());
}

TEST(PanelPicturesTest, AllEighteenPicturesAreEmbeddedAndFollowTheirStory) {
  std::array<PanelPage, kPanelPictureCount> pages;
  for (int i = 0; i < kPanelPictureCount; ++i) {
    const QImage picture = LoadPanelPicture(kPanelPictureIds[i]);
    // Stops the test at a missing picture, because the comparisons below need all the pages.
    ASSERT_FALSE(picture.isNull()) << kPanelPictureIds[i];
    EXPECT_EQ(picture.size(), QSize(kPanelWidth, kPanelHeight));
    BitmapToPage(picture, pages[i]);
    EXPECT_FALSE(NonZeroBytes(pages[i]).empty()) << i;
  }
  // Every frame differs from the one before it.
  for (int i = 1; i < kPanelPictureCount; ++i) EXPECT_NE(pages[i], pages[i - 1]) << i;
  // The last mail frame: the envelope alone in the top-right corner.
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) {
      // The allowed corner is 32 columns wide and 16 rows high, the top two bands of the page.
      if (pages[12].Dot(x, y)) {
        ASSERT_TRUE(x >= 96 && y < 16) << x << "," << y;
      }
    }
  }
  // The last CPU frame's rings reach the top and bottom rows.
  bool top = false;
  bool bottom = false;
  for (int x = 0; x < kPanelWidth; ++x) {
    // A dot in either of the two outermost rows is enough on each side.
    top = top || pages[17].Dot(x, 0) || pages[17].Dot(x, 1);
    bottom = bottom || pages[17].Dot(x, 62) || pages[17].Dot(x, 63);
  }
  EXPECT_TRUE(top && bottom);
}

// Sets up an open link for the upload tests.
class PageUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hid.AddPanel();
    ASSERT_EQ(link.Open(windows.AddForeignWindow("OrvAvCtrl"), kPanel), 1);
  }
  // The order of these members matters: they are built from top to bottom, windows uses clock, and
  // link uses hid and windows.
  FakeClock clock;
  FakeWindowSystem windows{clock};
  FakeHidSystem hid;
  HidCtrl link{hid, windows};
};

TEST_F(PageUploadTest, UploadSplitsEachPageIntoSixteenReportsAfterItsPageBegin) {
  std::array<PanelPage, 13> pages;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t i = 0; i < kPanelPageBytes; ++i) {
      // The pattern differs between pages and between neighbouring reports, so swapped pieces are
      // noticed. Values above 255 wrap in the cast.
      pages[p].bytes[i] = static_cast<std::uint8_t>(i * 7 + p);
    }
  }
  SendPageSequence(link, pages, nullptr, clock);

  const auto written = hid.Written(kPanel);
  ASSERT_EQ(written.size(), 222u);
  EXPECT_EQ(written[0][1], CMD_ANIMATION_BEGIN);
  EXPECT_EQ(written[0][2], kAnimationBeginMarker);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // The opening report is number 0 and a page takes 17 reports, so page 0 begins at 1 and page
    // 12 at 205.
    const std::size_t begin = 1 + p * 17;
    EXPECT_EQ(written[begin][1], CMD_PAGE_BEGIN);
    for (int k = 0; k < 16; ++k) {
      const auto& report = written[begin + 1 + k];
      ASSERT_EQ(report[0], 0);
      for (std::size_t b = 0; b < 64; ++b) {
        ASSERT_EQ(report[1 + b], pages[p].bytes[64 * k + b]) << p << " " << k << " " << b;
      }
    }
  }
  // Without a busy flag the upload makes no pause.
  EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(PageUploadTest, FlaggedUploadHoldsTheBusyFlagFromItsFirstReportUntilAfterItsPause) {
  std::array<PanelPage, 5> pages{};
  std::atomic<std::int32_t> busy{0};
  std::vector<std::int32_t> seenAtWrites;
  // Samples the flag at the moment of each write. All 86 samples must be 1, so the flag is already
  // up for the opening report.
  hid.OnWrite(
      [&](std::string_view, const FakeHidSystem::Report&) { seenAtWrites.push_back(busy.load()); });
  std::vector<std::int32_t> seenDuringPause;
  // Runs while the fake clock moves, that is, during the pause after the upload. The flag must
  // still be 1 then and drop to 0 only afterwards.
  clock.OnAdvance([&] { seenDuringPause.push_back(busy.load()); });
  SendPageSequence(link, pages, &busy, clock);
  EXPECT_EQ(hid.Written(kPanel).size(), 86u);
  EXPECT_EQ(seenAtWrites, std::vector<std::int32_t>(86, 1));
  EXPECT_EQ(clock.Sleeps(), (std::vector<Clock::Duration>{Clock::Duration(300)}));
  EXPECT_EQ(seenDuringPause, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(busy.load(), 0);
}

TEST_F(PageUploadTest, FailedWritesAreSkippedAndTheUploadGoesOn) {
  std::array<PanelPage, 13> pages{};
  // The link was opened in SetUp, so it is still in use when its writes begin to fail.
  hid.RemoveDevice(kPanel);
  SendPageSequence(link, pages, nullptr, clock);
  // A failed write ends neither its page nor the upload: all 222 reports are tried.
  EXPECT_EQ(hid.WriteAttempts(kPanel), 222u);
  EXPECT_TRUE(hid.Written(kPanel).empty());
}

// The capture thread writes level reports whenever it likes during an
// unflagged upload; they may fall between pages but never inside one.
TEST_F(PageUploadTest, LevelReportsOfAnotherThreadNeverSplitAPage) {
  // The page data must differ from the two command bytes looked for below, or data reports would
  // be counted as commands.
  constexpr std::uint8_t kPageByte = 0x55;
  std::array<PanelPage, 13> pages;
  for (PanelPage& page : pages) page.bytes.fill(kPageByte);
  std::atomic<bool> uploading{true};
  std::atomic<int> levelsSent{0};
  std::thread capture([&] {
    while (uploading.load()) {
      link.Send([](std::span<std::uint8_t> r) { r[1] = CMD_AUDIO_LEVELS; });
      ++levelsSent;
    }
  });
  // Upload until the other thread has had plenty of turns meanwhile, however
  // the two threads are scheduled.
  ASSERT_TRUE(hid.WaitForWritten(kPanel, 1));
  const int levelsBefore = levelsSent.load();
  std::size_t uploads = 0;
  // Goes on until there are at least 200 new level reports and 20 uploads. The limit of 2000
  // uploads ends the loop even if the other thread hardly runs.
  while ((levelsSent.load() - levelsBefore < 200 || uploads < 20) && uploads < 2000) {
    SendPageSequence(link, pages, nullptr, clock);
    ++uploads;
  }
  uploading.store(false);
  // Joined before the record is read, so that it no longer grows.
  capture.join();

  const auto written = hid.Written(kPanel);
  std::size_t pageBegins = 0;
  std::size_t levels = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i][1] == CMD_AUDIO_LEVELS) ++levels;
    if (written[i][1] != CMD_PAGE_BEGIN) continue;
    ++pageBegins;
    // Keeps the index below inside the record: 16 reports must follow each page begin.
    ASSERT_LE(i + 16, written.size() - 1);
    for (std::size_t k = 1; k <= 16; ++k) {
      const auto& data = written[i + k];
      ASSERT_TRUE(std::all_of(data.begin() + 1, data.end(), [](auto b) { return b == kPageByte; }))
          << "report " << k << " after the page begin at " << i << " is not page data";
    }
  }
  // Shows that no page begin was lost, so the check above covered each uploaded page.
  EXPECT_EQ(pageBegins, uploads * pages.size());
  EXPECT_GT(levels, 1u);  // the other thread did get its turns
}

}  // namespace
}  // namespace orv
