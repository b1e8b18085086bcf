// Draws the application's own pictures (icons, header strip, labels, logo) into
// resources/images. Run after changing a drawing:
//   tools/app_images/build.sh
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace
{
// Set once by main from the first argument before any drawing function runs; save joins it with
// "/" and the file name.
QString out_dir;
QString bold_family;
QString regular_family;

using painter_fn = std::function<void(QPainter&, QSizeF)>;

// Paints into a fully transparent canvas with antialiasing on, hands the painter and the canvas
// size to draw, and ends the painter before writing the file.
void save(const QString& name, QSize size, const painter_fn& draw)
{
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The size arrives as QSizeF so callers can compute fractional coordinates from it, as dark_band
  // does.
  draw(p, QSizeF(size));
  p.end();
  // The format follows the file suffix. A failed write is only printed; the run goes on and main
  // still returns 0.
  if (!image.save(out_dir + "/" + name))
    std::fprintf(stderr, "could not write %s\n", qPrintable(name));
}

// Icons are white shapes on transparent ground: the dark button recolours them.
QPen icon_pen(qreal width = 1.8)
{
  return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws the shaft, then two 4.5-unit head strokes at ±0.6 rad around the direction pointing back
// from tip to tail. QLineF::angle counts degrees counter-clockwise with y up, hence the minus on
// sin. Example (2, 7.5) to (13, 7.5): the back line points left, a = π, so the heads end near
// (9.29, 10.04) and (9.29, 4.96).
void draw_arrow(QPainter& p, QPointF from, QPointF to)
{
  p.setPen(icon_pen());
  p.drawLine(from, to);
  const QLineF line(to, from);
  const qreal a = qDegreesToRadians(line.angle());
  const qreal head = 4.5;
  QPointF left = to + QPointF(qCos(a + 0.6) * head, -qSin(a + 0.6) * head);
  QPointF right = to + QPointF(qCos(a - 0.6) * head, -qSin(a - 0.6) * head);
  p.drawLine(to, left);
  p.drawLine(to, right);
}

void icons()
{
  const QSize s(15, 15);
  save("icon_arrow_right.png", s, [](QPainter& p, QSizeF) { draw_arrow(p, {2, 7.5}, {13, 7.5}); });
  save("icon_arrow_left.png", s, [](QPainter& p, QSizeF) { draw_arrow(p, {13, 7.5}, {2, 7.5}); });
  // A stub along the top and then a downward arrow at x 9, together forming an L.
  save("icon_arrow_right_down.png", s, [](QPainter& p, QSizeF) {
    p.setPen(icon_pen());
    p.drawLine(QPointF(2, 3), QPointF(9, 3));
    draw_arrow(p, {9, 3}, {9, 13});
  });
  save("icon_reset.png", s, [](QPainter& p, QSizeF) {
    p.setPen(icon_pen());
    // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock: the arc
    // starts at 100° and spans 290°, ending at 30°, so a gap is left near the top where the
    // arrowhead sits at (7.8, 2.5).
    p.drawArc(QRectF(2.5, 2.5, 10, 10), 100 * 16, 290 * 16);
    draw_arrow(p, {4.5, 2.2}, {7.8, 2.5});
  });
  save("icon_load.png", s, [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.5));
    QPainterPath folder;
    folder.moveTo(1.5, 4);
    folder.lineTo(5.5, 4);
    folder.lineTo(7, 5.5);
    folder.lineTo(13.5, 5.5);
    folder.lineTo(13.5, 12.5);
    folder.lineTo(1.5, 12.5);
    folder.closeSubpath();
    p.drawPath(folder);
  });
  save("icon_save.png", s, [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.5));
    p.drawRoundedRect(QRectF(2, 2, 11, 11), 1.5, 1.5);
    p.drawRect(QRectF(4.5, 2, 6, 3.5));
    p.drawRect(QRectF(4.5, 8.5, 6, 4.5));
  });
  save("icon_delete.png", s, [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.5));
    p.drawLine(QPointF(2, 3.5), QPointF(13, 3.5));
    p.drawLine(QPointF(5.5, 3.5), QPointF(6, 1.5));
    p.drawLine(QPointF(6, 1.5), QPointF(9, 1.5));
    p.drawLine(QPointF(9, 1.5), QPointF(9.5, 3.5));
    // The bin path is left open so only its sides and base are stroked; the lid line closes the
    // top.
    QPainterPath bin;
    bin.moveTo(3.5, 3.5);
    bin.lineTo(4.5, 13.5);
    bin.lineTo(10.5, 13.5);
    bin.lineTo(11.5, 3.5);
    p.drawPath(bin);
  });
  save("icon_rename.png", s, [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.5));
    p.drawLine(QPointF(3, 12), QPointF(11.5, 3.5));
    p.drawLine(QPointF(2.5, 13), QPointF(3, 11));
    p.drawLine(QPointF(2.5, 13), QPointF(4.5, 12.5));
    p.drawLine(QPointF(9.5, 2.5), QPointF(12.5, 5.5));
  });
  save("icon_settings.png", QSize(17, 17), [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.6));
    const QPointF c(8.5, 8.5);
    // Eight spokes at 45° steps from radius 5 to 7.3, just outside the 4.8 ring. For i = 2 a spoke
    // runs from (8.5, 13.5) to (8.5, 15.8), and with half the 1.6 pen it still ends inside the
    // 17-pixel canvas.
    for (int i = 0; i < 8; ++i) {
      const qreal a = i * M_PI / 4;
      p.drawLine(c + QPointF(qCos(a) * 5, qSin(a) * 5), c + QPointF(qCos(a) * 7.3, qSin(a) * 7.3));
    }
    p.drawEllipse(c, 4.8, 4.8);
    p.drawEllipse(c, 1.8, 1.8);
  });
  save("icon_about.png", QSize(17, 17), [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.5));
    p.drawEllipse(QRectF(1.5, 1.5, 14, 14));
    p.drawLine(QPointF(8.5, 7.5), QPointF(8.5, 12.5));
    // The brush is set after the ring and the stroke so only the dot is filled; radius 0.6 plus
    // the 1.5 pen gives a dot about 2.7 wide.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.5, 4.8), 0.6, 0.6);
  });
  save("icon_help.png", QSize(17, 17), [](QPainter& p, QSizeF) {
    p.setPen(icon_pen(1.5));
    p.drawEllipse(QRectF(1.5, 1.5, 14, 14));
    QPainterPath q;
    q.moveTo(6, 6.5);
    // Two cubic curves form the hook, ending at (8.5, 10.3) above the dot at 12.8.
    q.cubicTo(6, 3.5, 11, 3.5, 11, 6.5);
    q.cubicTo(11, 8.5, 8.5, 8.5, 8.5, 10.3);
    p.drawPath(q);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.5, 12.8), 0.6, 0.6);
  });
}

