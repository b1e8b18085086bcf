// Loading and saving through every store, with the real ExifTool.
#include "dng_fixture.h"
#include "fixtures.h"
#include "image_stores.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/exiftool.h"
#include "orv/freeimage_file_extensions.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"
#include "orv/shared_qimage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <FreeImage.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <png.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <cstdlib>
#include <vector>
#include <thread>
#include <type_traits>

namespace
{
using grey_image = orv::image_unified<orv::image_simple<1>>;
using rgb_image = orv::image_unified<orv::image_simple<3>>;
using argb_image = orv::image_unified<orv::image_simple<4>>;
using q_image = orv::image_unified<orv::image_crossbreed>;
using fi_image = orv::image_unified<orv::image_freeimage>;

using zt::test::height_of;

// Every store gives the same pixels (and profile, metadata, texts) through the decoder helper
// as from the same decode in this process.
// A TIFF of `pages` pages of 5 x 3 RGB pixels, each page a shade of its own.
QByteArray tiff_of_pages(quint32 pages)
{
  QByteArray data;
  std::vector<std::vector<zt::test::tiff_field>> directories;
  for (quint32 page = 0; page < pages; ++page) {
    directories.push_back({{256, 4, {5}}, {257, 4, {3}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}},
                           {273, 4, {quint32(8 + data.size())}}, {277, 3, {3}}, {278, 4, {3}}, {279, 4, {45}}});
    data += QByteArray(45, char(page));
  }
  return zt::test::tiff_of(data, directories);
}

bool decodes_alike_in_every_store(const QString& path)
{
  using zt::test::decodes_alike;
  const bool alike[] = {decodes_alike<orv::image_simple<1>>(path), decodes_alike<orv::image_simple<3>>(path),
                        decodes_alike<orv::image_simple<4>>(path), decodes_alike<orv::image_crossbreed>(path),
                        decodes_alike<orv::image_freeimage>(path)};
  for (std::size_t i = 0; i < std::size(alike); ++i)
    if (!alike[i])
      qWarning("store %zu decodes %s otherwise in the helper", i, qPrintable(path));
  return std::all_of(std::begin(alike), std::end(alike), [](bool a) { return a; });
}
using zt::test::width_of;

// The pixel as an ARGB word, whatever the store (grey as three equal channels).
template <typename Image>
QRgb argb_at(const Image& img, int x, int y)
{
  if constexpr (std::is_same_v<Image, grey_image>) {
    const int g = img.get(x, y)[0];
    return qRgb(g, g, g);
  } else if constexpr (std::is_same_v<Image, rgb_image>) {
    const auto& p = img.get(x, y);
    return qRgb(p[0], p[1], p[2]);
  } else if constexpr (std::is_same_v<Image, argb_image>) {
    return img.get(x, y).value;
  } else if constexpr (std::is_same_v<Image, q_image>) {
    return img.pixel(x, y);
  } else {
    return img.get(x, y);
  }
}

// The store's form of a QImage's pixels.
template <typename Image>
Image store_of(const QImage& source)
{
  const QImage q = source.convertToFormat(QImage::Format_ARGB32);
  if constexpr (std::is_same_v<Image, q_image>) {
    return Image(q);
  } else {
    Image img(q.width(), q.height(), true);
    for (int y = 0; y < q.height(); ++y)
      for (int x = 0; x < q.width(); ++x) {
        const QRgb c = q.pixel(x, y);
        if constexpr (std::is_same_v<Image, grey_image>)
          img.get(x, y)[0] = static_cast<unsigned char>((qRed(c) + qGreen(c) + qBlue(c)) / 3);
        else if constexpr (std::is_same_v<Image, rgb_image>)
          img.get(x, y) = {{static_cast<unsigned char>(qRed(c)), static_cast<unsigned char>(qGreen(c)),
                            static_cast<unsigned char>(qBlue(c))}};
        else if constexpr (std::is_same_v<Image, argb_image>)
          img.get(x, y).value = c;
        else
          img.get(x, y) = c;
      }
    return img;
  }
}

// Four flat quadrants, so that even JPEG keeps their centres close.
QImage quadrants(int w = 32, int h = 24)
{
  QImage q(w, h, QImage::Format_ARGB32);
  const QRgb colours[4] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(128, 128, 128)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      q.setPixel(x, y, colours[(y >= h / 2) * 2 + (x >= w / 2)]);
  return q;
}

// A colour as the store keeps it (grey for the 1-byte store).
template <typename Image>
QRgb as_stored(QRgb colour)
{
  QImage q(1, 1, QImage::Format_ARGB32);
  q.setPixel(0, 0, colour);
  return argb_at(store_of<Image>(q), 0, 0);
}

