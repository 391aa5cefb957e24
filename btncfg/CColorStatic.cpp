/*
 * Keeps a label's two colours in its palette; the setters store a colour, apply it and repaint at
 * once.
 */
#include "btncfg/CColorStatic.h"

#include <QApplication>

namespace orv {

// Until SetBkColor is called, the background is the application's button colour.
CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), background_(QApplication::palette().color(QPalette::Button)) {
  // Windows wraps a static text at word boundaries inside its rectangle.
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Without this the label would let its parent show through instead of its Window colour.
  setAutoFillBackground(true);
  ApplyColors();
}

void CColorStatic::SetBkColor(QColor color) {
  background_ = color;
  ApplyColors();
  repaint();
}

void CColorStatic::SetTextColor(QColor color) {
  text_ = color;
  ApplyColors();
  repaint();
}

void CColorStatic::ApplyColors() {
  QPalette colors = palette();
  colors.setColor(QPalette::Window, background_);
  colors.setColor(QPalette::WindowText, text_);
  setPalette(colors);
}

}  // namespace orv
