#pragma once
// The OSD's face on the screen: a frameless, always-on-top tool-tip window
// that no window manager or compositor manages (it stays where it is put and
// is never tiled), takes no input (clicks reach the window beneath) and no
// focus, kept off the task bar and pager. Its background is translucent, so a picture shows with
// its own per-pixel alpha, or as a whole at a constant alpha.
#include <QImage>
#include <QRect>
#include <QWidget>

namespace orv::osd {

class OsdWindow final : public QWidget {
 public:
  OsdWindow();

  // The primary screen's rectangle.
  QRect ScreenRect() const;

  // Whole-window translucency: the picture drawn at `alpha` of 255.
  void UseConstantAlpha(int alpha);
  // Per-pixel alpha: frames drawn as they are; the old picture is dropped.
  void UsePerPixelAlpha();

  // Moves and resizes; with `repaint` the window is drawn again at once.
  void MoveTo(const QRect& rect, bool repaint);
  // The picture the window shows from now on, drawn at once when visible.
  void Draw(const QImage& picture);
  // Shows the window (placing it first) or hides it.
  void ShowNow();
  void HideNow();

  const QImage& Picture() const { return picture_; }
  int Alpha() const { return alpha_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void KeepOffTaskBar();

  QImage picture_;
  int alpha_ = 255;
};

}  // namespace orv::osd
