// Writes the seed corpus of the stores' fuzz target: small ordinary files of every format the
// stores take, made by Qt's writers, FreeImage's savers, the tests' fixture builders and a few
// writers here for formats neither saves. Run: fuzz_seeds <folder> (the folder is made).
#include "dng_fixture.h"
#include "fixtures.h"

#include <FreeImage.h>

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
// Every seed picture is 24 by 16 pixels, and the hand-made writers below depend on that size. Both
// sides are multiples of 4, so DXT1 gets whole blocks: 6 × 4 = 24 blocks. The width is even, so
// PCX and 8-bit Sun raster lines need no padding byte.
constexpr int width = 24, height = 16;

// Set by main before any seed is made; seed writes each file name relative to it.
QDir out;
// Tallies printed at the end; any failure makes main return 1.
int written = 0, failed = 0;

void seed(const QString& name, const QByteArray& bytes)
{
  // An empty result means a writer or a conversion failed, since qt() and freeimage() both return
  // empty bytes then. So no empty file is ever written, and the name is reported instead.
  if (bytes.isEmpty() || !zt::test::write_file(out.filePath(name), bytes)) {
    std::fprintf(stderr, "not written: %s\n", qPrintable(name));
    ++failed;
    return;
  }
  ++written;
}

// A picture with edges, gradients and some transparency, so every coder has work.
QImage picture(QImage::Format format = QImage::Format_ARGB32)
{
  // Always drawn in ARGB32 and converted at the end. Pixel (5,3), for example, is red 50, green
  // 45, blue 15, alpha 255. The first four columns are half transparent, and no channel exceeds
  // 255 (230, 225).
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgba(x * 10, y * 15, (x * y) % 256, x < 4 ? 128 : 255));
  // The temporary QPainter is destroyed at the end of this statement, so the painting is finished
  // before the conversion below. The rectangle covers columns 6–13 and rows 4–9.
  QPainter(&image).fillRect(6, 4, 8, 6, Qt::darkCyan);
  // Formats without alpha (RGB32, Grayscale8, Mono, RGB888) lose the transparency here.
  return image.convertToFormat(format);
}

// Encodes into memory through a QBuffer; `setup` may set writer options (quality, compression,
// progressive) before the single write.
QByteArray qt(const QImage& image, const char* format, const std::function<void(QImageWriter&)>& setup = {})
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (setup)
    setup(writer);
  return writer.write(image) ? bytes : QByteArray();
}

