/*
 * Draws the envelope icons with QPainter, scaling the shapes from the requested pixel size. Both
 * public functions go through Envelope and differ in paper colour and arc.
 */
#include "mailwatch/MailIcons.h"

#include <QPainter>
#include <QPixmap>

namespace orv {
namespace {

QPixmap Envelope(int size, const QColor& paper, bool withArc) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal m = size / 8.0;
  const QRectF body(m, size * 0.3, size - 2 * m, size * 0.5);
  // The line width grows with the icon but stays at least one pixel: size 16 gives 1, size 48
  // gives 2.
  p.setPen(QPen(QColor(40, 60, 110), qMax(1.0, size / 24.0)));
  p.setBrush(paper);
  p.drawRect(body);
  const QPointF flap[] = {body.topLeft(),
                          QPointF(body.center().x(), body.top() + body.height() * 0.6),
                          body.topRight()};
  p.drawPolyline(flap, 3);
  if (withArc) {
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 90 * 16 is a quarter circle.
    p.drawArc(QRectF(size * 0.55, 0, size * 0.4, size * 0.4), 0, 90 * 16);
  }
  return pixmap;
}

}  // namespace

QIcon MailWatchIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(Envelope(size, QColor(255, 236, 140), false));
  return icon;
}

QPixmap ConnectingPixmap(int size) { return Envelope(size, QColor(200, 230, 255), true); }

}  // namespace orv