// A dark vertical gradient over the whole picture, closed by a near-black line at the bottom.
void dark_band(QPainter& p, QSizeF s, const QColor& bottom)
{
  // The gradient spans the full height in the painter's coordinates; its top colour is fixed and
  // only the bottom one is chosen by the caller.
  QLinearGradient g(0, 0, 0, s.height());
  g.setColorAt(0, QColor(62, 64, 64));
  g.setColorAt(1, bottom);
  p.fillRect(QRectF(QPointF(0, 0), s), g);
  p.fillRect(QRectF(0, s.height() - 1, s.width(), 1), QColor(24, 24, 24));
}

// Header strip: a dark gradient band with a thin light edge at the top.
void header()
{
  save("head_medium_dark_without_shadow.png", QSize(8, 66), [](QPainter& p, QSizeF s) {
    dark_band(p, s, QColor(40, 41, 41));
    // Drawn after the band, so this top row overwrites the gradient's first row, just as the dark
    // line overwrites the last.
    p.fillRect(QRectF(0, 0, s.width(), 1), QColor(80, 82, 82));
  });
}

// A header button picture: a symbol and a word, white on transparent.
void header_button(const QString& name, const QString& word, bool undo)
{
  QFont font(bold_family);
  font.setPixelSize(17);
  // The text is measured before the canvas is made so the picture fits it: the word starts at x 38
  // and the width is its advance plus 52, leaving 14 px on the right. An advance of 60 gives a 112
  // x 40 picture.
  const int text_w = QFontMetrics(font).horizontalAdvance(word);
  // Capturing by reference is sound because save calls the lambda before it returns.
  save(name, QSize(text_w + 52, 40), [&](QPainter& p, QSizeF s) {
    p.setPen(icon_pen(2.2));
    if (undo) {
      // The arc starts at the top and turns 270° clockwise to the left side; the arrow at the top
      // of the circle points left.
      p.drawArc(QRectF(12, 12, 16, 16), 90 * 16, -270 * 16);
      draw_arrow(p, {20, 12}, {14.5, 12});
    } else {
      p.drawRoundedRect(QRectF(11, 11, 18, 18), 3, 3);
      p.drawLine(QPointF(15, 17), QPointF(25, 17));
      p.drawLine(QPointF(15, 22), QPointF(22, 22));
    }
    p.setFont(font);
    p.setPen(Qt::white);
    // The text box runs from x 38 to the right edge over the whole height, so the word is centred
    // vertically beside the symbol.
    p.drawText(QRectF(38, 0, s.width() - 38, s.height()), Qt::AlignVCenter | Qt::AlignLeft, word);
  });
}

