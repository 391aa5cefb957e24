// Draws the on-screen display's pictures from vector shapes and writes them
// as PNG files with a Qt resource list naming each one:
// - five 72 x 72 RGB equaliser preset tiles (an EQ curve over the caption),
//   named by bitmap id: bitmap/159 .. bitmap/163;
// - four 40-frame 130 x 130 RGBA display-mode sequences (monitor, photo
//   camera, film camera, game pad on a rounded tile whose colour pulses from
//   blue to grey at frame 20 and back, frame 40 equal to frame 1), named
//   IDR_PNG_NORMAL01 .. IDR_PNG_GAME40.
//
//   OrvOsdPictureGen OUTPUT_FOLDER
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTextStream>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "osd/OsdPictureNames.h"

namespace {

using orv::osd::kFrameSize;
using orv::osd::kFramesPerSequence;
using orv::osd::kPresetSize;

// Blends each channel, alpha included, on a straight line: t = 0 gives `a`, t = 1 gives `b`, and
// red 36 to 128 at t = 0.5 gives 82. `t` is not clamped and must stay within 0..1, as PulseOf's
// results do.
QColor Mix(QColor a, QColor b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A bold caption that fits `box`, centred in it.
void DrawCaption(QPainter& painter, const QRectF& box, const QString& text, double pixelSize,
                 QColor colour) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setPixelSize(static_cast<int>(pixelSize));
  // Shrinks one pixel at a time until the text fits the width. The loop stops at 6 pixels, so a
  // very long caption can still be wider than the box; the height is not tested.
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > box.width()) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(box, Qt::AlignCenter, text);
}

// ---- Equaliser preset tiles -------------------------------------------------

struct PresetLook {
  QColor accent;
  // Each value is a fraction of the tallest bar in PresetTile, which draws one bar per entry.
  std::array<double, 7> curve;  // bar heights 0..1, bass to treble
};

// Matches the caption exactly, case included. Any other caption falls through to the grey look
// with a flat curve.
PresetLook LookOf(std::string_view caption) {
  if (caption == "JAZZ") return {QColor(240, 168, 48), {0.62, 0.50, 0.56, 0.74, 0.62, 0.50, 0.66}};
  if (caption == "POP") return {QColor(255, 95, 162), {0.38, 0.55, 0.72, 0.86, 0.72, 0.55, 0.40}};
  if (caption == "DANCE") return {QColor(56, 214, 232), {0.92, 0.80, 0.52, 0.36, 0.50, 0.72, 0.88}};
  if (caption == "CLASSICAL") {
    return {QColor(150, 210, 100), {0.74, 0.64, 0.50, 0.42, 0.50, 0.66, 0.80}};
  }
  return {QColor(150, 170, 200), {0.52, 0.52, 0.52, 0.52, 0.52, 0.52, 0.52}};
}

// Starts from an opaque dark fill, so the corners outside the rounded tile stay dark instead of
// transparent.
QImage PresetTile(std::string_view caption) {
  QImage image(kPresetSize, kPresetSize, QImage::Format_RGB32);
  image.fill(QColor(10, 13, 20));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const QRectF tile(1, 1, kPresetSize - 2, kPresetSize - 2);
  QLinearGradient body(tile.topLeft(), tile.bottomLeft());
  body.setColorAt(0, QColor(44, 54, 74));
  body.setColorAt(1, QColor(18, 23, 34));
  painter.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
  painter.setBrush(body);
  // The half-pixel inset puts the 1-pixel pen on pixel centres: the tile spans 1..71, the path
  // runs from 1.5 to 70.5, and the outline stays sharp on its straight sides.
  painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

  const PresetLook look = LookOf(caption);
  // Seven bars of 5 with six gaps of 2 are 47 wide, so they run from 12.5 to 59.5 and sit centred
  // in the 72-pixel tile. Changing the bar count, width or gap means moving kLeft too.
  constexpr double kLeft = 12.5;
  constexpr double kBarWidth = 5.0;
  constexpr double kGap = 2.0;
  constexpr double kBottom = 46.0;
  constexpr double kTallest = 34.0;
  painter.setPen(Qt::NoPen);
  for (std::size_t bar = 0; bar < look.curve.size(); ++bar) {
    // Bars grow upwards from kBottom: a value of 0.92 gives 31.28 pixels, with the top at 14.72.
    // The floor of 4 leaves room for the 2-pixel corner radius at both ends when a value is near
    // zero.
    const double height = std::max(4.0, kTallest * look.curve[bar]);
    const QRectF rect(kLeft + static_cast<double>(bar) * (kBarWidth + kGap), kBottom - height,
                      kBarWidth, height);
    // The gradient is built per bar, so each one runs from light to dark over its own height,
    // however short it is.
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, look.accent.lighter(140));
    fill.setColorAt(1, look.accent.darker(130));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, 2, 2);
  }
  // The base line the bars stand on.
  painter.setBrush(QColor(255, 255, 255, 70));
  painter.drawRect(QRectF(10, kBottom + 1.5, kPresetSize - 20, 1));

  DrawCaption(painter, QRectF(3, 51, kPresetSize - 6, 17), QString::fromLatin1(caption), 12,
              Qt::white);
  return image.convertToFormat(QImage::Format_RGB888);
}

