/*
 * Converts the template's dialog units to pixel rectangles and names the image that a point falls
 * on.
 */
#include "btncfg/BtnCfgLayout.h"

namespace orv::btncfg {

QRect TemplatePixelRect(int id) {
  for (const auto& control : kTemplateControls) {
    if (control.id != id) continue;
    const int left = DialogUnitsToPixelsX(control.left);
    const int top = DialogUnitsToPixelsY(control.top);
    // Right and bottom convert as points, so neighbours meet without gaps.
    const int right = DialogUnitsToPixelsX(control.left + control.width);
    // IDOK's top 115 and height 14 give (115 * 16 + 4) / 8 = 230 and (129 * 16 + 4) / 8 = 258, so
    // it is 28 pixels high.
    const int bottom = DialogUnitsToPixelsY(control.top + control.height);
    return QRect(left, top, right - left, bottom - top);
  }
  return {};
}

HitTarget HitTest(const std::array<HitRect, 4>& rects, QPoint point) {
  constexpr std::array<HitTarget, 4> kTargets{HitTarget::Choice0, HitTarget::Choice1,
                                              HitTarget::Choice2, HitTarget::Close};
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // Because edges count as inside, touching rectangles share points; the earlier one wins.
    if (rects[i].Contains(point)) return kTargets[i];
  }
  return HitTarget::Nothing;
}

}  // namespace orv::btncfg
