// Draws the hub's 18 built-in panel pictures and writes them as 128 x 64
// monochrome PNG files: 13 frames of a winged envelope flying across the
// panel (the mail animation) and 5 frames of a CPU chip with growing rings.
// Each picture goes through the hub's own page conversion, so a file shows
// exactly the dots the panel will light.
//
//   OrvPanelPictureGen OUTPUT_FOLDER
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "common/PanelPage.h"
#include "hub/panel/PanelPictures.h"

namespace {

using orv::kPanelHeight;
using orv::kPanelWidth;

enum class Wings { None, Up, Level, Down };

QImage BlankPicture() {
  QImage image(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// One wing on the side `side` (-1 left, +1 right) of an envelope, drawn as a
// black fan of three feathers rooted at `root`.
void DrawWing(QPainter& painter, QPointF root, double side, double scale, Wings wings) {
  const double lift = wings == Wings::Up ? -1.0 : wings == Wings::Down ? 0.8 : -0.15;
  const double length = 13.0 * scale;
  QPolygonF outline;
  outline << root;
  for (int feather = 0; feather < 3; ++feather) {
    const double spread = 0.35 * feather;
    const double dx = side * length * (1.0 - 0.22 * feather);
    const double dy = length * (lift + spread) * 0.75;
    outline << root + QPointF(dx, dy) << root + QPointF(dx * 0.55, dy * 0.55 + 2.0 * scale);
  }
  outline << root + QPointF(0, 3.0 * scale);
  painter.setBrush(Qt::black);
  painter.setPen(Qt::black);
  painter.drawPolygon(outline);
}

// A closed envelope centred on `centre`: white body, black outline, the flap
// as a V from the top corners.
void DrawEnvelope(QPainter& painter, QPointF centre, double scale) {
  const double w = std::round(24.0 * scale);
  const double h = std::round(16.0 * scale);
  const QRectF body(std::round(centre.x() - w / 2), std::round(centre.y() - h / 2), w, h);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(body);
  painter.drawLine(body.topLeft(), QPointF(body.center().x(), body.top() + h * 0.6));
  painter.drawLine(body.topRight(), QPointF(body.center().x(), body.top() + h * 0.6));
}

QImage MailFrame(int frame) {
  QImage image = BlankPicture();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (frame == 12) {
    // The mail has landed: a small closed envelope alone in the top-right corner.
    DrawEnvelope(painter, QPointF(kPanelWidth - 10, 7), 0.55);
    return image;
  }
  // Frames 0..11 follow an arc from the top left through the middle of the
  // screen to the top right, largest in the middle; the wings beat
  // up, level, down, level.
  const double t = frame / 11.0;
  const double arc = std::sin(std::numbers::pi * t);
  const QPointF centre(8.0 + t * 116.0, 9.0 + 23.0 * arc);
  const double scale = 0.45 + 0.65 * arc;
  static constexpr Wings kBeat[4] = {Wings::Up, Wings::Level, Wings::Down, Wings::Level};
  const Wings wings = kBeat[frame % 4];
  const double halfWidth = std::round(24.0 * scale) / 2;
  DrawWing(painter, centre + QPointF(-halfWidth, -2.0 * scale), -1.0, scale, wings);
  DrawWing(painter, centre + QPointF(halfWidth, -2.0 * scale), 1.0, scale, wings);
  DrawEnvelope(painter, centre, scale);
  return image;
}

QImage CpuFrame(int frame) {
  QImage image = BlankPicture();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPointF centre(kPanelWidth / 2.0 - 0.5, kPanelHeight / 2.0 - 0.5);
  // Rings from just outside the chip to the full height of the screen; each
  // frame adds one further out.
  constexpr double kInner = 15.0;
  constexpr double kOuter = kPanelHeight / 2.0 - 1.0;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(Qt::black);
  for (int ring = 0; ring <= frame; ++ring) {
    const double radius = kInner + (kOuter - kInner) * ring / 4.0;
    painter.drawEllipse(centre, radius, radius);
  }
  // The chip: a black package with four pins on each side and a white die.
  const QRect package(56, 24, 16, 16);
  painter.fillRect(package, Qt::black);
  for (int pin = 0; pin < 4; ++pin) {
    const int offset = 2 + pin * 4;
    painter.fillRect(QRect(package.left() + offset, package.top() - 3, 2, 3), Qt::black);
    painter.fillRect(QRect(package.left() + offset, package.bottom() + 1, 2, 3), Qt::black);
    painter.fillRect(QRect(package.left() - 3, package.top() + offset, 3, 2), Qt::black);
    painter.fillRect(QRect(package.right() + 1, package.top() + offset, 3, 2), Qt::black);
  }
  painter.fillRect(QRect(60, 28, 8, 8), Qt::white);
  painter.fillRect(QRect(62, 30, 4, 4), Qt::black);
  return image;
}

// The picture as the panel shows it: through the page conversion and back.
QImage AsPanelShowsIt(const QImage& picture) {
  orv::PanelPage page;
  orv::BitmapToPage(picture, page);
  QImage mono(kPanelWidth, kPanelHeight, QImage::Format_Mono);
  mono.setColor(0, qRgb(255, 255, 255));
  mono.setColor(1, qRgb(0, 0, 0));
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) mono.setPixel(x, y, page.Dot(x, y) ? 1 : 0);
  }
  return mono;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = true;
  for (int frame = 0; frame < orv::kMailPageCount; ++frame) {
    const QString name = QStringLiteral("%1/mail%2.png").arg(folder).arg(frame, 2, 10, QChar('0'));
    ok = AsPanelShowsIt(MailFrame(frame)).save(name, "PNG") && ok;
  }
  for (int frame = 0; frame < orv::kCpuPageCount; ++frame) {
    const QString name = QStringLiteral("%1/cpu%2.png").arg(folder).arg(frame, 2, 10, QChar('0'));
    ok = AsPanelShowsIt(CpuFrame(frame)).save(name, "PNG") && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
