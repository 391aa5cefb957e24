/*
 * Turns a picture into a display page, one dot per pixel, cropped to the panel's size.
 */
#include "hub/panel/PanelPictures.h"

#include <algorithm>

namespace orv {

void BitmapToPage(const QImage& picture, PanelPage& page) {
  PanelPage work;
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const int width = std::min(image.width(), kPanelWidth);
  const int height = std::min(image.height(), kPanelHeight);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      // The mask drops the top byte: 0xFFFFFFFF stays dark, while 0xFFFEFFFF lights a dot.
      if ((line[x] & 0x00FFFFFFu) != 0x00FFFFFFu) work.SetDot(x, y);
    }
  }
  page = work;
}

}  // namespace orv
