// OrvOsd's window on the fake window system and clock, with its real face on
// the offscreen platform: what each "WM_ORV_EQ_OSD" shows, where, for how
// long, and how damaged pictures and odd messages are taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <algorithm>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "osd/CMainFrame.h"
#include "platform/debug/Debug.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/support/TestApplication.h"

namespace orv::osd {
namespace {

constexpr int kNormal = 0, kPicture = 1, kMovie = 2, kGame = 3;
constexpr int kPresetNormal = 0, kPresetJazz = 1, kPresetPop = 2, kPresetDance = 3,
              kPresetClassical = 4;

const OsdImages& EmbeddedImages() {
  test::App();
  static const OsdImages images = [] {
    OsdImages loaded;
    loaded.Load(EmbeddedPictures());
    return loaded;
  }();
  return images;
}

class OsdTest : public ::testing::Test {
 protected:
  explicit OsdTest(const OsdImages& images = EmbeddedImages()) : images_(images) {
    SetDebugSink(
        [this](std::string_view, std::string_view text) { diagnostics.emplace_back(text); });
  }
  ~OsdTest() override { SetDebugSink({}); }

  void SetUp() override { ASSERT_TRUE(frame.Create()); }

  void Message(WPARAM kind, LPARAM item) {
    windows.PostMessage(frame.Handle(), frame.msgEqOsd, kind, item);
    windows.Pump();
  }
  void Advance(int ms) {
    clock.Advance(std::chrono::milliseconds(ms));
    windows.Pump();
  }
  void Tick() { windows.SendMessage(frame.Handle(), WM_TIMER, TIMER_ANIMATION, 0, {}); }
  bool TimerRuns(UINT_PTR id) { return windows.TimerPeriod(frame.Handle(), id).has_value(); }

  QRect Corner(int size) const {
    const QRect screen = face.ScreenRect();
    return {screen.right() + 1 - 50 - size, screen.bottom() + 1 - 50 - size, size, size};
  }
  const QImage& FrameOf(int sequence, int number) const {
    return images_.Frame(OsdImages::FrameIndex(sequence, number));
  }
  bool Shows(const QImage& picture) const {
    return face.isVisible() && !picture.isNull() && face.Picture() == picture;
  }

  const OsdImages& images_;
  QApplication& qt = test::App();  // before the first widget
  FakeClock clock;
  FakeWindowSystem windows{clock};
  OsdWindow face;
  CMainFrame frame{windows, images_, face};
  std::vector<std::string> diagnostics;
};

TEST_F(OsdTest, WindowIsFoundByItsClassAndStartsHidden) {
  EXPECT_EQ(windows.FindWindow("OrvEQOSD"), frame.Handle());
  EXPECT_EQ(windows.Title(frame.Handle()), "Tarvex OSD");
  EXPECT_EQ(frame.msgEqOsd, windows.RegisterWindowMessage(kMsgOrvEqOsd));
  EXPECT_FALSE(face.isVisible());
  EXPECT_EQ(face.windowTitle(), QStringLiteral("Tarvex OSD"));
  const auto flags = face.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  // Unmanaged (override-redirect), so no window manager tiles or focuses it.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::ToolTip);
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(EmbeddedImages().EmptyEntries(), 0);
  EXPECT_EQ(EmbeddedImages().FrameSize(), QSize(130, 130));
}

TEST_F(OsdTest, PresetShowsItsStillPictureAtAlpha200InTheCorner) {
  const struct {
    LPARAM item;
    int preset;
  } cases[] = {{1, kPresetJazz},    {2, kPresetPop},
               {3, kPresetDance},   {4, kPresetClassical},
               {0, kPresetNormal},  {9, kPresetNormal},
               {-1, kPresetNormal}, {(LPARAM{1} << 32) + 1, kPresetNormal}};
  for (const auto& c : cases) {
    Message(0, c.item);
    EXPECT_EQ(frame.visible, 1);
    EXPECT_TRUE(Shows(images_.Preset(c.preset))) << "item " << c.item;
    EXPECT_EQ(face.geometry(), Corner(72)) << "item " << c.item;
    EXPECT_EQ(face.Alpha(), 200);
  }
  // What reaches the screen: the tile at 200/255 over whatever lies beneath.
  const QImage shown = face.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb tile = images_.Preset(kPresetNormal).pixel(36, 20);
  const QRgb pixel = shown.pixel(36, 20);
  EXPECT_NEAR(qAlpha(pixel), 200, 1);
  EXPECT_NEAR(qRed(pixel), qRed(tile), 2);
  EXPECT_NEAR(qBlue(pixel), qBlue(tile), 2);
}

TEST_F(OsdTest, DisplayModeAnimatesFromFrameOneAndAnotherModeRestartsWithoutMoving) {
  Message(1, 2);
  EXPECT_EQ(frame.visible, 0);  // the first frame comes with the first tick
  EXPECT_EQ(windows.TimerPeriod(frame.Handle(), TIMER_ANIMATION), 55u);
  EXPECT_EQ(windows.TimerPeriod(frame.Handle(), TIMER_HIDE), 2000u);
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kMovie, 1)));
  EXPECT_EQ(face.geometry(), Corner(130));
  EXPECT_EQ(face.Alpha(), 255);
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kMovie, 2)));
  EXPECT_NE(FrameOf(kMovie, 1), FrameOf(kMovie, 2));

  Advance(500);
  const QRect placed = face.geometry();
  Message(1, 3);
  EXPECT_EQ(frame.frameCounter, 1);
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kGame, 1)));
  EXPECT_EQ(face.geometry(), placed);

  Message(1, 7);  // out of range: the NORMAL sequence
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kNormal, 1)));
}

