#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qm {

QImage DrawAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, size > 16);
  const qreal s = size / 48.0;
  p.scale(s, s);

  // The archive: a brown box with a lid and a latch, lower left.
  const QColor boxDark(0x6b, 0x3f, 0x1d);
  const QColor boxLight(0xc0, 0x80, 0x40);
  p.setPen(QPen(boxDark, 2.0));
  p.setBrush(boxLight);
  p.drawRect(QRectF(3, 22, 26, 22));
  p.setBrush(boxLight.darker(115));
  p.drawRect(QRectF(2, 17, 28, 7));
  p.setBrush(QColor(0xf0, 0xd0, 0x60));
  p.drawRect(QRectF(13, 21, 6, 6));

  // The picture that comes out of it: a framed landscape, upper right.
  p.setPen(QPen(QColor(0x1f, 0x3a, 0x68), 2.0));
  p.setBrush(QColor(0xbf, 0xe3, 0xff));
  const QRectF frame(20, 3, 25, 22);
  p.drawRect(frame);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xc8, 0x2a));
  p.drawEllipse(QPointF(38, 9.5), 3.5, 3.5);
  QPainterPath hills;
  hills.moveTo(21, 24);
  hills.lineTo(29, 12);
  hills.lineTo(34, 19);
  hills.lineTo(37, 15);
  hills.lineTo(44, 24);
  hills.closeSubpath();
  p.setBrush(QColor(0x2e, 0x8b, 0x3e));
  p.drawPath(hills);

  // The arrow from the box to the picture.
  p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(16, 14), QPointF(16, 7));
  p.drawLine(QPointF(16, 7), QPointF(12, 11));
  p.drawLine(QPointF(16, 7), QPointF(20, 11));
  p.end();
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (const int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
  return icon;
}

}  // namespace qm