// The picture as a FreeImage bitmap (bottom-up, as FreeImage keeps it), owned by the caller.
FIBITMAP* bitmap32()
{
  // The final TRUE says the rows given are top-down, so FreeImage flips them into its bottom-up
  // order; `image` must live until this call returns.
  QImage image = picture();
  return FreeImage_ConvertFromRawBits(image.bits(), width, height, image.bytesPerLine(), 32, FI_RGBA_RED_MASK,
                                      FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
}

using conversion = std::function<FIBITMAP*(FIBITMAP*)>;

// FreeImage's saver of `fif` with `flags` on the picture converted by `convert`.
QByteArray freeimage(FREE_IMAGE_FORMAT fif, int flags, const conversion& convert = {})
{
  // Ownership: `source` is always unloaded. `bitmap` is unloaded separately only when the
  // conversion made a new one, and a null conversion result leaves the bytes empty.
  FIBITMAP* source = bitmap32();
  FIBITMAP* bitmap = convert ? convert(source) : source;
  FIMEMORY* memory = FreeImage_OpenMemory();
  QByteArray bytes;
  if (bitmap && FreeImage_SaveToMemory(fif, bitmap, memory, flags)) {
    BYTE* data = nullptr;
    DWORD size = 0;
    // The acquired buffer belongs to the memory stream, so it is copied into `bytes` before the
    // stream is closed.
    FreeImage_AcquireMemory(memory, &data, &size);
    bytes = QByteArray(reinterpret_cast<const char*>(data), int(size));
  }
  FreeImage_CloseMemory(memory);
  if (bitmap != source)
    FreeImage_Unload(bitmap);
  FreeImage_Unload(source);
  return bytes;
}

FIBITMAP* to_24(FIBITMAP* b) { return FreeImage_ConvertTo24Bits(b); }
FIBITMAP* to_grey(FIBITMAP* b) { return FreeImage_ConvertToGreyscale(b); }
FIBITMAP* to_palette(FIBITMAP* b)
{
  // Quantizing needs 24-bit input; the 64-colour palette gives an 8-bit paletted bitmap, and the
  // intermediate copy is freed.
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(b);
  FIBITMAP* quantized = FreeImage_ColorQuantizeEx(rgb, FIQ_NNQUANT, 64);
  FreeImage_Unload(rgb);
  return quantized;
}
FIBITMAP* to_4(FIBITMAP* b) { return FreeImage_ConvertTo4Bits(b); }
// Pixels at or above grey level 128 become one bit set, giving a 1-bit bitmap for G4 TIFF, PBM,
// WBMP and 1-bit BMP.
FIBITMAP* to_1(FIBITMAP* b) { return FreeImage_Threshold(b, 128); }
FIBITMAP* to_565(FIBITMAP* b) { return FreeImage_ConvertTo16Bits565(b); }
FIBITMAP* to_rgb16(FIBITMAP* b) { return FreeImage_ConvertToRGB16(b); }
FIBITMAP* to_rgba16(FIBITMAP* b) { return FreeImage_ConvertToRGBA16(b); }
FIBITMAP* to_grey16(FIBITMAP* b) { return FreeImage_ConvertToUINT16(b); }
FIBITMAP* to_rgbf(FIBITMAP* b) { return FreeImage_ConvertToRGBF(b); }
FIBITMAP* to_float(FIBITMAP* b) { return FreeImage_ConvertToFloat(b); }
// JPEG 2000's coder wants 32 pixels a side for its levels, FreeImage's icon writer a square.
FIBITMAP* to_square(FIBITMAP* b, int side) { return FreeImage_Rescale(b, side, side, FILTER_BOX); }
// Rescales, then applies the optional further conversion. The intermediate square is freed, and a
// null square is passed on unconverted.
conversion squared(int side, const conversion& then = {})
{
  return [side, then](FIBITMAP* b) {
    FIBITMAP* square = to_square(b, side);
    if (!then || !square)
      return square;
    FIBITMAP* converted = then(square);
    FreeImage_Unload(square);
    return converted;
  };
}

// Low byte first, truncated to `bytes`: put_le(out, 0x1234, 2) appends 0x34 then 0x12.
void put_le(QByteArray& out, quint32 value, int bytes)
{
  for (int k = 0; k < bytes; ++k)
    out += char(value >> (8 * k));
}

// High byte first: put_be(out, 0x1234, 2) appends 0x12 then 0x34.
void put_be(QByteArray& out, quint32 value, int bytes)
{
  for (int k = bytes - 1; k >= 0; --k)
    out += char(value >> (8 * k));
}

// Neither Qt nor FreeImage writes these: PCX (run-length coded 8-bit with a palette, or
// 24-bit in three planes), Sun raster, DDS (uncompressed and DXT1), Dr. Halo CUT, Koala.
QByteArray pcx(int planes)
{
  // Grey gives one byte per pixel. RGB888 stores red, green, blue in turn, so `column * planes +
  // p` picks plane p of a pixel.
  const QImage image = planes == 1 ? picture(QImage::Format_Grayscale8) : picture(QImage::Format_RGB888);
  // Bytes per plane line, rounded up to even: 24 stays 24, an odd width like 25 would give 26.
  const int line = (width + 1) / 2 * 2;
  QByteArray pcx;
  // Header start: manufacturer byte, version 5, run-length encoding, 8 bits per pixel per plane.
  pcx += "\x0A\x05\x01\x08";
  // The window (xmin, ymin, xmax, ymax), then horizontal and vertical resolution, each as 16 bits.
  for (const quint32 v : {0u, 0u, quint32(width - 1), quint32(height - 1), 72u, 72u})
    put_le(pcx, v, 2);
  // The 48-byte 16-colour palette, unused here, then the reserved byte.
  pcx += QByteArray(48, '\0');
  pcx += '\0';
  pcx += char(planes);
  put_le(pcx, quint32(line), 2);
  put_le(pcx, 1, 2);
  // The header is padded out to its fixed 128 bytes before the pixel data.
  pcx += QByteArray(128 - pcx.size(), '\0');
  // Each scanline holds one encoded line per plane, red then green then blue for RGB.
  for (int y = 0; y < height; ++y)
    for (int p = 0; p < planes; ++p)
      for (int x = 0; x < line;) {
        // Padding columns past the width read as zero.
        const auto at = [&](int column) {
          return column < width ? quint8(image.constScanLine(y)[column * planes + p]) : quint8(0);
        };
        int run = 1;
        // A run stops at 63, the most the count's six low bits can hold.
        while (x + run < line && run < 63 && at(x + run) == at(x))
          ++run;
        // A lone byte of 0xC0 or more would read as a count, so it is written as a run of one: a
        // single 0xC5 becomes 0xC1 0xC5.
        if (run > 1 || at(x) >= 0xC0)
          pcx += char(0xC0 | run);
        pcx += char(at(x));
        x += run;
      }
  // The 256-colour palette follows a 0x0C marker, as a grey ramp (k, k, k).
  if (planes == 1) {
    pcx += '\x0C';
    for (int k = 0; k < 256; ++k)
      pcx += QByteArray(3, char(k));
  }
  return pcx;
}

QByteArray sun_raster(int depth)
{
  const QImage image = depth == 8 ? picture(QImage::Format_Grayscale8) : picture(QImage::Format_RGB888);
  // Sun raster rows are padded to 16 bits: 24 bytes (8-bit) and 72 bytes (24-bit) need none.
  const int line = (width * depth / 8 + 1) / 2 * 2;
  QByteArray ras;
  // Header: magic, width, height, depth, data length, type 1, then the colour map's type and
  // length, present only for 8-bit.
  for (const quint32 v : {0x59A66A95u, quint32(width), quint32(height), quint32(depth), quint32(line * height), 1u,
                          depth == 8 ? 1u : 0u, depth == 8 ? 768u : 0u})
    put_be(ras, v, 4);
  // The map is stored as 256 reds, 256 greens, then 256 blues; identical ramps make it grey.
  if (depth == 8)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 256; ++k)
        ras += char(k);
  for (int y = 0; y < height; ++y) {
    // Only the pixel bytes of the row are taken, not QImage's own row padding.
    QByteArray row(reinterpret_cast<const char*>(image.constScanLine(y)), width * depth / 8);
    for (int x = 0; depth == 24 && x < width; ++x) { // stored blue first
      const char red = row[3 * x];
      row[3 * x] = row[3 * x + 2];
      row[3 * x + 2] = red;
    }
    // Pads the row to its 16-bit line length.
    ras += row + QByteArray(line - row.size(), '\0');
  }
  return ras;
}

