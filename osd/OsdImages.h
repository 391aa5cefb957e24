#pragma once
// The OSD's pictures, decoded once at start-up and kept for the program's
// life: the 160-entry table of display-mode frames (NORMAL 1..40, then
// PICTURE, MOVIE, GAME) and the five equaliser preset bitmaps. A picture
// that is missing or does not decode leaves its entry empty (a null image).
#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "osd/OsdPictureNames.h"

namespace orv::osd {

// The encoded bytes of a picture by resource path; empty when there is none.
using PictureSource = std::function<QByteArray(const std::string& path)>;

// Reads the pictures embedded in the program.
PictureSource EmbeddedPictures();

class OsdImages {
 public:
  // Decodes every picture; each failure is a line on the debug channel.
  void Load(const PictureSource& source);

  // Sequence of a display-mode item: 1 PICTURE, 2 MOVIE, 3 GAME, else NORMAL
  // (a message's whole lParam: no value past 32 bits wraps into a mode).
  static int SequenceOf(std::int64_t item);
  // Index into the preset table of an equaliser item: 1..4, else 0 (NORMAL).
  static int PresetOf(std::int64_t item);
  static std::size_t FrameIndex(int sequence, int frame) {
    return static_cast<std::size_t>(kFramesPerSequence * sequence + frame - 1);
  }

  const QImage& Frame(std::size_t index) const { return frames_[index]; }
  const QImage& Preset(int presetIndex) const {
    return presets_[static_cast<std::size_t>(presetIndex)];
  }
  // The size of the first NORMAL frame (130 x 130 when that one is empty).
  QSize FrameSize() const;
  int EmptyEntries() const;

 private:
  std::array<QImage, kFrameCount> frames_;
  std::array<QImage, kPresetPictures.size()> presets_;
};

}  // namespace orv::osd
