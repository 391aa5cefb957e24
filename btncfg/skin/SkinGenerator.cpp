// Draws the settings window's skin as 8-bit RGBA PNG files:
//   IDR_PNG_BKGROUND  450 x 250  black panel with two thin white lines
//   IDR_PNG_BTN_ON     28 x 28   the selected choice: a green ring with a dot
//   IDR_PNG_BTN_OFF    28 x 28   an unselected choice: a grey ring
//   IDR_PNG_BTN_SHUT   33 x 33   the close button: a cross in a ring
//   IDI_ICON_128       48 x 48   the window icon: a button with a gear-like ring
//
//   OrvBtCfgSkinGen OUTPUT_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

QImage Transparent(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

QImage Background() {
  QImage image(450, 250, QImage::Format_ARGB32);
  image.fill(QColor(0, 0, 0, 255));
  QPainter painter(&image);
  // One line under the title, one above the OK / Apply / Cancel row.
  painter.fillRect(QRect(8, 40, 434, 1), Qt::white);
  painter.fillRect(QRect(8, 217, 434, 1), Qt::white);
  return image;
}

QImage Ring(QColor ring, bool selected) {
  QImage image = Transparent(28, 28);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(3.5, 3.5, 21, 21));
  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    painter.drawEllipse(QRectF(9, 9, 10, 10));
  }
  return image;
}

QImage Shut() {
  QImage image = Transparent(33, 33);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 200, 200), 2));
  painter.drawEllipse(QRectF(3, 3, 27, 27));
  painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(11, 11), QPointF(22, 22));
  painter.drawLine(QPointF(22, 11), QPointF(11, 22));
  return image;
}

QImage Icon() {
  QImage image = Transparent(48, 48);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
  painter.setPen(QPen(QColor(255, 168, 64), 4));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(10, 10, 28, 28));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 200, 80));
  painter.drawEllipse(QRectF(18, 18, 12, 12));
  return image;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
  if (image.convertToFormat(QImage::Format_RGBA8888).save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const bool ok = Save(Background(), folder, "IDR_PNG_BKGROUND") &&
                  Save(Ring(QColor(40, 220, 80), true), folder, "IDR_PNG_BTN_ON") &&
                  Save(Ring(QColor(150, 150, 150), false), folder, "IDR_PNG_BTN_OFF") &&
                  Save(Shut(), folder, "IDR_PNG_BTN_SHUT") && Save(Icon(), folder, "IDI_ICON_128");
  return ok ? 0 : 1;
}
