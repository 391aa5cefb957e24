#pragma once
// A static text with its own text and background colours (the colours the
// dialog's control-colour query would hand back for it).
#include <QColor>
#include <QLabel>

namespace orv {

class CColorStatic : public QLabel {
 public:
  explicit CColorStatic(const QString& text, QWidget* parent);

  // The background also fills the control, like the returned brush.
  void SetBkColor(QColor color);
  void SetTextColor(QColor color);
  QColor BkColor() const { return background_; }
  QColor TextColor() const { return text_; }

 private:
  void ApplyColors();

  QColor background_;
  QColor text_ = Qt::white;
};

}  // namespace orv
