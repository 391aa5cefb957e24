// Helper of the OSD's integration test, on a real X server:
//   osd_screen_probe click-target R G B      a full-screen window of one colour
//                                            that prints "ready" and then
//                                            "press X Y" for every click
//   osd_screen_probe blend SHOT TILE R G B ALPHA TOLERANCE
//                                            SHOT shows TILE at ALPHA/255 over
//                                            the colour, every pixel within
//                                            TOLERANCE
//   osd_screen_probe differ A B              the two pictures differ
//   osd_screen_probe gamma R:G:B BRIGHTNESS  every connected output's gamma
//                                            ramps are those xrandr would set
//   osd_screen_probe compositor              a compositing manager runs
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace {

// A plain background of known colour for the overlay, which also shows where clicks land when they
// reach the window beneath.
class ClickTarget final : public QWidget {
 public:
  explicit ClickTarget(QColor colour) : colour_(colour) {
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("OSD test background"));
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
  void mousePressEvent(QMouseEvent* event) override {
    // Screen coordinates, not window ones, so the output can be compared directly with the
    // position that was clicked.
    const QPoint at = event->globalPosition().toPoint();
    std::printf("press %d %d\n", at.x(), at.y());
    std::fflush(stdout);
  }
  void showEvent(QShowEvent*) override {
    std::puts("ready");
    // Output to a pipe is held back in a buffer, so without the flush a waiting script would not
    // see the line while the window stays open.
    std::fflush(stdout);
  }

 private:
  QColor colour_;
};

int ClickTargetMain(int argc, char** argv) {
  QApplication app(argc, argv);
  ClickTarget target(QColor(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])));
  // Takes the size from the screen itself instead of asking a window manager for its full-screen
  // mode.
  target.setGeometry(QGuiApplication::primaryScreen()->geometry());
  target.show();
  return QApplication::exec();
}

// An unreadable file gives a null image, which stays null through the conversion, so callers test
// for that. The common format lets pictures from different file types be compared pixel by pixel.
QImage Load(const char* file) {
  QImage image(QString::fromLocal8Bit(file));
  if (image.isNull()) std::fprintf(stderr, "cannot read %s\n", file);
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Stops at the first channel outside the tolerance and returns 1, as it does for missing pictures
// or unequal sizes. On success it prints the largest difference, which shows how much of the
// tolerance was used.
int Blend(char** argv) {
  const QImage shot = Load(argv[2]);
  const QImage tile = Load(argv[3]);
  const int background[3] = {std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
  const double alpha = std::atof(argv[7]) / 255.0;
  const int tolerance = std::atoi(argv[8]);
  if (shot.isNull() || tile.isNull() || shot.size() != tile.size()) {
    std::fprintf(stderr, "sizes differ or pictures missing\n");
    return 1;
  }
  int worst = 0;
  for (int y = 0; y < tile.height(); ++y) {
    for (int x = 0; x < tile.width(); ++x) {
      const QRgb t = tile.pixel(x, y);
      const QRgb s = shot.pixel(x, y);
      const int tileChannels[3] = {qRed(t), qGreen(t), qBlue(t)};
      const int shotChannels[3] = {qRed(s), qGreen(s), qBlue(s)};
      for (int c = 0; c < 3; ++c) {
        // With tile 200, background 100 and ALPHA 128, alpha is about 0.502 and the expected value
        // about 150.2. The tile's own alpha channel is not used.
        const double expected = tileChannels[c] * alpha + background[c] * (1.0 - alpha);
        // The difference is rounded before the comparison, so 2.4 counts as 2 and passes a
        // tolerance of 2.
        const int error = static_cast<int>(std::lround(std::fabs(shotChannels[c] - expected)));
        if (error > worst) worst = error;
        if (error > tolerance) {
          std::fprintf(stderr, "pixel %d,%d channel %d: %d, expected %.1f\n", x, y, c,
                       shotChannels[c], expected);
          return 1;
        }
      }
    }
  }
  std::printf("blend ok, largest difference %d\n", worst);
  return 0;
}

// Follows shell convention for the question asked: 0 when the pictures differ, 1 when they are
// equal, and 2 when either cannot be read.
int Differ(char** argv) {
  const QImage a = Load(argv[2]);
  const QImage b = Load(argv[3]);
  if (a.isNull() || b.isNull()) return 2;
  return a == b ? 1 : 0;
}

// Returns 2 when the check cannot be made, for a malformed gamma or no display, and 1 when it was
// made and failed.
int Gamma(char** argv) {
  double gamma[3] = {1, 1, 1};
  if (std::sscanf(argv[2], "%lf:%lf:%lf", &gamma[0], &gamma[1], &gamma[2]) != 3) return 2;
  const double brightness = std::atof(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  // The Current variant returns what the server already knows and does not probe the outputs
  // again.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  int checked = 0, wrong = 0;
  for (int i = 0; resources && i < resources->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    // A connected output that is switched off has no CRTC and so no ramp to compare.
    if (info && info->connection == RR_Connected && info->crtc) {
      XRRCrtcGamma* ramp = XRRGetCrtcGamma(display, info->crtc);
      for (int c = 0; ramp && c < 3; ++c) {
        const unsigned short* values = c == 0 ? ramp->red : c == 1 ? ramp->green : ramp->blue;
        for (int k = 0; k < ramp->size; ++k) {
          // With 256 entries, gamma 1 and brightness 0.5, entry 128 is 128/255 * 0.5 * 65535, or
          // 16448. A gamma of 2 would raise the fraction to the power 0.5 first.
          const double expected =
              std::pow(static_cast<double>(k) / (ramp->size - 1), 1.0 / gamma[c]) * brightness *
              65535.0;
          // Two steps out of 65535 leave room for rounding when the ramp was computed.
          if (std::fabs(values[k] - expected) > 2.0) ++wrong;
        }
      }
      if (ramp) XRRFreeGamma(ramp);
      ++checked;
    }
    if (info) XRRFreeOutputInfo(info);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  std::printf("gamma: %d outputs checked, %d ramp entries differ\n", checked, wrong);
  // At least one output must have been checked, so a display with no active output fails instead
  // of passing with nothing compared.
  return checked > 0 && wrong == 0 ? 0 : 1;
}

int Compositor() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  // By convention a compositing manager owns the selection named after its screen number. Only
  // screen 0 is asked about here.
  const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
  const bool running = XGetSelectionOwner(display, selection) != 0;
  XCloseDisplay(display);
  return running ? 0 : 1;
}

}  // namespace

// Each verb is matched together with its exact argument count, so the handlers index argv without
// checking it again. For blend that is the program, the verb and seven values, nine in all.
int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "click-target" && argc == 5) return ClickTargetMain(argc, argv);
  if (verb == "blend" && argc == 9) return Blend(argv);
  if (verb == "differ" && argc == 4) return Differ(argv);
  if (verb == "gamma" && argc == 4) return Gamma(argv);
  if (verb == "compositor" && argc == 2) return Compositor();
  std::fputs("usage: see the head of ScreenProbe.cpp\n", stderr);
  return 2;
}