TEST_F(OsdTest, FrameCounterRunsToFortyAndWraps) {
  Message(1, 1);
  std::vector<int> counters;
  for (int tick = 0; tick < 42; ++tick) {
    counters.push_back(frame.frameCounter);
    Tick();
  }
  std::vector<int> expected;
  for (int n = 1; n <= 40; ++n) expected.push_back(n);
  expected.insert(expected.end(), {1, 2});
  EXPECT_EQ(counters, expected);
  EXPECT_TRUE(Shows(FrameOf(kPicture, 2)));
  // The pulse: blue at frame 1, grey at 20, back to the same blue at 40.
  EXPECT_EQ(FrameOf(kPicture, 40), FrameOf(kPicture, 1));
  EXPECT_NE(FrameOf(kPicture, 20), FrameOf(kPicture, 1));
}

TEST_F(OsdTest, PresetAfterAnimationStopsItAndModeAfterPresetMovesBack) {
  Message(1, 0);
  Advance(110);
  Message(0, 2);
  EXPECT_EQ(frame.animationTimer, 0u);
  EXPECT_FALSE(TimerRuns(TIMER_ANIMATION));
  EXPECT_EQ(face.geometry(), Corner(72));
  EXPECT_TRUE(Shows(images_.Preset(kPresetPop)));
  Advance(500);
  EXPECT_TRUE(Shows(images_.Preset(kPresetPop)));  // no tick drew over it

  Message(1, 1);
  EXPECT_EQ(face.geometry(), Corner(130));
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kPicture, 1)));
  EXPECT_EQ(face.Alpha(), 255);
}

TEST_F(OsdTest, HidesTwoSecondsAfterTheLastMessageWithBothTimersStopped) {
  Message(1, 3);
  Advance(1500);
  Message(0, 1);
  Advance(1500);
  Message(1, 2);
  Advance(1990);
  EXPECT_TRUE(face.isVisible());
  EXPECT_EQ(frame.visible, 1);
  Advance(10);
  EXPECT_FALSE(face.isVisible());
  EXPECT_EQ(frame.visible, 0);
  EXPECT_EQ(frame.hideTimer, 0u);
  EXPECT_EQ(frame.animationTimer, 0u);
  EXPECT_FALSE(TimerRuns(TIMER_HIDE));
  EXPECT_FALSE(TimerRuns(TIMER_ANIMATION));
  // And it comes back with the next message.
  Message(0, 3);
  EXPECT_TRUE(Shows(images_.Preset(kPresetDance)));
}

