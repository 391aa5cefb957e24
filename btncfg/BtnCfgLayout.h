#pragma once
// The settings window's template: control ids and their places in dialog
// units, converted to pixels with fixed base units, and the hit testing of
// the image choices and the close image.
#include <QPoint>
#include <QRect>
#include <array>

namespace orv::btncfg {

// Control ids of the window's template.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDAPPLY = 3;
inline constexpr int IDC_TITLE = 1001;
inline constexpr int IDC_MEDIA_PLAYER = 1002;
inline constexpr int IDC_BROWSER = 1003;
inline constexpr int IDC_PROGRAM = 1004;
inline constexpr int IDC_BROWSE = 1005;
inline constexpr int IDC_PATH = 1006;
inline constexpr int IDC_CHOICE0 = 1007;
inline constexpr int IDC_CHOICE1 = 1008;
inline constexpr int IDC_CHOICE2 = 1009;
inline constexpr int IDC_CLOSE = 1010;

// The template's font is 10 point at 96 dots per inch (13 pixels); its
// average character width is 7 and its height 16 pixels. Dialog units are
// quarters of the one and eighths of the other.
inline constexpr int kBaseUnitX = 7;
inline constexpr int kBaseUnitY = 16;
// The font that draws the texts: a sans face with the template font's
// character widths, a pixel smaller so that two wrapped lines fit a static
// text's 14 dialog units.
inline constexpr const char* kFontFamily = "Liberation Sans";
inline constexpr int kFontPixelSize = 12;

constexpr int DialogUnitsToPixelsX(int units) { return (units * kBaseUnitX + 2) / 4; }
constexpr int DialogUnitsToPixelsY(int units) { return (units * kBaseUnitY + 4) / 8; }

struct TemplateControl {
  int id;
  int left, top, width, height;  // dialog units
};

inline constexpr std::array<TemplateControl, 13> kTemplateControls{{
    {IDC_TITLE, 7, 3, 210, 14},
    {IDC_MEDIA_PLAYER, 35, 25, 180, 14},
    {IDC_BROWSER, 35, 47, 180, 14},
    {IDC_PROGRAM, 35, 70, 180, 14},
    {IDC_PATH, 35, 87, 140, 14},
    {IDC_BROWSE, 180, 87, 40, 14},
    {IDOK, 80, 115, 40, 14},
    {IDAPPLY, 125, 115, 40, 14},
    {IDCANCEL, 170, 115, 40, 14},
    {IDC_CHOICE0, 10, 23, 20, 20},
    {IDC_CHOICE1, 10, 45, 20, 20},
    {IDC_CHOICE2, 10, 68, 20, 20},
    {IDC_CLOSE, 240, 0, 20, 20},
}};
inline constexpr int kTemplateWidth = 260;
inline constexpr int kTemplateHeight = 150;

// The control's place in pixels (Windows style: right and bottom one past
// the last pixel, as a control's window rectangle reads).
QRect TemplatePixelRect(int id);

// A rectangle whose edges all count as inside: left <= x <= right and
// top <= y <= bottom, right = left + width, bottom = top + height.
struct HitRect {
  int left = 0, top = 0, right = 0, bottom = 0;

  static HitRect FromPlacement(const QRect& placement) {
    return {placement.x(), placement.y(), placement.x() + placement.width(),
            placement.y() + placement.height()};
  }
  bool Contains(QPoint point) const {
    return left <= point.x() && point.x() <= right && top <= point.y() && point.y() <= bottom;
  }
  QPoint TopLeft() const { return {left, top}; }
  // The pixels to repaint: the rectangle with its inclusive edges.
  QRect Pixels() const { return QRect(QPoint(left, top), QPoint(right, bottom)); }
};

// The choices are numbered as the stored "FuncOption".
enum class HitTarget { Choice0 = 0, Choice1 = 1, Choice2 = 2, Close, Nothing };

// Hit rectangles of 1007, 1008, 1009 and 1010, tested in that order.
HitTarget HitTest(const std::array<HitRect, 4>& rects, QPoint point);

}  // namespace orv::btncfg
