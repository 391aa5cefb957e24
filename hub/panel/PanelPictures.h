#pragma once
// The hub's 18 built-in panel pictures (the mail and CPU animations) and
// their conversion into display pages.
#include <QImage>
#include <array>

#include "common/PanelPage.h"

namespace orv {

inline constexpr int kPanelPictureCount = 18;
// Pages 0..12 are the mail animation, 13..17 the CPU animation.
inline constexpr int kMailFirstPage = 0;
inline constexpr int kMailPageCount = 13;
inline constexpr int kCpuFirstPage = 13;
inline constexpr int kCpuPageCount = 5;

// Resource identifier of the picture of each page.
inline constexpr std::array<int, kPanelPictureCount> kPanelPictureIds = {
    130, 131, 132, 133, 134, 135, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155};

// Loads the embedded picture of a resource identifier; a null image when
// there is none.
QImage LoadPanelPicture(int resourceId);

// A dot is lit where the picture's pixel is anything but pure white; pixels
// outside the picture count as white.
void BitmapToPage(const QImage& picture, PanelPage& page);

}  // namespace orv