void warning_sign()
{
  save("warning_yellow.png", QSize(40, 36), [](QPainter& p, QSizeF) {
    QPainterPath tri;
    tri.moveTo(20, 4);
    tri.lineTo(36, 32);
    tri.lineTo(4, 32);
    tri.closeSubpath();
    p.setPen(QPen(QColor(120, 90, 0), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(240, 190, 30));
    p.drawPath(tri);
    p.setPen(QPen(QColor(40, 30, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 13), QPointF(20, 23));
    // With the 3-wide round-capped pen the point is drawn as a round dot under the bar.
    p.drawPoint(QPointF(20, 28));
  });
}

// Every measure scales with r. The back frame is moved right and shortened at the bottom by 28%,
// the front frame moved down and narrowed by 28%, corners 10% of the width. The hill area lies 8%
// inside the front frame on each side: x from 0.08w to 0.64w, y from 0.36h to 0.92h.
void draw_mark(QPainter& p, QRectF r)
{
  // Two overlapping frames: a batch of photos, the maker's sign.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(88, 150, 140));
  // The back frame is drawn first so the lighter front frame covers their overlap.
  p.drawRoundedRect(r.adjusted(r.width() * 0.28, 0, 0, -r.height() * 0.28), r.width() * 0.1, r.width() * 0.1);
  p.setBrush(QColor(198, 213, 210));
  p.drawRoundedRect(r.adjusted(0, r.height() * 0.28, -r.width() * 0.28, 0), r.width() * 0.1, r.width() * 0.1);
  // The hill uses the same dark grey as the application icon's ground.
  p.setBrush(QColor(47, 47, 47));
  const QRectF inner = r.adjusted(r.width() * 0.08, r.height() * 0.36, -r.width() * 0.36, -r.height() * 0.08);
  QPainterPath hill;
  hill.moveTo(inner.bottomLeft());
  hill.lineTo(inner.left() + inner.width() * 0.4, inner.top() + inner.height() * 0.35);
  hill.lineTo(inner.left() + inner.width() * 0.65, inner.top() + inner.height() * 0.7);
  hill.lineTo(inner.left() + inner.width() * 0.8, inner.top() + inner.height() * 0.5);
  hill.lineTo(inner.bottomRight());
  hill.closeSubpath();
  p.drawPath(hill);
}

void logos()
{
  // The fonts are built once outside the lambdas and captured by reference.
  QFont font(bold_family);
  font.setPixelSize(26);
  save("logo_header.png", QSize(190, 46), [&](QPainter& p, QSizeF) {
    draw_mark(p, QRectF(4, 7, 32, 32));
    p.setFont(font);
    p.setPen(QColor(198, 213, 210));
    // The text box starts at x 44, 8 px right of the mark, which spans 4 to 36.
    p.drawText(QRectF(44, 0, 146, 46), Qt::AlignVCenter | Qt::AlignLeft, "Zentorra");
  });
  save("application_icon.png", QSize(256, 256), [](QPainter& p, QSizeF) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(47, 47, 47));
    // A rounded square inset 8 px; the mark inset 40 px fills 256 - 2 * 40 = 176.
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    draw_mark(p, QRectF(40, 40, 176, 176));
  });
  QFont big(bold_family);
  big.setPixelSize(54);
  save("logo.png", QSize(600, 160), [&](QPainter& p, QSizeF) {
    // The same top colour as dark_band, and the bottom colour about_header passes, so that band
    // matches the ground of this logo.
    QLinearGradient g(0, 0, 0, 160);
    g.setColorAt(0, QColor(62, 64, 64));
    g.setColorAt(1, QColor(36, 37, 37));
    p.fillRect(QRectF(0, 0, 600, 160), g);
    draw_mark(p, QRectF(40, 30, 100, 100));
    p.setFont(big);
    p.setPen(QColor(198, 213, 210));
    // The word starts at 170, 30 px right of the mark's edge at 140.
    p.drawText(QRectF(170, 0, 420, 160), Qt::AlignVCenter | Qt::AlignLeft, "Zentorra");
  });
}