QByteArray dds(bool dxt1)
{
  QByteArray dds("DDS ");
  put_le(dds, 124, 4);
  // Header flags: caps, height, width, pixel format, plus the linear-size bit for DXT1 or the
  // pitch bit otherwise.
  put_le(dds, 0x1 | 0x2 | 0x4 | 0x1000 | (dxt1 ? 0x80000u : 0x8u), 4);
  put_le(dds, height, 4);
  put_le(dds, width, 4);
  // Evaluated left to right: 24/4 = 6, ×16 = 96, /4 = 24, ×8 = 192 bytes for 24 blocks;
  // uncompressed gives a pitch of 96.
  put_le(dds, dxt1 ? quint32(width / 4 * height / 4 * 8) : quint32(width * 4), 4);
  // Depth and mipmap count are zero, followed by the 11 reserved words.
  put_le(dds, 0, 4);
  put_le(dds, 0, 4);
  dds += QByteArray(44, '\0');
  put_le(dds, 32, 4); // the pixel format
  if (dxt1) {
    put_le(dds, 0x4, 4);
    dds += "DXT1";
    dds += QByteArray(20, '\0');
  } else {
    // The flags say RGB with alpha; the 32-bit masks match ARGB32 as it lies in memory on a
    // little-endian machine (blue, green, red, alpha).
    put_le(dds, 0x41, 4);
    put_le(dds, 0, 4);
    put_le(dds, 32, 4);
    for (const quint32 mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
      put_le(dds, mask, 4);
  }
  // Caps say a plain texture; the other caps words and the reserved word stay zero.
  put_le(dds, 0x1000, 4);
  dds += QByteArray(16, '\0');
  if (!dxt1) {
    const QImage image = picture();
    for (int y = 0; y < height; ++y)
      dds += QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), width * 4);
    return dds;
  }
  // Each of the 24 blocks gets two RGB565 endpoint colours that differ from block to block, then
  // four bytes of 2-bit indices.
  for (int block = 0; block < width / 4 * height / 4; ++block) {
    put_le(dds, 0xF800 - quint32(block) * 0x41, 2);
    put_le(dds, 0x001F + quint32(block) * 0x20, 2);
    put_le(dds, 0x1B1B4E4Eu + quint32(block), 4);
  }
  return dds;
}

