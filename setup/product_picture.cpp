/*
 * Paints the product picture in full colour and then reduces it to the sixteen-colour palette. The
 * shapes use only colours that are palette entries and are drawn with antialiasing off, so they
 * keep their exact colours. The threshold conversion maps each pixel to its closest entry without
 * dithering.
 */
#include "setup/product_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include "setup/qt_support.h"

namespace setup {

namespace {

// The sixteen colours of the classic display palette.
QVector<QRgb> ClassicPalette() {
  return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
          qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
          qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

}  // namespace

QImage ProductPicture() {
  QImage Canvas(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  Canvas.fill(QColor(0, 0, 128));
  QPainter P(&Canvas);
  P.setRenderHint(QPainter::Antialiasing, false);

  // A sheet of paper with ruled lines, tilted slightly.
  P.save();
  // The restore below undoes this translate and rotate, so the quill and the text are drawn in
  // plain canvas coordinates.
  P.translate(18, 58);
  P.rotate(-8);
  P.fillRect(QRect(0, 0, 84, 104), QColor(255, 255, 255));
  P.setPen(QColor(0, 128, 128));
  // Nine ruled lines, at y 18, 27 and so on up to 90.
  for (int Y = 18; Y < 98; Y += 9) P.drawLine(6, Y, 78, Y);
  P.setPen(QColor(128, 0, 0));
  P.drawLine(14, 4, 14, 100);
  P.restore();

  // The quill: a feather with its shaft and nib.
  QPainterPath Feather;
  Feather.moveTo(34, 152);
  Feather.cubicTo(44, 96, 82, 40, 112, 14);
  Feather.cubicTo(104, 56, 80, 110, 40, 150);
  Feather.closeSubpath();
  P.fillPath(Feather, QColor(255, 255, 0));
  P.setPen(QPen(QColor(128, 128, 0), 1));
  P.drawPath(Feather);
  P.setPen(QPen(QColor(128, 0, 0), 2));
  P.drawLine(34, 156, 106, 22);
  P.setPen(QPen(QColor(0, 0, 0), 2));
  P.drawLine(30, 164, 35, 154);

  // The product name below the picture.
  P.setPen(QColor(255, 255, 255));
  P.setFont(ArialFont(20, true, true));
  P.drawText(QRect(0, 196, kPictureWidth, 28), Qt::AlignCenter, "Quillet");
  P.setPen(QColor(0, 255, 255));
  P.setFont(ArialFont(11, true));
  P.drawText(QRect(0, 176, kPictureWidth, 16), Qt::AlignCenter, "KELVERIN");
  P.end();

  return Canvas.convertToFormat(QImage::Format_Indexed8, ClassicPalette(), Qt::ThresholdDither);
}

}  // namespace setup
