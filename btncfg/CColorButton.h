#pragma once
// A push button with its own text and background colours: white on black.
#include <QColor>
#include <QPushButton>

namespace orv {

class CColorButton : public QPushButton {
 public:
  explicit CColorButton(const QString& text, QWidget* parent);

  void SetBkColor(QColor color);
  void SetTextColor(QColor color);
  QColor BkColor() const { return background_; }
  QColor TextColor() const { return text_; }
  // Narrows the font (down to three quarters of its width) when the text is
  // wider than the button, so that a long translation stays readable whole.
  void FitTextToWidth();

 private:
  void ApplyColors();

  QColor background_ = Qt::black;
  QColor text_ = Qt::white;
};

}  // namespace orv