QByteArray halo_cut()
{
  QByteArray cut;
  for (const quint32 v : {quint32(width), quint32(height), 0u})
    put_le(cut, v, 2);
  // Each line is a length word, then codes: a byte with the top bit set repeats the next byte, a
  // plain count takes that many literal bytes, and zero ends the line.
  for (int y = 0; y < height; ++y) {
    QByteArray line;
    line += char(0x80 | 8); // a run of 8
    line += char(y * 3);
    line += char(width - 8); // then literal pixels
    for (int x = 8; x < width; ++x)
      line += char(x + y);
    line += '\0';
    // The length counts every byte of the line: 1 + 1 + 1 + 16 + 1 = 20.
    put_le(cut, quint32(line.size()), 2);
    cut += line;
  }
  return cut;
}

QByteArray koala()
{
  // A two-byte load address, 8000 bytes, 2000 bytes and one final byte: 10003 bytes in all, filled
  // with byte patterns.
  QByteArray koala("\x00\x60", 2);
  for (int k = 0; k < 8000; ++k)
    koala += char(k * 37);
  for (int k = 0; k < 2000; ++k)
    koala += char(k * 11);
  return koala + '\x06';
}

// A little-endian EXIF block whose first directory holds only the orientation.
QByteArray exif_orientation(quint32 code)
{
  // A TIFF header: "II" for little-endian, magic 42, and the first directory at offset 8.
  QByteArray exif("II*\0", 4);
  put_le(exif, 8, 4);
  // One entry: tag 0x0112, type 3 (SHORT), count 1, the value in the four-byte value field, then a
  // zero next-directory offset ending the chain.
  put_le(exif, 1, 2);
  for (const quint32 v : {0x0112u, 3u})
    put_le(exif, v, 2);
  put_le(exif, 1, 4);
  put_le(exif, code, 4);
  put_le(exif, 0, 4);
  return exif;
}

// FreeImage's saver of the picture with an Adobe RGB profile embedded.
QByteArray freeimage_with_profile(FREE_IMAGE_FORMAT fif, int flags)
{
  const QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  return freeimage(fif, flags, [&profile](FIBITMAP* b) {
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(b);
    // The profile is attached only when the conversion succeeded; a null bitmap leaves freeimage()
    // with empty bytes, counted as a failure.
    if (rgb)
      FreeImage_CreateICCProfile(rgb, const_cast<char*>(profile.constData()), long(profile.size()));
    return rgb;
  });
}

QByteArray jpeg_of_8x8()
{
  // An 8 by 8 crop makes a tiny JPEG, used as the embedded thumbnail in the EXIF, WebP and PSD
  // seeds.
  return zt::test::saved_as(picture(QImage::Format_RGB32).copy(0, 0, 8, 8), "JPG");
}