// ---- Display-mode sequences -------------------------------------------------

// 0 at frame 1, 1 at frame 20, 0 again at frame 40, eased at both ends.
double PulseOf(int frame) {
  // The rise takes 19 steps and the fall 20, because frame 20 belongs to the rise: frame 1 gives
  // 0, frame 20 gives 1, frame 21 gives 0.95 and frame 40 gives 0. The cosine then eases this, so
  // frame 30 (s = 0.5) yields 0.5.
  const double s = frame <= 20 ? (frame - 1) / 19.0 : (40 - frame) / 20.0;
  return (1.0 - std::cos(std::numbers::pi * s)) / 2.0;
}

// Needs no tile colour, unlike the other icons: the screen is only an outline with no brush, so
// the tile's gradient shows through. Coordinates in these icon functions are pixels of the
// 130-pixel frame.
void DrawMonitor(QPainter& painter, QColor ink) {
  painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(33, 25, 64, 42), 5, 5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawRect(QRectF(59, 69, 12, 8));
  painter.drawRoundedRect(QRectF(47, 76, 36, 5), 2.5, 2.5);
  // A glint on the screen.
  painter.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 90));
  QPainterPath glint;
  glint.moveTo(40, 32);
  glint.lineTo(58, 32);
  glint.lineTo(42, 56);
  glint.lineTo(40, 56);
  glint.closeSubpath();
  painter.drawPath(glint);
}

// Holes are made by painting `tile` over the ink, not by erasing, so shapes must be drawn from
// back to front.
void DrawPhotoCamera(QPainter& painter, QColor ink, QColor tile) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  QPainterPath hump;
  hump.moveTo(50, 34);
  hump.lineTo(55, 25);
  hump.lineTo(75, 25);
  hump.lineTo(80, 34);
  hump.closeSubpath();
  painter.drawPath(hump);
  painter.drawRoundedRect(QRectF(30, 32, 70, 46), 7, 7);
  // The lens is three circles on one centre, largest first: radius 17 in tile colour, 11.5 in ink,
  // 6 in tile colour. In another order the larger circle would cover the smaller ones.
  painter.setBrush(tile);
  painter.drawEllipse(QPointF(65, 55), 17, 17);
  painter.setBrush(ink);
  painter.drawEllipse(QPointF(65, 55), 11.5, 11.5);
  painter.setBrush(tile);
  painter.drawEllipse(QPointF(65, 55), 6, 6);
  painter.drawRoundedRect(QRectF(86, 38, 8, 5), 1.5, 1.5);
}

// Both reels end at y = 44 and the body starts at 47, which leaves a 3-pixel gap; the lens
// likewise starts 2 pixels to the right of the body. These gaps keep the parts apart although all
// are in one ink.
void DrawFilmCamera(QPainter& painter, QColor ink, QColor tile) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawEllipse(QPointF(45, 33), 11, 11);
  painter.drawEllipse(QPointF(70, 31), 13, 13);
  painter.setBrush(tile);
  painter.drawEllipse(QPointF(45, 33), 4, 4);
  painter.drawEllipse(QPointF(70, 31), 5, 5);
  painter.setBrush(ink);
  painter.drawRoundedRect(QRectF(28, 47, 52, 32), 5, 5);
  QPainterPath lens;
  lens.moveTo(82, 57);
  lens.lineTo(102, 47);
  lens.lineTo(102, 79);
  lens.lineTo(82, 69);
  lens.closeSubpath();
  painter.drawPath(lens);
  painter.setBrush(tile);
  painter.drawRoundedRect(QRectF(35, 54, 14, 6), 2, 2);
}

