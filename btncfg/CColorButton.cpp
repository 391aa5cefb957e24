/*
 * Keeps a push button's colours in its palette and narrows its font to fit the text. The setters
 * store a colour and let ApplyColors write the palette anew. FitTextToWidth measures the current
 * text, font and width, so it has to run after these are set.
 */
#include "btncfg/CColorButton.h"

#include <QFontMetrics>
#include <QStyle>
#include <algorithm>

namespace orv {

CColorButton::CColorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  ApplyColors();
}

void CColorButton::SetBkColor(QColor color) {
  background_ = color;
  ApplyColors();
}

void CColorButton::SetTextColor(QColor color) {
  text_ = color;
  ApplyColors();
}

void CColorButton::FitTextToWidth() {
  QFont narrowed = font();
  // Measuring starts from the normal width, so a second call does not build on an earlier
  // narrowing.
  narrowed.setStretch(QFont::Unstretched);
  const int room = width() - style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
  const int needed = QFontMetrics(narrowed).horizontalAdvance(text().trimmed());
  if (needed > room && needed > 0) {
    // With 60 pixels of room and 72 needed the stretch is 83 percent; with 100 needed it would be
    // 60 and is held at 75.
    narrowed.setStretch(std::max(75, room * 100 / needed));
  }
  setFont(narrowed);
}

void CColorButton::ApplyColors() {
  QPalette colors = palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    colors.setColor(group, QPalette::Button, background_);
    colors.setColor(group, QPalette::Window, background_);
    colors.setColor(group, QPalette::ButtonText, text_);
  }
  // A disabled button keeps its dark face; only its text dims.
  colors.setColor(QPalette::Disabled, QPalette::Button, background_);
  colors.setColor(QPalette::Disabled, QPalette::Window, background_);
  colors.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  setPalette(colors);
}

}  // namespace orv
