#pragma once
// OrvOsd's one window: class "OrvEQOSD", title "Tarvex OSD", reached by the
// hub's "WM_ORV_EQ_OSD" (wParam kind: 0 equaliser preset, 1 display mode;
// lParam item). A preset shows its still picture at constant alpha 200 and a
// display mode its 40-frame animation at 55 ms a frame, 50 pixels from the
// right and bottom edges of the primary screen; 2000 ms after the last
// message the window hides again. A message of another kind keeps what is on
// the screen (the animation stops) for the same two seconds.
#include <QRect>
#include <QSize>
#include <memory>

#include "common/Win32Types.h"
#include "osd/OsdImages.h"
#include "osd/OsdWindow.h"
#include "platform/window/WindowSystem.h"

namespace orv::osd {

inline constexpr UINT_PTR TIMER_HIDE = 1;
inline constexpr UINT_PTR TIMER_ANIMATION = 2;
inline constexpr UINT kHideDelayMs = 2000;
inline constexpr UINT kFramePeriodMs = 55;
inline constexpr int kScreenMargin = 50;
inline constexpr int kPresetAlpha = 200;

class CMainFrame final : public MessageHandler {
 public:
  CMainFrame(WindowSystem& windows, const OsdImages& images, OsdWindow& face);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Creates the window and registers the message; false when the window
  // could not be created.
  bool Create();
  HWND Handle() const { return hwnd_; }

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  // ---- State ----------------------------------------------------------------
  // Every message records its kind and item, whatever the kind.
  UINT msgEqOsd = 0;
  int32_t visible = 0;
  LPARAM item = 0;
  WPARAM kind = 0;
  WPARAM previousKind = static_cast<WPARAM>(-1);
  UINT_PTR hideTimer = 0;
  UINT_PTR animationTimer = 0;
  int frameCounter = 1;  // 1..40

 private:
  void OnEqOsd(WPARAM newKind, LPARAM newItem);
  void OnPaint();
  void OnAnimationTick();
  void OnHideTick();
  // The frame-size rectangle in the screen's bottom-right corner.
  QRect CornerRect(QSize size) const;

  WindowSystem& windows_;
  const OsdImages& images_;
  OsdWindow& face_;
  std::unique_ptr<Window> window_;
  HWND hwnd_ = kNoWindow;
  // The sequence of the frame the window shows, or -1: a damaged frame keeps
  // the previous frame of its own sequence on the screen.
  int drawnSequence_ = -1;
};

// Start-up in the order the hub relies on: the window and its message first,
// so that the hub finds the OSD at once, then the pictures, whose decoding
// takes a while (messages wait in the queue meanwhile). False when the
// window could not be created.
bool StartOsd(CMainFrame& frame, OsdImages& images, const PictureSource& pictures);

}  // namespace orv::osd