// Background of the About dialog's header. A style-sheet background tiles rather than stretches,
// so it is a narrow band in the colours of the logo's own ground, which it frames.
void about_header()
{
  save("Head.png", QSize(8, 97), [](QPainter& p, QSizeF s) { dark_band(p, s, QColor(36, 37, 37)); });
}

void drop_picture(const QString& name, const QString& line1, const QString& line2)
{
  QFont font(regular_family);
  font.setPixelSize(15);
  // The box, arrow and two centred text lines of 22 px each at y 100 and 122 all fit the 200 x 150
  // canvas.
  save(name, QSize(200, 150), [&](QPainter& p, QSizeF) {
    p.setPen(QPen(QColor(99, 99, 99), 2, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(40, 6, 120, 86), 10, 10);
    p.setPen(QPen(QColor(150, 160, 158), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A shaft with two head strokes running 14 across and 14 up from the tip, so both lie at 45°.
    p.drawLine(QPointF(100, 22), QPointF(100, 70));
    p.drawLine(QPointF(100, 70), QPointF(86, 56));
    p.drawLine(QPointF(100, 70), QPointF(114, 56));
    p.setFont(font);
    p.setPen(QColor(198, 213, 210));
    p.drawText(QRectF(0, 100, 200, 22), Qt::AlignCenter, line1);
    p.drawText(QRectF(0, 122, 200, 22), Qt::AlignCenter, line2);
  });
}
}

int main(int argc, char* argv[])
{
  // A QGuiApplication must exist before fonts are registered or text is painted.
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_app_images <output folder> <font folder>\n");
    return 2;
  }
  out_dir = QString::fromLocal8Bit(argv[1]);
  // mkpath also creates missing parents; its result is not checked, so a failure shows up as write
  // errors from save.
  QDir().mkpath(out_dir);
  const QString fonts = QString::fromLocal8Bit(argv[2]);
  // The fonts are loaded from the given folder so the text does not depend on installed fonts;
  // value(0) takes the first family of each file.
  regular_family = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(fonts + "/FreeSans.ttf")).value(0);
  bold_family = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(fonts + "/FreeSansBold.ttf")).value(0);
  // The only order needed is that out_dir and the font families are set first; each call writes
  // its own files.
  icons();
  header();
  header_button("header_rename_en.png", "Rename", false);
  header_button("header_rename_de.png", "Umbenennen", false);
  header_button("header_undo_en.png", "Undo", true);
  header_button("header_undo_de.png", QString::fromUtf8("Rückgängig"), true);
  warning_sign();
  logos();
  about_header();
  drop_picture("drop_images_here_en.png", "Drop images", "or folders here");
  drop_picture("drop_images_here_de.png", "Bilder oder Ordner", "hier ablegen");
  // Returns 0 even if a write failed, since save only prints.
  return 0;
}
