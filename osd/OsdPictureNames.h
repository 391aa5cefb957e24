#pragma once
// Names and sizes of the OSD's pictures, shared by the picture generator and
// the program: the five equaliser preset bitmaps and the four 40-frame
// display-mode sequences, in the order of the program's image table.
#include <array>
#include <string>
#include <string_view>

namespace orv::osd {

inline constexpr int kPresetSize = 72;  // preset bitmaps: 72 x 72, 24-bit RGB
inline constexpr int kFrameSize = 130;  // display-mode frames: 130 x 130 RGBA
inline constexpr int kFramesPerSequence = 40;
inline constexpr int kSequenceCount = 4;
inline constexpr int kFrameCount = kFramesPerSequence * kSequenceCount;

// Sequences in table order; the entry of (sequence s, frame f) is 40 s + f - 1.
inline constexpr std::array<std::string_view, kSequenceCount> kSequenceNames = {"NORMAL", "PICTURE",
                                                                                "MOVIE", "GAME"};

// "IDR_PNG_" + sequence + two-digit frame number (1..40).
inline std::string FrameResourceName(int sequence, int frame) {
  std::string name = "IDR_PNG_";
  name += kSequenceNames[static_cast<std::size_t>(sequence)];
  name += static_cast<char>('0' + frame / 10);
  name += static_cast<char>('0' + frame % 10);
  return name;
}

// The preset bitmaps by item 0..4 (0 is NORMAL) with their captions.
struct PresetPicture {
  int bitmapId;
  std::string_view caption;
};
inline constexpr std::array<PresetPicture, 5> kPresetPictures = {{
    {161, "NORMAL"},
    {160, "JAZZ"},
    {162, "POP"},
    {159, "DANCE"},
    {163, "CLASSICAL"},
}};

// Qt resource paths of the embedded pictures.
inline std::string FrameResourcePath(int sequence, int frame) {
  return ":/osd/" + FrameResourceName(sequence, frame);
}
inline std::string PresetResourcePath(int bitmapId) {
  return ":/osd/bitmap/" + std::to_string(bitmapId);
}

}  // namespace orv::osd
