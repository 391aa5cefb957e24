/*
 * Converts a rendered page into something a person can look at, either a PNG file or terminal
 * text. Both functions only read dots from the page and keep no state.
 */
#include "sim/panel/PanelImage.h"

#include <QImage>
#include <QString>

namespace orv {

bool WritePanelPng(const PanelPage& page, const std::string& path, int scale) {
  if (scale < 1) scale = 1;
  const QRgb lit = qRgb(0xE8, 0xF4, 0xFF);
  const QRgb dark = qRgb(0x10, 0x1C, 0x3C);
  const QRgb gap = qRgb(0x08, 0x10, 0x24);
  QImage image(kPanelWidth * scale, kPanelHeight * scale, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The gap takes the last column and row of each block, so at scale 4 a dot keeps 3 x 3
      // pixels. Below 3 it would swallow too much of the dot and is left out.
      const bool edge = scale >= 3 && (x % scale == scale - 1 || y % scale == scale - 1);
      image.setPixel(x, y, edge ? gap : (page.Dot(x / scale, y / scale) ? lit : dark));
    }
  }
  return image.save(QString::fromStdString(path), "PNG");
}

std::string RenderBraille(const PanelPage& page) {
  // Braille dot bits by (column, row) inside a 2 x 4 cell.
  static constexpr unsigned kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  std::string border;
  for (int i = 0; i < kPanelWidth / 2; ++i) border += "\u2500";
  std::string text = "\u250C" + border + "\u2510\n";
  for (int cy = 0; cy < kPanelHeight; cy += 4) {
    text += "\u2502";
    for (int cx = 0; cx < kPanelWidth; cx += 2) {
      // A cell with only its top right dot lit becomes 0x2808, which is written as the bytes E2 A0
      // 88.
      unsigned code = 0x2800;
      for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          if (page.Dot(cx + dx, cy + dy)) code |= kBits[dy][dx];
        }
      }
      // U+2800..U+28FF in UTF-8: three bytes.
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
    text += "\u2502\n";
  }
  text += "\u2514" + border + "\u2518\n";
  return text;
}

}  // namespace orv
