/*
 * Turns the hub's registered message into a picture in the screen corner. WindowProc routes that
 * message to OnEqOsd, which records kind and item and arms the timers; later ticks read these
 * fields again. A preset is drawn and shown at once, while a hidden window shows a display mode
 * only at the first animation tick. The hide tick stops both timers and clears visible.
 */
#include "osd/CMainFrame.h"

#include <string>

#include "common/Messages.h"
#include "platform/debug/Debug.h"

namespace orv::osd {
namespace {

constexpr std::string_view kCategory = "orv.osd";
constexpr WPARAM kKindPreset = 0;
constexpr WPARAM kKindDisplayMode = 1;

}  // namespace

CMainFrame::CMainFrame(WindowSystem& windows, const OsdImages& images, OsdWindow& face)
    : windows_(windows), images_(images), face_(face) {}

// The timers are keyed to hwnd_, so they are stopped while the window still exists.
CMainFrame::~CMainFrame() {
  if (hideTimer != 0) windows_.KillTimer(hwnd_, TIMER_HIDE);
  if (animationTimer != 0) windows_.KillTimer(hwnd_, TIMER_ANIMATION);
  window_.reset();
}

bool CMainFrame::Create() {
  window_ = windows_.CreateWindow(kClassOsd, "Tarvex OSD", *this);
  if (!window_) return false;
  hwnd_ = window_->Handle();
  msgEqOsd = windows_.RegisterWindowMessage(kMsgOrvEqOsd);
  face_.HideNow();
  return true;
}

LRESULT CMainFrame::WindowProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM lParam) {
  // msgEqOsd is 0 until Create has registered it; without the second test a message numbered 0
  // would be taken for the OSD's.
  if (msg == msgEqOsd && msgEqOsd != 0) {
    OnEqOsd(wParam, lParam);
  } else if (msg == WM_TIMER) {
    if (wParam == TIMER_HIDE) OnHideTick();
    if (wParam == TIMER_ANIMATION) OnAnimationTick();
  }
  return 0;
}

void CMainFrame::OnEqOsd(WPARAM newKind, LPARAM newItem) {
  // Recorded first for every kind: the next display-mode message after any
  // other kind places the window again.
  previousKind = kind;
  kind = newKind;
  item = newItem;
  DebugLine(kCategory,
            "WM_ORV_EQ_OSD kind " + std::to_string(newKind) + " item " + std::to_string(newItem));

  if (kind != kKindPreset && kind != kKindDisplayMode) {
    // Unknown kinds change nothing on the screen; like every message they
    // keep the OSD up for another two seconds.
    DebugLine(kCategory, "WM_ORV_EQ_OSD with unknown kind " + std::to_string(newKind));
    hideTimer = windows_.SetTimer(hwnd_, TIMER_HIDE, kHideDelayMs);
    return;
  }
  // An item out of range is only logged and keeps its value; PresetOf or SequenceOf maps it to 0
  // later, so preset item 7 shows picture 0.
  const LPARAM lastItem = kind == kKindPreset ? 4 : 3;
  if (item < 0 || item > lastItem) {
    DebugLine(kCategory, "WM_ORV_EQ_OSD item " + std::to_string(item) + " of kind " +
                             std::to_string(kind) + " is out of range: NORMAL shown");
  }

  if (kind == kKindPreset) {
    if (animationTimer != 0) {
      windows_.KillTimer(hwnd_, TIMER_ANIMATION);
      animationTimer = 0;
    }
    face_.UseConstantAlpha(kPresetAlpha);
    // The preset replaces the last frame, so a damaged frame after it must clear the window
    // instead of keeping what is there.
    drawnSequence_ = -1;
  } else {
    frameCounter = 1;
    if (previousKind != kKindDisplayMode) {
      face_.MoveTo(CornerRect(images_.FrameSize()), false);
      face_.UsePerPixelAlpha();
      drawnSequence_ = -1;
    }
    animationTimer = windows_.SetTimer(hwnd_, TIMER_ANIMATION, kFramePeriodMs);
  }

  hideTimer = windows_.SetTimer(hwnd_, TIMER_HIDE, kHideDelayMs);
  // OnPaint returns unless visible is 1, so the flag is set first; ShowNow comes last so that the
  // window appears with the new picture.
  if (kind == kKindPreset) visible = 1;
  OnPaint();
  if (kind == kKindPreset) face_.ShowNow();
}

void CMainFrame::OnPaint() {
  if (visible != 1) return;
  if (kind == kKindPreset) {
    // A preset picture that failed to load (reported then) shows nothing.
    const QImage& picture = images_.Preset(OsdImages::PresetOf(item));
    face_.Draw(picture);
    if (!picture.isNull()) face_.MoveTo(CornerRect(picture.size()), true);
  } else if (kind == kKindDisplayMode) {
    face_.MoveTo(CornerRect(images_.FrameSize()), false);
  }
}

void CMainFrame::OnAnimationTick() {
  const int sequence = OsdImages::SequenceOf(item);
  const QImage& frame = images_.Frame(OsdImages::FrameIndex(sequence, frameCounter));
  if (!frame.isNull()) {
    face_.Draw(frame);
    drawnSequence_ = sequence;
  } else if (drawnSequence_ != sequence) {
    face_.Draw(QImage());
  }
  // One pass takes 40 x 55 = 2200 ms, longer than the 2000 ms hide delay, so a lone message ends
  // near frame 36.
  frameCounter = frameCounter >= kFramesPerSequence ? 1 : frameCounter + 1;
  if (visible == 0) {
    visible = 1;
    OnPaint();
    face_.ShowNow();
  }
}

void CMainFrame::OnHideTick() {
  if (hideTimer != 0) {
    windows_.KillTimer(hwnd_, TIMER_HIDE);
    hideTimer = 0;
  }
  if (animationTimer != 0) {
    windows_.KillTimer(hwnd_, TIMER_ANIMATION);
    animationTimer = 0;
  }
  face_.HideNow();
  visible = 0;
  DebugLine(kCategory, "hidden");
}

bool StartOsd(CMainFrame& frame, OsdImages& images, const PictureSource& pictures) {
  if (!frame.Create()) return false;
  images.Load(pictures);
  return true;
}

QRect CMainFrame::CornerRect(QSize size) const {
  const QRect screen = face_.ScreenRect();
  // On a 1920 x 1080 screen at 0,0 a 130 x 130 frame lands at 1740,900 (1920 - 50 - 130 and 1080 -
  // 50 - 130).
  return QRect(screen.x() + screen.width() - kScreenMargin - size.width(),
               screen.y() + screen.height() - kScreenMargin - size.height(), size.width(),
               size.height());
}

}  // namespace orv::osd
