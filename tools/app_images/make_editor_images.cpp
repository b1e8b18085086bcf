// Draws the pictures of the chip editors into resources/images. Run after changing a drawing:
//   tools/app_images/build.sh
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cstdio>

namespace
{
// The insertion marker of the block editors: a light caret with a small wedge at each end.
QImage insertion_marker_small()
{
  QImage image(QSize(9, 20), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour(192, 213, 201);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRect(QRectF(3, 2, 3, 16));
  p.drawPolygon(QPolygonF({QPointF(0.5, 0), QPointF(8.5, 0), QPointF(4.5, 4)}));
  p.drawPolygon(QPolygonF({QPointF(0.5, 20), QPointF(8.5, 20), QPointF(4.5, 16)}));
  return image;
}
}

int main(int argc, char* argv[])
{
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_editor_images <output folder>\n");
    return 2;
  }
  const QString out_dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out_dir);
  if (!insertion_marker_small().save(out_dir + "/input_marker_drag_thumbs_small.png")) {
    std::fprintf(stderr, "could not write input_marker_drag_thumbs_small.png\n");
    return 1;
  }
  return 0;
}
