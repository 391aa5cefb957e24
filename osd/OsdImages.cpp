/*
 * Fills two fixed tables with decoded pictures and maps message items to positions in them. Load
 * asks a PictureSource for the bytes of each path and passes them through Decode, whose failures
 * become null images, so one bad picture does not stop the rest. Until Load has run, both tables
 * hold null images.
 */
#include "osd/OsdImages.h"

#include <QFile>

#include "platform/debug/Debug.h"

// Resources of a static library are registered by name before first use.
static void InitOsdPictureResources() { Q_INIT_RESOURCE(OsdPictures); }

namespace orv::osd {
namespace {

constexpr std::string_view kCategory = "orv.osd";

// Decoded into the format the window draws fastest; null when the bytes are
// missing or not a picture.
QImage Decode(const PictureSource& source, const std::string& path, QImage::Format format) {
  const QByteArray bytes = source(path);
  if (bytes.isEmpty()) {
    DebugLine(kCategory, "picture " + path + " is missing");
    return {};
  }
  QImage image;
  if (!image.loadFromData(bytes, "PNG")) {
    DebugLine(kCategory, "picture " + path + " does not decode");
    return {};
  }
  return image.convertToFormat(format);
}

}  // namespace

PictureSource EmbeddedPictures() {
  // The comma expression runs the registration once, at the first call; later calls skip it.
  static const bool initialised = (InitOsdPictureResources(), true);
  (void)initialised;
  return [](const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
}

void OsdImages::Load(const PictureSource& source) {
  for (int sequence = 0; sequence < kSequenceCount; ++sequence) {
    for (int frame = 1; frame <= kFramesPerSequence; ++frame) {
      frames_[FrameIndex(sequence, frame)] =
          Decode(source, FrameResourcePath(sequence, frame), QImage::Format_ARGB32_Premultiplied);
    }
  }
  // The table position is the item number, not the bitmap number: item 1 finds bitmap 160 in
  // presets_[1].
  for (std::size_t preset = 0; preset < kPresetPictures.size(); ++preset) {
    presets_[preset] =
        Decode(source, PresetResourcePath(kPresetPictures[preset].bitmapId), QImage::Format_RGB32);
  }
}

int OsdImages::SequenceOf(std::int64_t item) {
  return item >= 1 && item <= 3 ? static_cast<int>(item) : 0;
}

// The range is tested on all 64 bits before the cast: 4294967297 gives 0, where casting first
// would give 1.
int OsdImages::PresetOf(std::int64_t item) {
  return item >= 1 && item <= 4 ? static_cast<int>(item) : 0;
}

QSize OsdImages::FrameSize() const {
  const QImage& first = frames_[0];
  return first.isNull() ? QSize(kFrameSize, kFrameSize) : first.size();
}

// Counts display-mode frames only; an empty preset does not show here.
int OsdImages::EmptyEntries() const {
  int empty = 0;
  for (const auto& frame : frames_) empty += frame.isNull() ? 1 : 0;
  return empty;
}

}  // namespace orv::osd
