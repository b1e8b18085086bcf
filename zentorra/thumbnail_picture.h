#pragma once
// The steps of a thumbnail job that know nothing of threads: reading, turning upright,
// scaling into the picture area of a tile. Callable from any thread.
#include <QImage>
#include <QSize>
#include <QString>

namespace thumbnail
{
constexpr int area_width = 145;
constexpr int area_height = 96;

// A scaled picture and where its top-left corner sits inside the picture area.
struct picture
{
  QImage image;
  int offset_x = 0;
  int offset_y = 0;
};

// True when the lower-case suffix is "jpg" or "jpeg".
bool is_jpeg(const QString& path);

// True for the file types that get a thumbnail job: "jpg", "jpeg", "tif", "tiff", "png"
// (suffix compared in lower case).
bool has_job(const QString& path);

// The code for correct_orientation that belongs to ExifTool's orientation text; 0 when the
// text asks for no change.
int orientation_code(const QString& orientation_text);

// The size that scale_into_area gives to an image of `source` size.
QSize scaled_size(QSize source);

// Reads the file when its content is a JPEG, a PNG or a TIFF (whatever its name says), by
// that format's reader alone; a null image for any other content (and a line on standard
// error naming the file), or when it cannot be read or is refused by the thumbnail decode
// limit (orv::read_within_limit), or when this program's own memory runs out on the way (a line
// names the file and that memory; no std::bad_alloc leaves it). JPEG content is decoded at the
// size it will be shown at.
// Files named as JPEGs (is_jpeg) come back upright by their own orientation; every other
// comes back as stored, never turned by the reader, so that turned_upright turns it once.
QImage read_image(const QString& path);

// `image` turned upright by the orientation text through the image model; unchanged
// (same format) when the text asks for no change or the image is null. Pass the image by
// moving it in: it is then converted in place, without a copy beside it.
QImage turned_upright(QImage image, const QString& orientation_text);

// Landscape images to the area's width, all others (square included) to its height, with
// Qt's fast transformation; the offsets centre the picture, halves rounded toward zero.
// A null image gives a null picture with offsets 0.
picture scale_into_area(const QImage& image);
}
