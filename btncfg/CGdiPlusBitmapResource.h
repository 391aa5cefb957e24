#pragma once
// One skin image, loaded from the program's embedded PNG resources by name.
#include <QImage>
#include <string_view>

namespace orv {

class CGdiPlusBitmapResource {
 public:
  // Loads the image named `name` ("IDR_PNG_BKGROUND" ...), dropping the one
  // held before. False, and no image held, when the resource is missing,
  // empty or not a readable PNG.
  bool Load(std::string_view name);

  bool IsLoaded() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

 private:
  QImage image_;
};

}  // namespace orv
