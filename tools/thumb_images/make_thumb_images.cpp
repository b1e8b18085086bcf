// Draws the pictures of the thumbnail strip (waiting and no-preview pictures, the
// close mark, the drag insertion marker) into resources/images. Run after changing
// a drawing:
//   tools/thumb_images/build.sh
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace
{
// Set by main from the first argument before any picture is drawn.
QString out_dir;

using painter_fn = std::function<void(QPainter&)>;

// Paints into a transparent canvas with antialiasing on and ends the painter before writing; a
// failed write is only printed and main still returns 0.
void save(const QString& name, QSize size, const painter_fn& draw)
{
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  if (!image.save(out_dir + "/" + name))
    std::fprintf(stderr, "could not write %s\n", qPrintable(name));
}

// The frame shared by both 145 x 96 stand-in pictures.
void picture_frame(QPainter& p)
{
  p.setPen(QPen(QColor(99, 99, 99), 1.5, Qt::DashLine));
  p.setBrush(QColor(38, 38, 38));
  // The rect is inset 1.5 so the 1.5-wide stroke reaches from 0.75 to 144.25 and 94.25, inside the
  // 145 x 96 canvas.
  p.drawRoundedRect(QRectF(1.5, 1.5, 142, 93), 6, 6);
}

// A small landscape: the sign of "a picture goes here".
QPainterPath landscape(QRectF r)
{
  QPainterPath hill;
  // A closed polygon scaled to r: up from the bottom left to a peak at 35% of the width and
  // height, down to 70% at 60%, up to 50% at 78%, then to the bottom right.
  hill.moveTo(r.bottomLeft());
  hill.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.35);
  hill.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
  hill.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.5);
  hill.lineTo(r.bottomRight());
  hill.closeSubpath();
  return hill;
}

void no_preview()
{
  save("no_preview.png", QSize(145, 96), [](QPainter& p) {
    picture_frame(p);
    const QRectF r(50, 26, 45, 36);
    p.setPen(QPen(QColor(110, 115, 114), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 84, 83));
    // The inset keeps the hills inside the frame's 2-pixel stroke: the hills span x 53 to 92 and y
    // 34 to 59.
    p.drawPath(landscape(r.adjusted(3, 8, -3, -3)));
    p.setPen(QPen(QColor(170, 80, 70), 3, Qt::SolidLine, Qt::RoundCap));
    // The slash reaches 6 px beyond the frame's left and right sides (50 to 95).
    p.drawLine(QPointF(44, 70), QPointF(101, 18));
  });
}

void preview_waiting()
{
  save("preview_waiting.png", QSize(145, 96), [](QPainter& p) {
    picture_frame(p);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      // The alpha rises 90, 150, 210 from left to right; the centres 56.5, 72.5 and 88.5 put the
      // middle dot at 145 / 2.
      p.setBrush(QColor(198, 213, 210, 90 + i * 60));
      p.drawEllipse(QPointF(56.5 + i * 16, 48), 5, 5);
    }
  });
}

void close_mark()
{
  save("x.png", QSize(15, 15), [](QPainter& p) {
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(150, 60, 52));
    // With the 0.5 offset the 1-pixel outline covers whole pixels, from 0 to 1 and 14 to 15.
    p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.8, 4.8), QPointF(10.2, 10.2));
    p.drawLine(QPointF(10.2, 4.8), QPointF(4.8, 10.2));
  });
}

void insertion_marker()
{
  save("input_marker_drag_thumbs.png", QSize(12, 110), [](QPainter& p) {
    const QColor colour(88, 190, 170);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The bar is 3 wide and centred on x 6, half of 12, and reaches into both wedges, whose tips
    // sit at y 8 and 102.
    p.drawRect(QRectF(4.5, 6, 3, 98));
    QPainterPath top;
    top.moveTo(0, 0);
    top.lineTo(12, 0);
    top.lineTo(6, 8);
    top.closeSubpath();
    p.drawPath(top);
    QPainterPath bottom;
    bottom.moveTo(0, 110);
    bottom.lineTo(12, 110);
    bottom.lineTo(6, 102);
    bottom.closeSubpath();
    p.drawPath(bottom);
  });
}
}

int main(int argc, char* argv[])
{
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_thumb_images <output folder>\n");
    return 2;
  }
  out_dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out_dir);
  no_preview();
  preview_waiting();
  close_mark();
  insertion_marker();
  return 0;
}