// The outline is one closed path mirrored about x = 65, the middle of the frame: 44 pairs with 86
// and 22 with 108. Move a point on one side and its partner must move too.
void DrawGamePad(QPainter& painter, QColor ink, QColor tile) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  QPainterPath pad;
  pad.moveTo(44, 36);
  pad.lineTo(86, 36);
  pad.cubicTo(100, 36, 106, 50, 108, 64);
  pad.cubicTo(110, 78, 102, 84, 94, 76);
  pad.lineTo(86, 67);
  pad.lineTo(44, 67);
  pad.lineTo(36, 76);
  pad.cubicTo(28, 84, 20, 78, 22, 64);
  pad.cubicTo(24, 50, 30, 36, 44, 36);
  pad.closeSubpath();
  painter.drawPath(pad);
  painter.setBrush(tile);
  // Two crossing bars centred on (45, 50.5) form the direction pad; the four circles after them
  // lie around (83, 53).
  painter.drawRoundedRect(QRectF(37, 48, 16, 5), 1.5, 1.5);
  painter.drawRoundedRect(QRectF(42.5, 42.5, 5, 16), 1.5, 1.5);
  painter.drawEllipse(QPointF(83, 46), 3.6, 3.6);
  painter.drawEllipse(QPointF(91, 53), 3.6, 3.6);
  painter.drawEllipse(QPointF(75, 53), 3.6, 3.6);
  painter.drawEllipse(QPointF(83, 60), 3.6, 3.6);
}

QImage ModeFrame(int sequence, int frame) {
  QImage image(kFrameSize, kFrameSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const double t = PulseOf(frame);
  // This flat colour is the middle of the tile's gradient, and the icons receive it for their
  // cut-outs. It has to follow the pulse, or the holes would stand out from the tile in some
  // frames.
  const QColor colour = Mix(QColor(36, 112, 222), QColor(128, 132, 140), t);
  const QRectF tile(5, 5, kFrameSize - 10, kFrameSize - 10);
  QLinearGradient body(tile.topLeft(), tile.bottomLeft());
  body.setColorAt(0, colour.lighter(125));
  body.setColorAt(1, colour.darker(125));
  painter.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
  painter.setBrush(body);
  painter.drawRoundedRect(tile, 24, 24);

  const QColor ink(255, 255, 255, 240);
  // The index also selects the caption from kSequenceNames below, so the cases must keep the order
  // of that table. The default case serves index 3.
  switch (sequence) {
    case 0:
      DrawMonitor(painter, ink);
      break;
    case 1:
      DrawPhotoCamera(painter, ink, colour);
      break;
    case 2:
      DrawFilmCamera(painter, ink, colour);
      break;
    default:
      DrawGamePad(painter, ink, colour);
      break;
  }
  DrawCaption(painter, QRectF(14, 90, kFrameSize - 28, 22),
              QString::fromLatin1(orv::osd::kSequenceNames[static_cast<std::size_t>(sequence)]), 15,
              ink);
  painter.end();
  // Painting uses premultiplied alpha, while PNG stores straight alpha, hence the conversion.
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // Text needs a GUI application; no display is needed to draw into images.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Built after the platform variable is set, because Qt reads it during construction, and before
  // any font is used.
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  QString list;
  QTextStream qrc(&list);
  qrc << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/osd\">\n";
  for (const auto& preset : orv::osd::kPresetPictures) {
    const QString file = QStringLiteral("bitmap%1.png").arg(preset.bitmapId);
    // The save stands to the left of `&& ok`, so it runs even after an earlier failure, and one
    // failure keeps `ok` false to the end. The folder must already exist, since saving does not
    // create it.
    ok = PresetTile(preset.caption).save(folder + '/' + file, "PNG") && ok;
    qrc << "    <file alias=\"bitmap/" << preset.bitmapId << "\">" << file << "</file>\n";
  }
  for (int sequence = 0; sequence < orv::osd::kSequenceCount; ++sequence) {
    for (int frame = 1; frame <= kFramesPerSequence; ++frame) {
      // Frames count from 1. The name serves both as the file name, with ".png" added, and as the
      // resource alias without it.
      const QString name = QString::fromStdString(orv::osd::FrameResourceName(sequence, frame));
      ok = ModeFrame(sequence, frame).save(folder + '/' + name + ".png", "PNG") && ok;
      qrc << "    <file alias=\"" << name << "\">" << name << ".png</file>\n";
    }
  }
  qrc << "  </qresource>\n</RCC>\n";
  qrc.flush();

  QFile out(folder + QStringLiteral("/OsdPictures.qrc"));
  // Truncation removes the remains of a longer old list. With `ok` tested last, the list is
  // written even when a picture failed, but the exit code still reports the failure.
  ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(list.toUtf8()) > 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