QByteArray from_vector(const std::vector<unsigned char>& bytes)
{
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

void jpegs()
{
  const QImage rgb = picture(QImage::Format_RGB32);
  seed("baseline.jpg", qt(rgb, "jpeg"));
  seed("progressive.jpg", qt(rgb, "jpeg", [](QImageWriter& w) { w.setProgressiveScanWrite(true); }));
  seed("optimized.jpg", qt(rgb, "jpeg", [](QImageWriter& w) { w.setOptimizedWrite(true); }));
  seed("grey.jpg", qt(picture(QImage::Format_Grayscale8), "jpeg"));
  QImage with_profile = rgb;
  with_profile.setColorSpace(QColorSpace::AdobeRgb);
  seed("profile.jpg", qt(with_profile, "jpeg"));
  seed("orientation.jpg", zt::test::jpeg_with_exif(exif_orientation(6)));
  seed("exif_thumbnail.jpg", zt::test::jpeg_with_exif(zt::test::exif_with_thumbnail(jpeg_of_8x8())));
  // FreeImage's JPEG saver needs 24-bit or grey input, hence the conversions.
  seed("sampled_444.jpg", freeimage(FIF_JPEG, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_444, to_24));
  seed("progressive_freeimage.jpg", freeimage(FIF_JPEG, JPEG_PROGRESSIVE, to_24));
  seed("grey_freeimage.jpg", freeimage(FIF_JPEG, JPEG_QUALITYNORMAL, to_grey));
  seed("scans.jpg", zt::test::progressive_jpeg(16, 16, 3, 4));
}

void pngs()
{
  // PNG colour type 0 (grey) takes every bit depth; type 3 (palette) stops at 8; types 2, 4 and 6
  // take only 8 and 16, as the loops keep to.
  for (const int depth : {1, 2, 4, 8, 16})
    seed(QStringLiteral("grey_%1.png").arg(depth), zt::test::png_of(0, depth, 13, 7));
  for (const int depth : {1, 2, 4, 8})
    seed(QStringLiteral("palette_%1.png").arg(depth), zt::test::png_of(3, depth, 13, 7));
  for (const int colour : {2, 4, 6})
    for (const int depth : {8, 16})
      seed(QStringLiteral("colour_%1_%2.png").arg(colour).arg(depth), zt::test::png_of(colour, depth, 13, 7));
  seed("interlaced.png", zt::test::png_of(6, 8, 13, 7, true));
  seed("rgb.png", qt(picture(QImage::Format_RGB32), "png"));
  seed("rgba.png", qt(picture(), "png"));
  seed("rgba64.png", qt(picture(QImage::Format_RGBA64), "png"));
  seed("grey16.png", qt(picture(QImage::Format_Grayscale16), "png"));
  seed("indexed.png", qt(picture(QImage::Format_Indexed8), "png"));
  QImage texts = picture();
  texts.setText(QStringLiteral("Title"), QStringLiteral("A seed"));
  texts.setText(QStringLiteral("Comment"), QString(200, QLatin1Char('c')));
  texts.setColorSpace(QColorSpace::SRgb);
  seed("texts_profile.png", qt(texts, "png"));
  seed("compressed_texts.png", zt::test::png_with_compressed_texts(2, 200));
  seed("freeimage.png", freeimage(FIF_PNG, PNG_Z_BEST_SPEED));
}

void tiffs()
{
  seed("qt.tif", qt(picture(), "tiff"));
  // Qt's TIFF writer treats compression 1 as LZW.
  seed("qt_lzw.tif", qt(picture(QImage::Format_RGB32), "tiff", [](QImageWriter& w) { w.setCompression(1); }));
  seed("none.tif", freeimage(FIF_TIFF, TIFF_NONE, to_24));
  seed("lzw.tif", freeimage(FIF_TIFF, TIFF_LZW));
  seed("deflate.tif", freeimage(FIF_TIFF, TIFF_ADOBE_DEFLATE, to_24));
  seed("packbits.tif", freeimage(FIF_TIFF, TIFF_PACKBITS, to_grey));
  seed("jpeg.tif", freeimage(FIF_TIFF, TIFF_JPEG, to_24));
  // CCITT G4 takes only 1-bit images, hence the threshold.
  seed("g4.tif", freeimage(FIF_TIFF, TIFF_CCITTFAX4, to_1));
  seed("palette.tif", freeimage(FIF_TIFF, TIFF_LZW, to_palette));
  seed("rgb16.tif", freeimage(FIF_TIFF, TIFF_NONE, to_rgb16));
  seed("rgba16.tif", freeimage(FIF_TIFF, TIFF_LZW, to_rgba16));
  seed("cmyk.tif", freeimage(FIF_TIFF, TIFF_CMYK, to_24));
  seed("float.tif", freeimage(FIF_TIFF, TIFF_NONE, to_rgbf));
  seed("profile.tif", freeimage_with_profile(FIF_TIFF, TIFF_NONE));
  seed("tiles.tif", zt::test::tiled_tiff(40, 24, 16));
  seed("jpeg_strips.tif", zt::test::tiff_of_jpeg_strips(16, 32, 16));
  seed("webp_strips.tif", zt::test::tiff_of_webp_strips(2));
}

void others()
{
  // GIF holds only paletted images, so the picture is quantized first.
  seed("freeimage.gif", freeimage(FIF_GIF, 0, to_palette));
  seed("photo.gif", zt::test::gif_photo(width, height));
  seed("frame.gif", zt::test::gif_declaring(16, 16, 8, 8, 4, 4));

  seed("qt.bmp", qt(picture(QImage::Format_RGB32), "bmp"));
  seed("bits_1.bmp", freeimage(FIF_BMP, 0, to_1));
  seed("bits_4.bmp", freeimage(FIF_BMP, 0, to_4));
  seed("bits_8_rle.bmp", freeimage(FIF_BMP, BMP_SAVE_RLE, to_palette));
  seed("bits_16.bmp", freeimage(FIF_BMP, 0, to_565));
  seed("bits_32.bmp", freeimage(FIF_BMP, 0));
  seed("top_down.bmp", zt::test::bmp_declaring(8, -8));

  seed("qt.ico", qt(picture(), "ico"));
  seed("qt.cur", qt(picture(), "cur"));
  // FreeImage's icon writer wants a square, here 16 pixels a side.
  seed("freeimage.ico", freeimage(FIF_ICO, 0, squared(16)));
  seed("png_inside.ico", zt::test::ico_of(qt(picture(), "png"), width, height));

  seed("lossy.webp", qt(picture(QImage::Format_RGB32), "webp", [](QImageWriter& w) { w.setQuality(80); }));
  seed("lossless.webp", qt(picture(), "webp", [](QImageWriter& w) { w.setQuality(100); }));
  seed("freeimage.webp", freeimage(FIF_WEBP, WEBP_LOSSLESS, to_24));
  QImage with_profile = picture();
  with_profile.setColorSpace(QColorSpace::DisplayP3);
  seed("profile.webp", qt(with_profile, "webp"));
  seed("exif.webp", zt::test::webp_with_exif(zt::test::exif_with_thumbnail(jpeg_of_8x8())));

  seed("rgb.j2k", freeimage(FIF_J2K, 16, squared(32, to_24)));
  seed("grey.j2k", freeimage(FIF_J2K, 0, squared(32, to_grey)));
  seed("rgb.jp2", freeimage(FIF_JP2, 16, squared(32, to_24)));
  // Left at 32 bits, so the JP2 keeps its alpha channel.
  seed("rgba.jp2", freeimage(FIF_JP2, 0, squared(32)));
  seed("layered.jp2", zt::test::jp2_of(zt::test::j2k_layered(1, 2), 128, 128));

  seed("rgb.psd", freeimage(FIF_PSD, 0, to_24));
  seed("rgba.psd", freeimage(FIF_PSD, 0));
  seed("profile.psd", freeimage_with_profile(FIF_PSD, 0));
  seed("raw.psd", zt::test::psd_of(12, 8));
  seed("resources.psd", zt::test::psd_of(8, 8,
                                         zt::test::psd_thumbnail(jpeg_of_8x8()) +
                                           zt::test::psd_exif(zt::test::exif_with_thumbnail(jpeg_of_8x8()))));

  seed("rgb.tga", freeimage(FIF_TARGA, 0, to_24));
  seed("rgba_rle.tga", freeimage(FIF_TARGA, TARGA_SAVE_RLE));
  seed("palette.tga", freeimage(FIF_TARGA, 0, to_palette));

  seed("palette.pcx", pcx(1));
  seed("rgb.pcx", pcx(3));

  seed("raw.pbm", qt(picture(QImage::Format_Mono), "pbm"));
  seed("raw.pgm", qt(picture(QImage::Format_Grayscale8), "pgm"));
  seed("raw.ppm", qt(picture(QImage::Format_RGB32), "ppm"));
  seed("ascii.pbm", freeimage(FIF_PBM, PNM_SAVE_ASCII, to_1));
  seed("ascii.pgm", freeimage(FIF_PGM, PNM_SAVE_ASCII, to_grey));
  seed("ascii.ppm", freeimage(FIF_PPM, PNM_SAVE_ASCII, to_24));
  // FreeImage writes 16-bit grey only as binary PGM, from a 16-bit unsigned bitmap.
  seed("grey16.pgm", freeimage(FIF_PGMRAW, 0, to_grey16));
  seed("float.pfm", freeimage(FIF_PFM, 0, to_rgbf));
  seed("grey.pfm", freeimage(FIF_PFM, 0, to_float));

  seed("qt.xpm", qt(picture(QImage::Format_Indexed8), "xpm"));
  seed("freeimage.xpm", freeimage(FIF_XPM, 0, to_palette));
  seed("qt.xbm", qt(picture(QImage::Format_Mono), "xbm"));

  seed("rle_rgb.sgi", zt::test::sgi_rle(16, 8, 3));
  seed("rle_grey.sgi", zt::test::sgi_rle(16, 8, 1));
  seed("rle_rgba.sgi", zt::test::sgi_rle(8, 8, 4));
  seed("planes.iff", zt::test::ilbm_of(16, 8));

  seed("rgbe.hdr", freeimage(FIF_HDR, 0, to_rgbf));
  seed("uncompressed.dds", dds(false));
  seed("dxt1.dds", dds(true));
  seed("grey.ras", sun_raster(8));
  seed("rgb.ras", sun_raster(24));
  seed("qt.wbmp", qt(picture(QImage::Format_Mono), "wbmp"));
  seed("freeimage.wbmp", freeimage(FIF_WBMP, 0, to_1));
  seed("halo.cut", halo_cut());
  seed("picture.koa", koala());

  seed("mosaic.dng", from_vector(zt::test::sample_dng(16, 12)));
  zt::test::dng_layout tiled;
  tiled.tile = 16;
  seed("tiles.dng", from_vector(zt::test::sample_dng(32, 32, tiled)));

  // Formats the stores refuse, for the roads that tell them apart.
  seed("freeimage.exr", freeimage(FIF_EXR, EXR_FLOAT, to_rgbf));
  seed("freeimage.jng", freeimage(FIF_JNG, 0, to_24));
  seed("qt.icns", qt(picture(), "icns"));
}
}

int main(int argc, char* argv[])
{
  QCoreApplication application(argc, argv);
  // mkpath also succeeds when the folder already exists, so existing seeds there are overwritten
  // by name.
  if (argc != 2 || !QDir().mkpath(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  out = QDir(QString::fromLocal8Bit(argv[1]));
  FreeImage_Initialise(FALSE);
  // A lambda without captures converts to the plain function pointer FreeImage takes; the savers'
  // complaints then explain failed seeds.
  FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT fif, const char* message) {
    std::fprintf(stderr, "FreeImage (%d): %s\n", int(fif), message);
  });
  jpegs();
  pngs();
  tiffs();
  others();
  FreeImage_DeInitialise();
  std::printf("%d seeds written to %s, %d failed\n", written, argv[1], failed);
  // Any seed not written makes the run fail, even though the others were kept.
  return failed == 0 ? 0 : 1;
}
