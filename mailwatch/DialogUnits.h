#pragma once
#include <QFontMetricsF>
#include <QRect>

namespace orv {

// Dialog units to pixels from the dialog font's average character width and
// height, as a dialog template is laid out: x = du * width / 4,
// y = du * height / 8.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = metrics.horizontalAdvance(sample) / sample.size();
    baseY_ = metrics.height();
  }
  int X(int du) const { return qRound(du * baseX_ / 4.0); }
  int Y(int du) const { return qRound(du * baseY_ / 8.0); }
  QRect Rect(int left, int top, int width, int height) const {
    return QRect(X(left), Y(top), X(width), Y(height));
  }

 private:
  qreal baseX_ = 6;
  qreal baseY_ = 13;
};

// The dialog font: a sans-serif face at the size of 9 point on a 96 dpi screen.
inline QFont DialogFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  return font;
}

}  // namespace orv