TEST_F(OsdTest, OddMessagesAreRecordedAndKeepWhatIsShown) {
  Message(1, 2);
  Advance(55);
  Advance(55);
  // Unknown kind: recorded; the animation of the same item goes on, and the
  // OSD stays up for another two seconds.
  Message(5, 2);
  EXPECT_EQ(frame.kind, 5u);
  EXPECT_EQ(frame.item, 2);
  EXPECT_EQ(frame.previousKind, 1u);
  EXPECT_TRUE(TimerRuns(TIMER_ANIMATION));
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kMovie, 3)));
  Advance(1944);
  EXPECT_TRUE(face.isVisible());
  Advance(1);
  EXPECT_FALSE(face.isVisible());
  Message(1, 99);
  const auto said = [this](std::string_view text) {
    return std::count_if(diagnostics.begin(), diagnostics.end(), [text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(said("unknown kind 5"), 1);
  EXPECT_EQ(said("item 99 of kind 1 is out of range"), 1);
  EXPECT_EQ(said("out of range"), 1);
}

// A display mode after any other kind places the window again, and an item
// past 32 bits is not cut down to a mode.
TEST_F(OsdTest, ModeAfterAnotherKindIsPlacedAgainAndWideItemsShowNormal) {
  Message(1, 3);
  Advance(55);
  face.MoveTo(QRect(0, 0, 130, 130), false);
  Message(7, 0);
  Message(1, (LPARAM{1} << 32) + 2);
  EXPECT_EQ(face.geometry(), Corner(130));
  Advance(55);
  EXPECT_TRUE(Shows(FrameOf(kNormal, 1)));
}

// The hub looks the OSD up as soon as it starts: the window and its message
// exist before the pictures are decoded.
TEST(OsdStartTest, TheWindowAndItsMessageComeBeforeThePictures) {
  test::App();
  FakeClock clock;
  FakeWindowSystem windows{clock};
  OsdWindow face;
  OsdImages images;
  CMainFrame frame{windows, images, face};
  int asked = 0;
  HWND foundWhileLoading = kNoWindow;
  UINT messageWhileLoading = 0;
  ASSERT_TRUE(StartOsd(frame, images, [&](const std::string&) {
    if (asked++ == 0) {
      foundWhileLoading = windows.FindWindow("OrvEQOSD");
      messageWhileLoading = frame.msgEqOsd;
    }
    return QByteArray();
  }));
  EXPECT_EQ(asked, kFrameCount + 5);
  EXPECT_EQ(foundWhileLoading, frame.Handle());
  EXPECT_NE(foundWhileLoading, kNoWindow);
  EXPECT_EQ(messageWhileLoading, windows.RegisterWindowMessage(kMsgOrvEqOsd));
}

// Damaged pictures: a frame that does not decode keeps the frame before it on
// the screen, a missing preset shows nothing, the rest works.
class DamagedPicturesTest : public OsdTest {
 protected:
  DamagedPicturesTest() : OsdTest(Damaged()) {}
  static const OsdImages& Damaged() {
    test::App();
    static std::vector<std::string>* lines = new std::vector<std::string>();
    static const OsdImages images = [] {
      SetDebugSink([](std::string_view, std::string_view text) { lines->emplace_back(text); });
      const PictureSource embedded = EmbeddedPictures();
      OsdImages loaded;
      loaded.Load([&embedded](const std::string& path) -> QByteArray {
        if (path == ":/osd/IDR_PNG_GAME05") return QByteArray("\x89PNG\r\n\x1a\n garbage", 17);
        if (path == ":/osd/IDR_PNG_NORMAL01" || path == ":/osd/bitmap/160") return {};
        QByteArray bytes = embedded(path);
        if (path == ":/osd/IDR_PNG_GAME06") bytes.truncate(bytes.size() / 2);
        return bytes;
      });
      SetDebugSink({});
      return loaded;
    }();
    loadLines = *lines;
    return images;
  }
  static inline std::vector<std::string> loadLines;
};

TEST_F(DamagedPicturesTest, EmptyEntriesAreReportedAndSkipped) {
  EXPECT_EQ(images_.EmptyEntries(), 3);
  EXPECT_EQ(images_.FrameSize(), QSize(130, 130));
  ASSERT_EQ(loadLines.size(), 4u);
  EXPECT_NE(loadLines[0].find("IDR_PNG_NORMAL01 is missing"), std::string::npos);

  Message(1, 3);
  for (int tick = 0; tick < 4; ++tick) Tick();
  EXPECT_TRUE(Shows(FrameOf(kGame, 4)));
  Tick();
  Tick();
  EXPECT_TRUE(Shows(FrameOf(kGame, 4)));
  Tick();
  EXPECT_TRUE(Shows(FrameOf(kGame, 7)));

  Message(0, 1);  // JAZZ is missing: an empty window
  EXPECT_TRUE(face.Picture().isNull());
  Message(0, 2);
  EXPECT_TRUE(Shows(images_.Preset(kPresetPop)));

  Message(1, 0);  // NORMAL starts on its missing first frame: nothing stale shows
  Tick();
  EXPECT_TRUE(face.Picture().isNull());
  Tick();
  EXPECT_TRUE(Shows(FrameOf(kNormal, 2)));
  EXPECT_EQ(face.geometry(), Corner(130));
}

}  // namespace
}  // namespace orv::osd
