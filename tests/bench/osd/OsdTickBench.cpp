// The cost of one OSD animation tick (drawing an already decoded frame and
// updating the window) against a bare blit of the same frame into an image
// of its size, in the same run. Runs on the display of $DISPLAY (the run
// script gives it Xvfb with a compositing manager), else offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cstdlib>

#include "common/Messages.h"
#include "osd/CMainFrame.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/support/TestApplication.h"

namespace {

using orv::osd::OsdImages;

const OsdImages& Images() {
  if (!std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orv::test::App();
  static const OsdImages images = [] {
    OsdImages loaded;
    loaded.Load(orv::osd::EmbeddedPictures());
    return loaded;
  }();
  return images;
}

void BM_AnimationTick(benchmark::State& state) {
  const OsdImages& images = Images();
  orv::FakeClock clock;
  orv::FakeWindowSystem windows(clock);
  orv::osd::OsdWindow face;
  orv::osd::CMainFrame frame(windows, images, face);
  frame.Create();
  windows.SendMessage(frame.Handle(), frame.msgEqOsd, 1, 3, {});
  windows.SendMessage(frame.Handle(), orv::WM_TIMER, orv::osd::TIMER_ANIMATION, 0, {});
  QCoreApplication::processEvents();
  for (auto _ : state) {
    windows.SendMessage(frame.Handle(), orv::WM_TIMER, orv::osd::TIMER_ANIMATION, 0, {});
  }
  QCoreApplication::processEvents();
  state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_AnimationTick);

void BM_BareBlit(benchmark::State& state) {
  const OsdImages& images = Images();
  QImage target(images.FrameSize(), QImage::Format_ARGB32_Premultiplied);
  int frame = 1;
  for (auto _ : state) {
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, images.Frame(OsdImages::FrameIndex(3, frame)));
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
    frame = frame % orv::osd::kFramesPerSequence + 1;
  }
}
BENCHMARK(BM_BareBlit);

}  // namespace

BENCHMARK_MAIN();