bool close(QRgb a, QRgb b, int tolerance)
{
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString tag(const QString& path, const QString& name)
{
  return zt::test::run_exiftool({QStringLiteral("-s3"), QStringLiteral("-") + name, path}).trimmed();
}

// Saves the quadrants from the store, loads the file into the same store and compares.
template <typename Image>
void round_trip(const QString& dir, const QString& suffix, const QString& format, int tolerance)
{
  const QString name = QString::fromLatin1(typeid(Image).name()).remove(QRegExp("[^A-Za-z0-9]"));
  const QString path = dir + "/trip " + name + "." + suffix;
  const Image original = store_of<Image>(quadrants());
  QVERIFY2(original.save(path, format, 100), qPrintable(path));
  Image loaded;
  QVERIFY2(loaded.load(path), qPrintable(path));
  QCOMPARE(width_of(loaded), 32);
  QCOMPARE(height_of(loaded), 24);
  for (const QPoint p : {QPoint(8, 6), QPoint(24, 6), QPoint(8, 18), QPoint(24, 18)})
    QVERIFY2(close(argb_at(loaded, p.x(), p.y()), argb_at(original, p.x(), p.y()), tolerance),
             qPrintable(QString("%1 at %2,%3: %4 vs %5")
                          .arg(path)
                          .arg(p.x())
                          .arg(p.y())
                          .arg(argb_at(loaded, p.x(), p.y()), 8, 16)
                          .arg(argb_at(original, p.x(), p.y()), 8, 16)));
  QCOMPARE(tag(path, "ExifImageWidth").isEmpty() || tag(path, "ExifImageWidth") == "32", true);
}

template <typename Image>
void loads_upright(const QString& path)
{
  Image img;
  QVERIFY(img.load(path));
  QCOMPARE(width_of(img), 24);
  QCOMPARE(height_of(img), 48);
  // Turned clockwise: the left (red) half is now on top.
  QVERIFY2(close(argb_at(img, 12, 10), as_stored<Image>(qRgb(200, 30, 30)), 12), qPrintable(path));
  QVERIFY(close(argb_at(img, 12, 38), as_stored<Image>(qRgb(30, 30, 200)), 12));
  QCOMPARE(img.exif["Orientation"], QString("Rotate 90 CW"));
}

// Saves the quadrants from store Image over `path` with `library`, metadata included.
using store_save = bool (*)(const QString& path, const QString& format);

template <typename Image, orv::save_libraries library = orv::save_libraries::freeimage>
bool save_quadrants(const QString& path, const QString& format)
{
  return store_of<Image>(quadrants()).save(path, format, 90, library, false, true, false);
}

// The five stores, and the FreeImage store again through the fast PNG writer.
const std::vector<std::pair<const char*, store_save>>& every_writer()
{
  static const std::vector<std::pair<const char*, store_save>> writers{
    {"grey", save_quadrants<grey_image>},
    {"rgb", save_quadrants<rgb_image>},
    {"argb", save_quadrants<argb_image>},
    {"qimage", save_quadrants<q_image>},
    {"freeimage", save_quadrants<fi_image>},
    {"fast_png", save_quadrants<fi_image, orv::save_libraries::fpng>}};
  return writers;
}

template <typename Image, orv::save_libraries library = orv::save_libraries::freeimage>
bool save_quadrants_without_metadata(const QString& path, const QString& format)
{
  return store_of<Image>(quadrants()).save(path, format, 90, library, false, true, true);
}

// The writer of every_writer() called `name`, saving with or without the metadata rewrite.
store_save writer_named(const QString& name, bool metadata)
{
  static const std::map<QString, store_save> without{
    {"grey", save_quadrants_without_metadata<grey_image>},
    {"rgb", save_quadrants_without_metadata<rgb_image>},
    {"argb", save_quadrants_without_metadata<argb_image>},
    {"qimage", save_quadrants_without_metadata<q_image>},
    {"freeimage", save_quadrants_without_metadata<fi_image>},
    {"fast_png", save_quadrants_without_metadata<fi_image, orv::save_libraries::fpng>}};
  if (!metadata)
    return without.count(name) ? without.at(name) : nullptr;
  for (const auto& [store, save] : every_writer())
    if (name == QLatin1String(store))
      return save;
  return nullptr;
}

// "<exe> --child cut <writer> <format> <metadata|pixels> <path> <bytes>": saves with the
// writer while no file may grow past `bytes` (SIGXFSZ ignored, so a write past it fails as on
// a full disk) and prints "saved" or "refused".
int cut_child(const QStringList& args)
{
  const store_save save = args.size() == 6 && args.at(0) == QLatin1String("cut")
                            ? writer_named(args.at(1), args.at(3) == QLatin1String("metadata"))
                            : nullptr;
  if (!save)
    return 2;
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(args.at(5).toULongLong());
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
    return 3;
  const bool saved = save(args.at(4), args.at(2));
  orv::exiftool::shutdown();
  std::cout << (saved ? "saved" : "refused") << std::endl;
  return 0;
}

// "<exe> --child load <path>": loads the file into every store under the tests' address-space
// cap; exits with 0 when no store decoded it.
int load_child(const QStringList& args)
{
  zt::test::limit_address_space(quint64(3) << 30);
  const QString path = args.value(1);
  const bool any = grey_image().load(path, true) || rgb_image().load(path, true) || argb_image().load(path, true) ||
                   q_image().load(path, true) || fi_image().load(path, true);
  return any ? 1 : 0;
}

int child_main(const QStringList& args)
{
  return args.value(0) == QLatin1String("load") ? load_child(args) : cut_child(args);
}

// The EXIF, GPS and text tags of a photo as ExifTool writes them, some 40 KB of text, an ICC
// profile, and a thumbnail as `thumbnail_tag`.
bool tag_as_photo(const QImage& image, const QString& path, const QString& thumbnail_tag)
{
  const QString thumbnail = path + ".thumbnail.jpg", profile = path + ".icc";
  if (!image.scaled(16, 12).save(thumbnail, "JPEG") ||
      !zt::test::write_file(profile, QColorSpace(QColorSpace::SRgb).iccProfile()))
    return false;
  return !zt::test::run_exiftool({"-Make=Camera maker", "-Model=Camera", "-DateTimeOriginal=2024:05:06 07:08:09",
                                  "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-GPSLatitude=48.1",
                                  "-GPSLatitudeRef=N", "-Artist=A photographer",
                                  "-ImageDescription=" + QString(20000, 'd'), "-UserComment=" + QString(20000, 'u'),
                                  "-ICC_Profile<=" + profile, "-" + thumbnail_tag + "<=" + thumbnail, path})
            .isEmpty();
}

// A 40 x 32 JPEG as libjpeg writes it: `components` 1 (grey), 3 (YCbCr, the first sampled
// h x v times) or 4 (Adobe CMYK); arithmetic coding, and a restart marker every `restart` MCUs.
QByteArray libjpeg_written(int components, int h, int v, bool arithmetic = false, unsigned restart = 0)
{
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 40;
  c.image_height = 32;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  c.comp_info[0].h_samp_factor = h;
  c.comp_info[0].v_samp_factor = v;
  c.arith_code = arithmetic;
  c.restart_interval = restart;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(std::size_t(40 * components), 100);
  for (JSAMPROW rows[] = {row.data()}; c.next_scanline < c.image_height;)
    jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
  std::free(out);
  return bytes;
}

// A 40 x 32 grey TIFF whose thumbnail, its first sub-directory (4 x 4, after the first in the
// chain), has a colour profile and an EXIF directory (one entry, in the data).
QByteArray tiff_with_thumbnail_exif()
{
  const QByteArray exif("\x01\x00\x00\x90\x07\x00\x04\x00\x00\x00"
                        "0230"
                        "\x00\x00\x00\x00",
                        18);
  const QByteArray data = exif + QByteArray(16, '\x40') + QByteArray(40 * 32, '\x80');
  const quint32 thumbnail = 8 + quint32(data.size()) + 2 + 12 * 10 + 4; // past the first directory's 10 fields
  return zt::test::tiff_of(data, {{{256, 4, {40}}, {257, 4, {32}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                   {273, 4, {8 + 18 + 16}}, {277, 3, {1}}, {278, 4, {32}}, {279, 4, {40 * 32}},
                                   {330, 4, {thumbnail}}},
                                  {{256, 4, {4}}, {257, 4, {4}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                   {273, 4, {8 + 18}}, {277, 3, {1}}, {278, 4, {4}}, {279, 4, {16}},
                                   {34665, 4, {8}}, {34675, 4, std::vector<quint32>(128, 'A')}}});
}

// A w x h 8-bit grey PNG of a gradient with noise, written by libpng with a flush after every
// row: each row ends a deflate block and adds an empty stored one.
QByteArray png_flushed_every_row(quint32 w, quint32 h)
{
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const auto append = [](png_structp p, png_bytep data, size_t size) {
    static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), int(size));
  };
  png_set_write_fn(png, &out, append, [](png_structp) {});
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_flush(png, 1);
  png_write_info(png, info);
  QByteArray row(int(w), '\0');
  quint32 noise = 1;
  for (quint32 y = 0; y < h; ++y) {
    for (quint32 x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      row[int(x)] = char((x + y) / 8 + (noise >> 30));
    }
    png_write_row(png, reinterpret_cast<png_bytep>(row.data()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Writes a 40 x 32 JPEG of `kind` at `path`: "baseline", "progressive", "exif_thumbnail"
// (baseline, with a 16 x 12 thumbnail written by ExifTool), "big_exif" (a photo's tags, see
// tag_as_photo), one libjpeg writes (see `written`), "jpeg_in_tiff" (a TIFF whose strips
// FreeImage compresses as JPEG), "tiff_with_exif" (a TIFF with a photo's tags) or
// "tiff_thumbnail_with_exif" (see tiff_with_thumbnail_exif).
bool write_ordinary_jpeg(const QString& kind, const QString& path)
{
  static const std::map<QString, QByteArray> written{
    {"grey", libjpeg_written(1, 1, 1)},           {"cmyk", libjpeg_written(4, 1, 1)},
    {"sampled_444", libjpeg_written(3, 1, 1)},    {"sampled_422", libjpeg_written(3, 2, 1)},
    {"arithmetic", libjpeg_written(3, 2, 2, true)}, {"restart_markers", libjpeg_written(3, 2, 2, false, 1)},
  };
  if (written.count(kind))
    return zt::test::write_file(path, written.at(kind));
  QImage image(40, 32, QImage::Format_RGB32);
  image.fill(QColor(120, 80, 40));
  if (kind == QLatin1String("jpeg_in_tiff")) {
    FIBITMAP* bitmap = FreeImage_Allocate(40, 32, 24);
    const bool saved = FreeImage_Save(FIF_TIFF, bitmap, QFile::encodeName(path).constData(), TIFF_JPEG);
    FreeImage_Unload(bitmap);
    return saved;
  }
  if (kind == QLatin1String("tiff_with_exif"))
    return image.save(path, "TIFF") && tag_as_photo(image, path, "PhotoshopThumbnail");
  if (kind == QLatin1String("tiff_thumbnail_with_exif"))
    return zt::test::write_file(path, tiff_with_thumbnail_exif());
  QImageWriter writer(path, "jpeg");
  writer.setProgressiveScanWrite(kind == QLatin1String("progressive"));
  if (!writer.write(image))
    return false;
  if (kind == QLatin1String("big_exif"))
    return tag_as_photo(image, path, "ThumbnailImage");
  const QString thumbnail = path + ".thumbnail.jpg";
  return kind != QLatin1String("exif_thumbnail") ||
         (image.scaled(16, 12).save(thumbnail, "JPEG") &&
          !zt::test::run_exiftool({"-ThumbnailImage<=" + thumbnail, path}).isEmpty());
}

// Data rows, one per writer, of a store_save column "save".
void add_writer_rows()
{
  QTest::addColumn<store_save>("save");
  for (const auto& [store, save] : every_writer())
    QTest::newRow(store) << save;
}

QByteArray contents(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool write_file(const QString& path, const QByteArray& bytes)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QByteArray users_picture("the user's own picture");

// Makes the folder of `path` and, when `existing`, the user's own file at `path`.
bool prepare_target(const QString& path, bool existing = true)
{
  return QDir().mkpath(QFileInfo(path).path()) && (!existing || write_file(path, users_picture));
}

QStringList entries(const QString& folder)
{
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Runs `f` on a thread without the right to ignore file permissions, which root has: there
// a folder without write permission refuses new files, as it does for everyone else.
template <typename F>
void without_permission_override(F f)
{
  std::thread thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) == 0) {
      caps[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
      syscall(SYS_capset, &header, caps);
    }
    f();
  });
  thread.join();
}
}

Q_DECLARE_METATYPE(store_save)

class tst_image_io : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    zt::test::limit_address_space(quint64(3) << 30);
  }
  void cleanupTestCase() { orv::exiftool::shutdown(); }

  void round_trips_data()
  {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("jpeg") << "jpg"
                          << "JPG" << 12;
    QTest::newRow("png") << "png"
                         << "PNG" << 0;
    QTest::newRow("tiff") << "tif"
                          << "TIFF" << 0;
    QTest::newRow("bmp") << "bmp"
                         << "BMP" << 0;
    QTest::newRow("format_from_suffix") << "png"
                                        << "" << 0;
  }
  void round_trips()
  {
    QFETCH(QString, suffix);
    QFETCH(QString, format);
    QFETCH(int, tolerance);
    const QString d = dir.filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(d));
    round_trip<grey_image>(d, suffix, format, tolerance);
    round_trip<rgb_image>(d, suffix, format, tolerance);
    round_trip<argb_image>(d, suffix, format, tolerance);
    round_trip<q_image>(d, suffix, format, tolerance);
    round_trip<fi_image>(d, suffix, format, tolerance);
  }

  void sixteen_bit_png_into_every_store()
  {
    QImage q(4, 2, QImage::Format_RGBA64);
    q.fill(QColor::fromRgba64(0x1234, 0x8000, 0xFFFF, 0xFFFF));
    const QString path = dir.filePath("sixteen.png");
    QVERIFY(q.save(path));
    fi_image fi;
    QVERIFY(fi.load(path));
    QCOMPARE(fi.bytes_per_pixel(), 8);
    const auto* p = reinterpret_cast<const quint16*>(fi.data_row(1));
    QCOMPARE(int(p[0]), 0x1234); // red first
    QCOMPARE(int(p[1]), 0x8000);
    QCOMPARE(int(p[2]), 0xFFFF);
    argb_image plain;
    QVERIFY(plain.load(path));
    QVERIFY(close(plain.get(3, 1).value, qRgb(0x12, 0x80, 0xFF), 1));
    q_image qi;
    QVERIFY(qi.load(path));
    QVERIFY(close(qi.pixel(3, 1), qRgb(0x12, 0x80, 0xFF), 1));
  }

  void sixteen_bit_keeps_depth_and_alpha_data()
  {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tif";
  }
  void sixteen_bit_keeps_depth_and_alpha()
  {
    QFETCH(QString, suffix);
    fi_image img(3, 2, true);
    img.set_bytes_per_pixel(8);
    auto* p = reinterpret_cast<quint16*>(img.data_row(0));
    const quint16 pixel[4] = {0x0101, 0x7F7F, 0xFEFE, 0x4000};
    std::copy(pixel, pixel + 4, p);
    const QString path = dir.filePath("deep." + suffix);
    QVERIFY(img.save(path, "", -1, orv::save_libraries::freeimage, false, false, true));
    fi_image back;
    QVERIFY(back.load(path, true));
    QCOMPARE(back.bytes_per_pixel(), 8);
    const auto* b = reinterpret_cast<const quint16*>(back.data_row(0));
    for (int k = 0; k < 4; ++k)
      QCOMPARE(int(b[k]), int(pixel[k]));
    for (int y = 0; y < 2; ++y)
      QCOMPARE(std::memcmp(back.data_row(y), img.data_row(y), 3 * 8), 0);
  }

  void orientation_applied_on_load()
  {
    QImage q(48, 24, QImage::Format_RGB32);
    q.fill(qRgb(30, 30, 200));
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        q.setPixel(x, y, qRgb(200, 30, 30));
    const QString path = dir.filePath("turned.jpg");
    QVERIFY(q.save(path, "JPG", 95));
    zt::test::run_exiftool({"-Orientation=Rotate 90 CW", path});
    loads_upright<grey_image>(path);
    loads_upright<rgb_image>(path);
    loads_upright<argb_image>(path);
    loads_upright<q_image>(path);
    loads_upright<fi_image>(path);
    q_image unturned;
    QVERIFY(unturned.load(path, false, false, false));
    QCOMPARE(unturned.width(), 48);
  }

  void tiff_is_never_turned()
  {
    const QString path = dir.filePath("turned.Tif");
    QVERIFY(zt::test::make_image(path, 6, 4));
    zt::test::run_exiftool({"-Orientation=Rotate 90 CW", path});
    fi_image img;
    QVERIFY(img.load(path));
    QVERIFY(img.is_tiff);
    QVERIFY(!img.is_jpeg);
    QCOMPARE(img.width(), 6);
    QCOMPARE(img.exif["Orientation"], QString("Rotate 90 CW"));
  }

  void suffix_flags_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("jpeg");
    QTest::addColumn<bool>("tiff");
    QTest::addColumn<bool>("raw");
    QTest::newRow("JPEG") << "a.JPEG" << true << false << false;
    QTest::newRow("jpg") << "b.jpg" << true << false << false;
    QTest::newRow("tiff") << "c.tiff" << false << true << false;
    QTest::newRow("NEF") << "d.NEF" << false << false << true;
    QTest::newRow("hdr") << "e.hdr" << false << false << true;
    QTest::newRow("png") << "f.png" << false << false << false;
  }
  void suffix_flags()
  {
    QFETCH(QString, name);
    QFETCH(bool, jpeg);
    QFETCH(bool, tiff);
    QFETCH(bool, raw);
    // The content is PNG whatever the name: both decoders go by content.
    QImage q(4, 4, QImage::Format_RGB32);
    q.fill(qRgb(64, 64, 64));
    const QString path = dir.filePath(name);
    QVERIFY(q.save(path, "PNG"));
    argb_image img;
    QVERIFY(img.load(path));
    QCOMPARE(img.is_jpeg, jpeg);
    QCOMPARE(img.is_tiff, tiff);
    QCOMPARE(img.is_raw, raw);
    // RAW files get the display gamma and the black-and-white stretch: a flat image ends
    // in the middle.
    QCOMPARE(img.get(1, 1).red(), raw ? 127 : 64);
    QVERIFY(img.exif.count("Orientation") == 1);
    QVERIFY(img.exif["Orientation"].isEmpty());
  }

  void raw_patterns()
  {
    const QStringList& raw = orv::freeimage_file_extensions::filter_raw();
    QCOMPARE(raw.size(), 42);
    QCOMPARE(raw.first(), QString("*.3fr"));
    QCOMPARE(raw.last(), QString("*.x3f"));
    QVERIFY(raw.contains("*.hdr"));
  }

  // A camera RAW file loads at its size with its top row first, and gets the display
  // gamma and the black-and-white stretch on top of what the store decodes.
  void camera_raw_through_load()
  {
    const QString path = dir.filePath("camera.dng");
    QVERIFY(zt::test::write_sample_dng(path));
    fi_image img;
    QVERIFY(img.load(path));
    QVERIFY(img.is_raw);
    QCOMPARE(width_of(img), 64);
    QCOMPARE(height_of(img), 48);
    QCOMPARE(zt::test::bytes_of(img), 8);
    const auto channel = [&img](int x, int y, int c) {
      return int(reinterpret_cast<const quint16*>(zt::test::pixel_bytes(img, x, y))[c]);
    };
    // Red sites were bright in the top half only.
    QVERIFY2(channel(32, 10, 0) > 2 * channel(32, 10, 1), qPrintable(QString::number(channel(32, 10, 0))));
    QVERIFY(channel(32, 10, 0) > 2 * channel(32, 38, 0));
    fi_image decoded;
    QVERIFY(decoded.load(path, true)); // the decoder alone
    QVERIFY(!zt::test::same_pixels(img, decoded));
    decoded.gamma(0.45454544f);
    decoded.adjust_black_white(0.1f);
    QVERIFY(zt::test::same_pixels(img, decoded));
  }

  // A camera file no store decodes gets no display gamma or stretch on the empty picture: no
  // complaint about an image of 0 bytes per pixel, and each store's line says why.
  void camera_file_not_decoded_is_left_empty()
  {
    const QString path = dir.filePath("refused.dng");
    QVERIFY(zt::test::write_file(path, "not a camera file, only text"));
    zt::test::stream_capture out(std::cout);
    zt::test::stream_capture err(std::cerr);
    grey_image grey;
    q_image q;
    fi_image fi;
    QVERIFY(!grey.load(path));
    QVERIFY(!q.load(path));
    QVERIFY(!fi.load(path));
    QVERIFY(grey.is_raw && q.is_raw && fi.is_raw);
    const std::string said = out.text() + err.text();
    QVERIFY2(said.find("does not support") == std::string::npos, said.c_str());
    const std::string line = QFile::encodeName(path).toStdString() + " is not decoded: ";
    std::size_t lines = 0;
    for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
      ++lines;
    QVERIFY2(lines >= 3, said.c_str());
  }

  void resource_path_is_decoded_without_tags()
  {
    fi_image img;
    img.exif["Kept"] = "yes";
    img.is_jpeg = true;
    // Any readable resource will do to check that nothing else happens; a missing one
    // leaves the image empty.
    QVERIFY(!img.load(":/no/such/image.png"));
    QCOMPARE(img.exif.size(), std::size_t(1));
    QVERIFY(img.is_jpeg);
  }

  void unreadable_file_gives_empty_image()
  {
    const QString path = dir.filePath("garbage.png");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not an image at all");
    f.close();
    grey_image g;
    QVERIFY(!g.load(path));
    q_image q;
    QVERIFY(!q.load(path));
    fi_image fi;
    QVERIFY(!fi.load(path));
    QVERIFY(!fi.load(dir.filePath("missing.png")));
  }

  // A few bytes declaring a huge image are refused by every store, before anything is
  // allocated, with a line naming the file.
  void oversized_image_is_refused_data() { zt::test::add_oversized_image_rows(); }
  void oversized_image_is_refused()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    zt::test::stream_capture err(std::cerr);
    QVERIFY(!grey_image().load(path, true));
    QVERIFY(!rgb_image().load(path, true));
    QVERIFY(!argb_image().load(path, true));
    QVERIFY(!q_image().load(path, true));
    QVERIFY(!fi_image().load(path, true));
    const QString text = QString::fromStdString(err.text());
    QCOMPARE(text.count(path + " is not decoded: "), 5);
  }

  // The plain stores copy Qt's ARGB32 image into their own form while it is alive, and both
  // count: 12000 x 12000 pixels take 576 MB as ARGB32, twice that with the store's copy.
  void plain_store_counts_its_copy()
  {
    const QString path = dir.filePath("copied.png");
    QVERIFY(zt::test::write_file(path, zt::test::one_bit_png(12000, 12000)));
    zt::test::stream_capture err(std::cerr);
    QVERIFY(!argb_image().load(path, true));
    const QString text = QString::fromStdString(err.text());
    QVERIFY2(text.contains(path + " is not decoded: it declares 12000 x 12000 pixels"), qPrintable(text));
  }

  // Files whose decoders hold or pass over far more than their pictures are refused by the
  // QImage store too, within the time a refusal takes (a generous budget).
  void hostile_decode_is_refused_by_qimage_store_data() { zt::test::add_hostile_decode_rows(); }
  void hostile_decode_is_refused_by_qimage_store()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    zt::test::verify_child_refuses({QStringLiteral("load"), path}, path, 20000);
  }

  // libjpeg's warnings through libtiff are capped in the QImage store too (see the FreeImage
  // store's test).
  void decoder_messages_are_capped_in_qimage_store()
  {
    const QString path = dir.filePath("strips.tif");
    QVERIFY(zt::test::write_file(path, zt::test::tiff_of_jpeg_strips(1, 100000, 1, true)));
    zt::test::verify_child_caps_messages({QStringLiteral("load"), path}, path, 100000, 20000);
  }

  // Ordinary JPEGs, whatever their scans, thumbnails and EXIF tags, and TIFFs with JPEG strips
  // or EXIF tags (in the thumbnail too, beside a profile), load in every store at their size.
  void ordinary_jpegs_load_in_every_store_data()
  {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"baseline", "progressive", "exif_thumbnail", "big_exif", "jpeg_in_tiff", "tiff_with_exif",
                             "tiff_thumbnail_with_exif", "grey", "cmyk", "sampled_444", "sampled_422", "arithmetic",
                             "restart_markers"})
      QTest::newRow(kind) << kind;
  }
  void ordinary_jpegs_load_in_every_store()
  {
    QFETCH(QString, kind);
    const QString path = dir.filePath(kind + (kind.contains(QLatin1String("tiff")) ? ".tif" : ".jpg"));
    QVERIFY(write_ordinary_jpeg(kind, path));
    zt::test::stream_capture err(std::cerr);
    grey_image grey;
    rgb_image rgb;
    argb_image argb;
    q_image q;
    fi_image fi;
    QVERIFY(grey.load(path, true) && rgb.load(path, true) && argb.load(path, true) && q.load(path, true) &&
            fi.load(path, true));
    for (const QSize size : {QSize(width_of(grey), height_of(grey)), QSize(width_of(rgb), height_of(rgb)),
                             QSize(width_of(argb), height_of(argb)), q.size(), QSize(fi.width(), fi.height())})
      QCOMPARE(size, QSize(40, 32));
    QVERIFY2(!QString::fromStdString(err.text()).contains("not decoded"), qPrintable(QString::fromStdString(err.text())));
    QVERIFY(decodes_alike_in_every_store(path));
  }

  // What Qt's readers decode beside the picture counts in every store, in a child under the
  // address-space cap: the PNG an icon holds (the directory says 16 x 16, the PNG 23000 x
  // 23000, 2.1 GB as 32 bits, in 64 KB of file), and a PNG's texts (100 of 7.9 MB each, which
  // Qt keeps several times over: 3.8 GB, in 0.8 MB of file).
  void hostile_image_is_refused_by_every_store_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("icon_of_huge_png") << "huge.ico" << zt::test::ico_of(zt::test::one_bit_png(23000, 23000), 16, 16);
    QTest::newRow("png_compressed_texts") << "texts.png" << zt::test::png_with_compressed_texts(100, 7900000);
  }
  void hostile_image_is_refused_by_every_store()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    const auto result = zt::test::run_child_on_file(QStringLiteral("load"), path, data);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    QCOMPARE(result.err.count(QFile::encodeName(path) + " is not decoded: "), 5);
  }

  // Ordinary files of the formats whose extras count load in every store at their size.
  void ordinary_image_loads_in_every_store_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QImage deep(5, 3, QImage::Format_RGBA64);
    deep.fill(Qt::darkCyan);
    QImage plain(5, 3, QImage::Format_RGB32);
    plain.fill(Qt::gray);
    QImage texts = plain;
    texts.setText("Title", "A picture");
    texts.setText("Comment", QString(200, 'c'));
    using zt::test::saved_as;
    QTest::newRow("png_16_bit") << "deep.png" << saved_as(deep, "PNG");
    QTest::newRow("png_palette") << "palette.png" << saved_as(plain.convertToFormat(QImage::Format_Indexed8), "PNG");
    QTest::newRow("png_with_texts") << "texts.png" << saved_as(texts, "PNG");
    QTest::newRow("ico") << "icon.ico" << saved_as(plain, "ICO");
    QTest::newRow("ico_of_png") << "png_icon.ico" << zt::test::ico_of(saved_as(plain, "PNG"), 5, 3);
    QTest::newRow("webp") << "picture.webp" << saved_as(plain, "WEBP");
    QTest::newRow("tiff_webp_strips") << "webp_strips.tif" << zt::test::tiff_of_webp_strips(3);
    using zt::test::png_of;
    QTest::newRow("png_4_bit_palette_with_trns") << "four_bit.png" << png_of(3, 4, 5, 3);
    QTest::newRow("png_8_bit_grey") << "grey.png" << png_of(0, 8, 5, 3);
    QTest::newRow("png_16_bit_grey") << "grey16.png" << png_of(0, 16, 5, 3);
    QTest::newRow("png_grey_alpha") << "grey_alpha.png" << png_of(4, 8, 5, 3);
    QTest::newRow("png_16_bit_grey_alpha") << "grey_alpha16.png" << png_of(4, 16, 5, 3);
    QTest::newRow("png_rgba") << "rgba.png" << png_of(6, 8, 5, 3);
    QTest::newRow("png_interlaced") << "interlaced.png" << png_of(2, 8, 5, 3, true);
    QTest::newRow("png_interlaced_palette") << "interlaced_palette.png" << png_of(3, 4, 5, 3, true);
    const QByteArray ztxt = zt::test::png_chunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress("words", 9).mid(4));
    const QByteArray itxt = zt::test::png_chunk("iTXt", QByteArray("Title\0\1\0en\0\0", 12) + qCompress("words", 9).mid(4));
    QTest::newRow("png_with_ztxt") << "ztxt.png" << png_of(2, 8, 5, 3, false, ztxt);
    QTest::newRow("png_with_itxt") << "itxt.png" << png_of(2, 8, 5, 3, false, itxt);
    // Stored blocks (compression 0): image data a little larger than the rows.
    QImage varied(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < varied.height(); ++y)
      for (int x = 0; x < varied.width(); ++x)
        varied.setPixel(x, y, qRgba(x, y, x ^ y, 100 + x % 7));
    QByteArray stored;
    QBuffer buffer(&stored);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(100);
    writer.write(varied);
    QTest::newRow("png_stored_blocks") << "stored.png" << stored;
    // libjpeg is set up for each of its 500 strips.
    QTest::newRow("tiff_jpeg_8_row_strips") << "strips.tif" << zt::test::tiff_of_jpeg_strips(6000, 4000, 8);
    // A flush after every row, in a picture and in a tall one of a pixel a row.
    QTest::newRow("png_flushed_every_row") << "flushed.png" << png_flushed_every_row(1200, 900);
    QTest::newRow("png_flushed_every_narrow_row") << "flushed_narrow.png" << png_flushed_every_row(1, 60000);
    // A photo reduced to a palette: a first frame of several MB, whose LZW codes are walked.
    QTest::newRow("gif_photo") << "photo.gif" << zt::test::gif_photo(4000, 3000);
    // Refinement scans that carry a correction bit for every coefficient.
    QTest::newRow("jpeg_refinement_scans") << "refined.jpg" << zt::test::progressive_jpeg_refined(40, 32, 12, 63);
    // A document of many pages: the first is loaded (more directories than a camera file has).
    QTest::newRow("tiff_of_300_pages") << "pages.tif" << tiff_of_pages(300);
  }
  void ordinary_image_loads_in_every_store()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    QBuffer buffer(&data);
    const QSize size = QImageReader(&buffer).size(); // 5 x 3 but for the stored blocks and photos
    const auto loads = [&path, size](auto&& image) {
      return image.load(path, true) && width_of(image) == size.width() && height_of(image) == size.height();
    };
    QVERIFY(loads(grey_image()));
    QVERIFY(loads(rgb_image()));
    QVERIFY(loads(argb_image()));
    QVERIFY(loads(q_image()));
    QVERIFY(loads(fi_image()));
    // The photos are here for their size checks; the same pixels through the helper as in this
    // process are shown on the small files.
    if (qint64(size.width()) * size.height() <= 1000000)
      QVERIFY(decodes_alike_in_every_store(path));
  }

  // An ordinary tiled TIFF (tiles of 16 x 16, the last ones partly outside) loads in every
  // store: its tile buffers are counted, not refused.
  void tiled_tiff_loads_in_every_store()
  {
    const QString path = dir.filePath("tiled.tif");
    QVERIFY(zt::test::write_file(path, zt::test::tiled_tiff(40, 20, 16)));
    zt::test::stream_capture err(std::cerr);
    grey_image grey;
    QVERIFY(grey.load(path, true));
    QCOMPARE(int(grey.get(39, 19)[0]), 0x80);
    rgb_image rgb;
    QVERIFY(rgb.load(path, true));
    argb_image argb;
    QVERIFY(argb.load(path, true));
    QCOMPARE(argb.get(39, 19).value, qRgb(0x80, 0x80, 0x80));
    q_image q;
    QVERIFY(q.load(path, true));
    QCOMPARE(q.pixel(39, 19), qRgb(0x80, 0x80, 0x80));
    fi_image fi;
    QVERIFY(fi.load(path, true));
    QCOMPARE(fi.width(), 40);
    QCOMPARE(fi.height(), 20);
    QVERIFY2(!QString::fromStdString(err.text()).contains("not decoded"), qPrintable(QString::fromStdString(err.text())));
  }

  void grey_store_loads_channel_mean()
  {
    const QString path = dir.filePath("mean.png");
    QVERIFY(zt::test::make_image(path, 3, 3, QColor(10, 20, 33)));
    grey_image img;
    QVERIFY(img.load(path, true));
    QCOMPARE(int(img.get(2, 2)[0]), (10 + 20 + 33) / 3);
  }

  void paths_are_not_trimmed()
  {
    const QString path = dir.filePath(" spaced name .png ");
    QImage q(5, 3, QImage::Format_RGB32);
    q.fill(Qt::gray);
    QVERIFY(q.save(path, "PNG"));
    grey_image g;
    QVERIFY(g.load(path));
    fi_image fi;
    QVERIFY(fi.load(path));
    QCOMPARE(orv::FreeImage_get_file_type(path), 13);
    QVERIFY(fi.save(dir.filePath(" out .png "), "PNG"));
    QVERIFY(QFile::exists(dir.filePath(" out .png ")));
  }

  void grey_store_saves_indexed_grey()
  {
    grey_image img(4, 2, true);
    img.get(3, 1)[0] = 77;
    const QString path = dir.filePath("grey.png");
    QVERIFY(img.save(path, "PNG", -1, orv::save_libraries::freeimage, false, false, true));
    const QImage back(path);
    // Qt writes an indexed image with a full grey ramp as a grey PNG.
    QVERIFY(back.isGrayscale());
    QCOMPARE(back.depth(), 8);
    QCOMPARE(back.pixel(3, 1), qRgb(77, 77, 77));
    QCOMPARE(back.pixel(0, 0), qRgb(0, 0, 0));
  }

  void empty_image_is_not_saved()
  {
    fi_image fi;
    QVERIFY(!fi.save(dir.filePath("empty.png"), "PNG"));
    grey_image g;
    QVERIFY(!g.save(dir.filePath("empty.png"), "PNG"));
    QVERIFY(!QFile::exists(dir.filePath("empty.png")));
  }

  void save_rewrites_orientation_and_size()
  {
    const QString source = dir.filePath("tagged.jpg");
    QVERIFY(zt::test::make_image(source, 16, 8));
    zt::test::run_exiftool({"-Orientation=Rotate 180", "-Model=Tester", source});
    fi_image img;
    QVERIFY(img.load(source, false, false, false));
    QCOMPARE(img.exif["Orientation"], QString("Rotate 180"));
    const QString target = dir.filePath("rewritten.jpg");
    QVERIFY(img.save(target, "JPG", 90, orv::save_libraries::freeimage, true, true, false));
    QCOMPARE(tag(target, "Orientation"), QString("Horizontal (normal)"));
    QCOMPARE(tag(target, "Model"), QString("Tester"));
    QCOMPARE(tag(target, "ExifImageWidth"), QString("16"));
    QCOMPARE(tag(target, "ExifImageHeight"), QString("8"));
    argb_image plain;
    QVERIFY(plain.load(source, false, false, false));
    const QString bare = dir.filePath("bare.jpg");
    QVERIFY(plain.save(bare, "JPG", 90, orv::save_libraries::freeimage, false, false, false));
    QVERIFY(tag(bare, "Model").isEmpty());
    QCOMPARE(tag(bare, "ExifImageWidth"), QString("16"));
  }

  void save_never_removes_an_original_data()
  {
    QTest::addColumn<bool>("no_exif");
    QTest::newRow("with_metadata") << false;
    QTest::newRow("without_metadata") << true;
  }
  void save_never_removes_an_original()
  {
    QFETCH(bool, no_exif);
    const QString path = dir.filePath(QString("keep_%1.jpg").arg(no_exif));
    QFile mine(path + "_original");
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own file");
    mine.close();
    argb_image img(8, 8, true);
    QVERIFY(img.save(path, "JPG", 80, orv::save_libraries::freeimage, false, true, no_exif));
    fi_image fi(8, 8, true);
    QVERIFY(fi.save(path, "JPG", 80, orv::save_libraries::freeimage, false, true, no_exif));
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("the user's own file"));
  }

  void freeimage_jpeg_keeps_the_image()
  {
    fi_image img = store_of<fi_image>(quadrants());
    img.get(0, 0) = 0x80102030u;
    const QString path = dir.filePath("from32.jpg");
    QVERIFY(img.save(path, "jpg", -1, orv::save_libraries::freeimage, false, false, true));
    QCOMPARE(img.bytes_per_pixel(), 4);
    QCOMPARE(img.get(0, 0), orv::pixel_argb(0x80102030u));
    QCOMPARE(img.get(31, 23), orv::pixel_argb(qRgb(128, 128, 128)));
    QCOMPARE(tag(path, "YCbCrSubSampling"), QString("YCbCr4:2:2 (2 1)"));
  }

  void freeimage_png_quality_picks_compression()
  {
    fi_image img = store_of<fi_image>(quadrants(256, 256));
    QVERIFY(img.save(dir.filePath("stored.png"), "PNG", 5, orv::save_libraries::freeimage, false, false, true));
    // Written as it is, through a flipped copy: the image keeps its top row on top.
    QCOMPARE(img.get(0, 0), orv::pixel_argb(qRgb(200, 30, 30)));
    QVERIFY(img.save(dir.filePath("packed.png"), "PNG", 95, orv::save_libraries::freeimage, false, false, true));
    QVERIFY(QFileInfo(dir.filePath("stored.png")).size() > 256 * 256 * 3);
    QVERIFY(QFileInfo(dir.filePath("packed.png")).size() < 10000);
  }

  void fast_png_writes_32_bit_images()
  {
    fi_image img = store_of<fi_image>(quadrants());
    img.get(1, 2) = 0x80102030u;
    const QString fast = dir.filePath("fast.png");
    QVERIFY(img.save(fast, "PNG", 90, orv::save_libraries::fpng, false, false, true));
    const QImage back = QImage(fast).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(back.pixel(1, 2), QRgb(0x80102030u)); // red and blue in PNG order
    QCOMPARE(back.pixel(24, 6), qRgb(30, 200, 30));
    const QString careful = dir.filePath("careful.png");
    QVERIFY(img.save(careful, "PNG", 10, orv::save_libraries::fpng, false, false, true));
    QCOMPARE(QImage(careful).convertToFormat(QImage::Format_ARGB32).pixel(1, 2), QRgb(0x80102030u));
    img.set_bytes_per_pixel(3);
    const QString through_freeimage = dir.filePath("fast24.png");
    QVERIFY(img.save(through_freeimage, "PNG", 90, orv::save_libraries::fpng, false, false, true));
    QCOMPARE(QImage(through_freeimage).pixel(24, 6), qRgb(30, 200, 30));
  }

  // Store x format its writer refuses x an existing target or none.
  void refused_save_keeps_target_data()
  {
    QTest::addColumn<store_save>("save");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("existing");
    const QStringList qt_refused{"GIF", "RAW"};
    const QStringList freeimage_refused{"GIF", "RAW", "HDR", "WBMP"};
    for (const auto& [store, save] : every_writer()) {
      if (save == save_quadrants<fi_image, orv::save_libraries::fpng>)
        continue; // the fast writer takes any 32-bit image
      for (const QString& format : save == save_quadrants<fi_image> ? freeimage_refused : qt_refused)
        for (const bool existing : {true, false})
          QTest::addRow("%s_%s_%s", store, qPrintable(format), existing ? "existing" : "new")
            << save << format << existing;
    }
  }
  void refused_save_keeps_target()
  {
    QFETCH(store_save, save);
    QFETCH(QString, format);
    QFETCH(bool, existing);
    const QString folder = dir.filePath(QTest::currentDataTag());
    const QString name = "target." + format.toLower();
    QVERIFY(prepare_target(folder + "/" + name, existing));
    QVERIFY(!save(folder + "/" + name, format));
    QCOMPARE(entries(folder), existing ? QStringList{name} : QStringList{});
    if (existing)
      QCOMPARE(contents(folder + "/" + name), users_picture);
  }

  void save_into_read_only_folder_keeps_target_data()
  {
    add_writer_rows();
  }
  void save_into_read_only_folder_keeps_target()
  {
    QFETCH(store_save, save);
    const QString folder = dir.filePath(QString("read_only_") + QTest::currentDataTag());
    const QString path = folder + "/target.png";
    QVERIFY(prepare_target(path));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    bool saved = true;
    without_permission_override([&] { saved = save(path, "PNG"); });
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(!saved);
    QCOMPARE(entries(folder), QStringList{"target.png"});
    QCOMPARE(contents(path), users_picture);
  }

  // A replaced file keeps its permissions, a new one gets those of any new file; after the
  // metadata rewrite nothing but the target is left in the folder.
  void save_replaces_target_whole_data()
  {
    add_writer_rows();
  }
  void save_replaces_target_whole()
  {
    QFETCH(store_save, save);
    const QString folder = dir.filePath(QString("whole_") + QTest::currentDataTag());
    const QString replaced = folder + "/replaced.png";
    QVERIFY(prepare_target(replaced));
    const QString usual = folder + "/usual.txt";
    QVERIFY(write_file(usual, "x"));
    const QString fresh = folder + "/fresh.png";
    QVERIFY(save(fresh, "PNG"));
    QCOMPARE(QFile::permissions(fresh), QFile::permissions(usual));
    const auto kept = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(replaced, kept));
    QVERIFY(save(replaced, "PNG"));
    QCOMPARE(QFile::permissions(replaced), kept);
    QCOMPARE(QImage(replaced).size(), QSize(32, 24));
    QCOMPARE(tag(replaced, "ExifImageWidth"), QString("32"));
    QCOMPARE(entries(folder), (QStringList{"fresh.png", "replaced.png", "usual.txt"}));
  }

  // Writer x format x with the metadata rewrite or without; the last bytes of every file
  // fail to reach the disk, as on a full one.
  void cut_short_save_keeps_target_data()
  {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("metadata");
    const QStringList qt_formats{"BMP", "PNG"};
    const QStringList freeimage_formats{"BMP", "TIFF", "JPG", "PNG"};
    for (const auto& [store, save] : every_writer()) {
      const QString writer = QLatin1String(store);
      const QStringList formats =
        writer == "fast_png" ? QStringList{"PNG"} : writer == "freeimage" ? freeimage_formats : qt_formats;
      for (const QString& format : formats)
        for (const bool metadata : {true, false})
          QTest::addRow("%s_%s_%s", store, qPrintable(format), metadata ? "metadata" : "pixels")
            << writer << format << metadata;
    }
  }
  void cut_short_save_keeps_target()
  {
    QFETCH(QString, writer);
    QFETCH(QString, format);
    QFETCH(bool, metadata);
    const qint64 limit = 64;
    const QString name = "target." + format.toLower();
    const QString control = dir.filePath(QString("uncut_") + QTest::currentDataTag()) + "/" + name;
    QVERIFY(prepare_target(control, false));
    QVERIFY(writer_named(writer, metadata)(control, format));
    QVERIFY(QFileInfo(control).size() > limit);
    const QString folder = dir.filePath(QString("cut_") + QTest::currentDataTag());
    QVERIFY(prepare_target(folder + "/" + name));
    const QStringList mode{metadata ? "metadata" : "pixels"};
    const auto child =
      zt::test::run_child(QStringList{"cut", writer, format} + mode + QStringList{folder + "/" + name, QString::number(limit)});
    QVERIFY2(child.exit_code == 0 && !child.crashed, child.err.constData());
    QCOMPARE(child.out.trimmed(), QByteArray("refused"));
    QCOMPARE(entries(folder), QStringList{name});
    QCOMPARE(contents(folder + "/" + name), users_picture);
  }

  void shared_qimage_clears_new_images()
  {
    orv::shared_qimage q(QSize(3, 2), QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        QCOMPARE(q.image().pixel(x, y), QRgb(0));
    orv::shared_qimage copy = q;
    copy.fill(QRect(1, 1, 5, 5), 0x7F010203);
    QCOMPARE(q.image().pixel(2, 1), QRgb(0x7F010203));
    QCOMPARE(q.image().pixel(0, 1), QRgb(0));
    orv::shared_qimage none;
    QCOMPARE(none.width(), 0);
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_image_io, child_main)
#include "tst_image_io.moc"
