/*
 * Tests the fpng PNG encoder and decoder, and the save_to_memory_fpng and load_from_memory_fpng
 * methods of the image stores built on image_unified. Raw round trips check that decoding gives
 * back the encoded bytes and that Qt's PNG reader sees the same colours. Limit and failure tests
 * feed bad sizes, channel counts, and damaged or oversized data, and expect a refusal with emptied
 * outputs. Store tests compare pixel bytes across a block round trip and check the channel order
 * another reader sees. They also check that a refused load leaves pixels, the EXIF map and flags
 * untouched. The address space is capped before any test runs.
 */
#include "fixtures.h"
#include "zt_test.h"

#include "orv/fpng.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace
{
using bytes = std::vector<unsigned char>;
using simple1 = orv::image_unified<orv::image_simple<1>>;
using simple3 = orv::image_unified<orv::image_simple<3>>;
using simple4 = orv::image_unified<orv::image_simple<4>>;
using crossbreed = orv::image_unified<orv::image_crossbreed>;
using freeimage = orv::image_unified<orv::image_freeimage>;

// w x h pixels of `channels` bytes, every byte different from its neighbours.
bytes pattern(unsigned w, unsigned h, unsigned channels)
{
  // Byte i is i × 37 + i / 7 cut to 8 bits, giving 0, 37, 74 and so on. Neighbouring bytes differ,
  // so a swap or shift of channels shows.
  bytes out(std::size_t(w) * h * channels);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<unsigned char>(i * 37 + i / 7);
  return out;
}

bytes encode(const bytes& pixels, unsigned w, unsigned h, unsigned channels, unsigned flags = 0)
{
  bytes png;
  // A failed encode returns an empty vector, which callers check for.
  if (!fpng::fpng_encode_image_to_memory(pixels.data(), w, h, channels, png, flags))
    png.clear();
  return png;
}

QByteArray as_qbytes(const bytes& b)
{
  return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

bytes from_qbytes(const QByteArray& b)
{
  return bytes(b.begin(), b.end());
}

QByteArray png_of(const QImage& image)
{
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

void put_be32(QByteArray& b, int at, quint32 v)
{
  // Writes v big-endian, the byte order of PNG header fields.
  for (int k = 0; k < 4; ++k)
    b[at + k] = char(v >> (24 - 8 * k));
}

// A valid small PNG whose header claims w x h, with its header checksum mended.
QByteArray claiming_size(quint32 w, quint32 h)
{
  // Qt writes a standard PNG: the 8-byte signature, then the IHDR chunk. The chunk's length and
  // type take bytes 8 to 15, the width sits at 16, the height at 20, and its CRC at 29, computed
  // over the 17 bytes of type and data starting at 12. After the sizes are overwritten and the CRC
  // recomputed, the header is consistent, but the pixel data only fits 4 × 4.
  QImage small(4, 4, QImage::Format_RGB888);
  small.fill(Qt::red);
  QByteArray png = png_of(small);
  put_be32(png, 16, w);
  put_be32(png, 20, h);
  put_be32(png, 29, zt::test::png_crc32(png.constData() + 12, 17));
  return png;
}

orv::memory_plain<char> block_of(const QByteArray& data)
{
  // Copies the data into malloc'ed memory and hands it, with its size, to memory_plain.
  char* copy = static_cast<char*>(std::malloc(std::size_t(data.size())));
  std::memcpy(copy, data.constData(), std::size_t(data.size()));
  return orv::memory_plain<char>(copy, data.size());
}

QByteArray bytes_of(const orv::memory_plain<char>& block)
{
  return QByteArray(block.data, int(block.size));
}

QByteArray rows_of(const simple3& image)
{
  return QByteArray(reinterpret_cast<const char*>(image.data), int(image.count * 3));
}

QByteArray rows_of(const simple4& image)
{
  return QByteArray(reinterpret_cast<const char*>(image.data), int(image.count * 4));
}

QByteArray rows_of(const crossbreed& image)
{
  return QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
}

// Each row's pixel bytes, without FreeImage's row filler.
QByteArray rows_of(const freeimage& image)
{
  QByteArray out;
  // FreeImage pads each row to its line pitch, so only width × bytes-per-pixel bytes of each row
  // are compared.
  const int row = image.width() * image.bytes_per_pixel();
  for (int y = 0; y < image.height(); ++y)
    out.append(reinterpret_cast<const char*>(image.data_row(y)), row);
  return out;
}

freeimage freeimage_sample()
{
  // The same four pixels as the other samples, as QRgb words. Alpha varies between 0xFF, 0x80 and
  // 0, so the alpha channel is tested too.
  freeimage image(2, 2, false);
  image.get(0, 0) = 0xFFC80A14u;
  image.get(1, 0) = 0x801E2832u;
  image.get(0, 1) = 0x003C4650u;
  image.get(1, 1) = 0xFF5A646Eu;
  return image;
}

simple3 simple3_sample()
{
  simple3 image(2, 2, false);
  // Three bytes per pixel in R, G, B order: the same colours as the other samples, without alpha.
  const unsigned char values[] = {200, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
  std::memcpy(image.data, values, sizeof values);
  return image;
}

simple4 simple4_sample()
{
  simple4 image(2, 2, false);
  image.get(0, 0).set(0xFF, 200, 10, 20);
  image.get(1, 0).set(0x80, 30, 40, 50);
  image.get(0, 1).set(0x00, 60, 70, 80);
  image.get(1, 1).set(0xFF, 90, 100, 110);
  return image;
}

crossbreed crossbreed_sample()
{
  QImage q(2, 2, QImage::Format_ARGB32);
  q.setPixel(0, 0, 0xFFC80A14u);
  q.setPixel(1, 0, 0x801E2832u);
  q.setPixel(0, 1, 0x003C4650u);
  q.setPixel(1, 1, 0xFF5A646Eu);
  return crossbreed(q);
}

// A 4-byte store passed through both is unchanged; read by another PNG reader its red and
// blue are swapped (the block holds the bytes blue, green, red, alpha as R, G, B, A).
template <typename Image>
void check_four_byte_round_trip(const Image& source, quint32 first_word)
{
  const orv::memory_plain<char> block = source.save_to_memory_fpng();
  QVERIFY(block.size > 0);
  const QImage other = QImage::fromData(bytes_of(block), "PNG").convertToFormat(QImage::Format_ARGB32);
  // Swaps the red and blue bytes of an ARGB word: 0xFFC80A14 becomes 0xFF140AC8.
  const quint32 swapped = (first_word & 0xFF00FF00u) | (first_word >> 16 & 0xFF) | (first_word & 0xFF) << 16;
  QCOMPARE(quint32(other.pixel(0, 0)), swapped);
  Image back;
  QVERIFY(back.load_from_memory_fpng(block));
  // Loading the block back gives the source bytes unchanged.
  QCOMPARE(rows_of(back), rows_of(source));
}

template <typename Image>
void check_load_failure_keeps(Image image, const QByteArray& data)
{
  // Marks the EXIF map and a flag, so the test can check they survive the failed load.
  image.exif["Make"] = "Quorvane";
  image.is_jpeg = true;
  const QByteArray before = rows_of(image);
  // Empty data gives a default-constructed block. Any other data is copied into a fresh block.
  orv::memory_plain<char> block = data.isEmpty() ? orv::memory_plain<char>() : block_of(data);
  QVERIFY(!image.load_from_memory_fpng(block));
  QCOMPARE(rows_of(image), before);
  QCOMPARE(image.exif.size(), 1);
  QVERIFY(image.is_jpeg);
}
}

class tst_fpng : public QObject
{
  Q_OBJECT

private slots:
  // Caps the process's address space at 3 << 30 bytes = 3 GiB, below what the larger sizes claimed
  // in decode_failures would need (60000 × 60000 × 4 ≈ 14.4 GB).
  void initTestCase() { zt::test::limit_address_space(quint64(3) << 30); }

  void round_trip_data()
  {
    QTest::addColumn<unsigned>("w");
    QTest::addColumn<unsigned>("h");
    QTest::addColumn<unsigned>("channels");
    QTest::addColumn<unsigned>("flags");
    // Flag 1 selects the careful mode named in the row tags. Channels are 3 (RGB) or 4 (RGBA).
    QTest::newRow("rgb_1x1_fast") << 1u << 1u << 3u << 0u;
    QTest::newRow("rgb_7x5_fast") << 7u << 5u << 3u << 0u;
    QTest::newRow("rgb_7x5_careful") << 7u << 5u << 3u << 1u;
    QTest::newRow("rgba_1x1_fast") << 1u << 1u << 4u << 0u;
    QTest::newRow("rgba_33x17_fast") << 33u << 17u << 4u << 0u;
    QTest::newRow("rgba_33x17_careful") << 33u << 17u << 4u << 1u;
  }
  // The block decodes to the same bytes, and another reader sees them as R, G, B(, A).
  void round_trip()
  {
    QFETCH(unsigned, w);
    QFETCH(unsigned, h);
    QFETCH(unsigned, channels);
    QFETCH(unsigned, flags);
    const bytes pixels = pattern(w, h, channels);
    const bytes png = encode(pixels, w, h, channels, flags);
    QVERIFY(!png.empty());
    bytes out;
    unsigned dw = 0, dh = 0, in_file = 0;
    // A return of 0 means success. in_file reports the channel count stored in the file, and the
    // last argument asks for the channel count of out.
    QCOMPARE(fpng::fpng_decode_memory(png.data(), unsigned(png.size()), out, dw, dh, in_file, channels), 0);
    QCOMPARE(dw, w);
    QCOMPARE(dh, h);
    QCOMPARE(in_file, channels);
    QVERIFY(out == pixels);
    const QImage other = QImage::fromData(as_qbytes(png), "PNG").convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(other.size(), QSize(int(w), int(h)));
    const QRgb first = other.pixel(0, 0);
    QCOMPARE(qRed(first), int(pixels[0]));
    QCOMPARE(qGreen(first), int(pixels[1]));
    QCOMPARE(qBlue(first), int(pixels[2]));
    // A 3-channel file has no alpha, which Qt reads as opaque 255.
    QCOMPARE(qAlpha(first), channels == 4 ? int(pixels[3]) : 255);
  }

  // Both modes write standard PNG; the careful one is no larger on smooth pictures.
  void careful_mode_is_no_larger()
  {
    // A smooth ramp: each channel rises by one per pixel, and the channels differ by a fixed 20.
    bytes pixels(256 * 64 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<unsigned char>((i / 3) % 256 + (i % 3) * 20);
    const bytes fast = encode(pixels, 256, 64, 3, 0);
    const bytes careful = encode(pixels, 256, 64, 3, 1);
    QVERIFY(!fast.empty() && !careful.empty());
    QVERIFY2(careful.size() <= fast.size(), qPrintable(QString("%1 > %2").arg(careful.size()).arg(fast.size())));
  }

  void encoder_limits_data()
  {
    QTest::addColumn<unsigned>("w");
    QTest::addColumn<unsigned>("h");
    QTest::addColumn<unsigned>("channels");
    QTest::newRow("one_channel") << 2u << 2u << 1u;
    QTest::newRow("two_channels") << 2u << 2u << 2u;
    QTest::newRow("five_channels") << 2u << 2u << 5u;
    QTest::newRow("zero_width") << 0u << 2u << 3u;
    QTest::newRow("zero_height") << 2u << 0u << 4u;
    // Each side is limited to 0x1000000 pixels, and width × height must fit in 32 bits. 0x10000 ×
    // 0x10001 = 4,295,032,832, just past 2^32.
    QTest::newRow("width_over_limit") << 0x1000001u << 1u << 3u;
    QTest::newRow("height_over_limit") << 1u << 0x1000001u << 4u;
    QTest::newRow("pixel_count_over_32_bits") << 0x10000u << 0x10001u << 4u;
  }
  // Refused before a pixel is read: false and an empty block (old contents dropped).
  void encoder_limits()
  {
    QFETCH(unsigned, w);
    QFETCH(unsigned, h);
    QFETCH(unsigned, channels);
    const bytes pixels(64, 7);
    // out starts non-empty, so the test can see it emptied.
    bytes out(10, 1);
    QVERIFY(!fpng::fpng_encode_image_to_memory(pixels.data(), w, h, channels, out, 0));
    QVERIFY(out.empty());
  }

  void encoder_null_pixels()
  {
    bytes out(3, 1);
    QVERIFY(!fpng::fpng_encode_image_to_memory(nullptr, 2, 2, 3, out, 0));
    QVERIFY(out.empty());
  }

  void decode_other_pngs_data()
  {
    QTest::addColumn<int>("format");
    QTest::addColumn<unsigned>("in_file");
    // in_file is what the file stores: 1 for grey, and 3 for palette images, which come out as
    // colour. 64-bit RGBA still comes out as 8 bits per channel.
    QTest::newRow("grey8") << int(QImage::Format_Grayscale8) << 1u;
    QTest::newRow("indexed8") << int(QImage::Format_Indexed8) << 3u;
    QTest::newRow("rgb888") << int(QImage::Format_RGB888) << 3u;
    QTest::newRow("argb32") << int(QImage::Format_ARGB32) << 4u;
    QTest::newRow("rgba64") << int(QImage::Format_RGBA64) << 4u;
  }
  // Any PNG decodes, to 3 and to 4 channels of 8 bits.
  void decode_other_pngs()
  {
    QFETCH(int, format);
    QFETCH(unsigned, in_file);
    QImage source(5, 3, QImage::Format_ARGB32);
    // A grey 90 fill with one white pixel at the last position lets the test check the first and
    // last pixels of out.
    source.fill(QColor(90, 90, 90));
    source.setPixel(4, 2, qRgb(255, 255, 255));
    const QVector<QRgb> palette{qRgb(90, 90, 90), qRgb(255, 255, 255)};
    // Indexed8 gets an explicit two-colour palette, so both colours survive the conversion
    // exactly.
    const QImage converted = format == QImage::Format_Indexed8
                               ? source.convertToFormat(QImage::Format_Indexed8, palette)
                               : source.convertToFormat(QImage::Format(format));
    const bytes png = from_qbytes(png_of(converted));
    for (unsigned channels : {3u, 4u}) {
      bytes out;
      unsigned w = 0, h = 0, found = 0;
      QCOMPARE(fpng::fpng_decode_memory(png.data(), unsigned(png.size()), out, w, h, found, channels), 0);
      QCOMPARE(found, in_file);
      QCOMPARE(out.size(), std::size_t(5 * 3 * channels));
      QCOMPARE(int(out[0]), 90);
      // out[size − channels] is the first byte of the last pixel, the white one.
      QCOMPARE(int(out[out.size() - channels]), 255);
      if (channels == 4)
        QCOMPARE(int(out[3]), 255);
    }
  }

  void decode_failures_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<unsigned>("desired");
    const bytes pixels = pattern(40, 30, 4);
    const QByteArray good = as_qbytes(encode(pixels, 40, 30, 4));
    QTest::newRow("garbage") << QByteArray("this is not a PNG file at all, just words.") << 4u;
    // The cuts: 8 bytes is the signature alone, 20 ends inside IHDR, and 33 is the signature plus
    // the whole 25-byte IHDR chunk with nothing after it.
    QTest::newRow("signature_only") << good.left(8) << 4u;
    QTest::newRow("cut_in_header") << good.left(20) << 4u;
    QTest::newRow("cut_after_header") << good.left(33) << 4u;
    QTest::newRow("cut_in_pixels") << good.left(good.size() / 2) << 4u;
    QTest::newRow("cut_before_end") << good.left(good.size() - 20) << 4u;
    QByteArray flipped = good;
    // Flipping bits in the middle of the compressed pixels must be detected.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    QTest::newRow("damaged_pixels") << flipped << 4u;
    QTest::newRow("one_channel_asked") << good << 1u;
    QTest::newRow("five_channels_asked") << good << 5u;
    // 60000 × 60000 × 4 ≈ 14.4 GB. 0x1000001 is over the side limit, and 0x1000000 squared is 2^48
    // pixels.
    QTest::newRow("claims_60000_square") << claiming_size(60000, 60000) << 4u;
    QTest::newRow("claims_over_side_limit") << claiming_size(0x1000001, 1) << 3u;
    QTest::newRow("claims_over_32_bits") << claiming_size(0x1000000, 0x1000000) << 4u;
  }
  // Failure: w = h = 0 and an empty result, nothing allocated for sizes the data can't hold.
  void decode_failures()
  {
    QFETCH(QByteArray, data);
    QFETCH(unsigned, desired);
    // The outputs start with non-zero sizes and a non-empty buffer, so the test can see them
    // reset.
    bytes out(5, 9);
    unsigned w = 7, h = 7, in_file = 7;
    QVERIFY(fpng::fpng_decode_memory(data.constData(), unsigned(data.size()), out, w, h, in_file, desired) != 0);
    QCOMPARE(w, 0u);
    QCOMPARE(h, 0u);
    QVERIFY(out.empty());
  }

  // 33 KB of 1-bit PNG would inflate to 1.07 GB of RGBA: refused from the header, while the
  // same kind of file of a normal size decodes.
  void decode_refuses_past_the_limit()
  {
    // 16384 × 16384 × 4 = 1,073,741,824 bytes of RGBA. The decoder rejects it from the header
    // alone with FPNG_DECODE_TOO_LARGE.
    const bytes huge = from_qbytes(zt::test::one_bit_png(16384, 16384));
    bytes out(5, 9);
    unsigned w = 7, h = 7, in_file = 7;
    QCOMPARE(fpng::fpng_decode_memory(huge.data(), unsigned(huge.size()), out, w, h, in_file, 4),
             int(fpng::FPNG_DECODE_TOO_LARGE));
    QCOMPARE(w + h, 0u);
    QVERIFY(out.empty());
    // 64 × 32 × 4 = 8192 bytes. The same out vector is reused after the refusal.
    const bytes small = from_qbytes(zt::test::one_bit_png(64, 32));
    QCOMPARE(fpng::fpng_decode_memory(small.data(), unsigned(small.size()), out, w, h, in_file, 4), 0);
    QCOMPARE(w, 64u);
    QCOMPARE(out.size(), std::size_t(64 * 32 * 4));
  }

  // The stores that take 4 channels keep their image when the block is refused.
  void load_refuses_past_the_limit()
  {
    const QByteArray huge = zt::test::one_bit_png(16384, 16384);
    // Only the 4-channel stores are checked here, and each must keep its sample.
    check_load_failure_keeps(simple4_sample(), huge);
    check_load_failure_keeps(crossbreed_sample(), huge);
    check_load_failure_keeps(freeimage_sample(), huge);
  }

  void decode_empty_input()
  {
    bytes out;
    unsigned w = 1, h = 1, in_file = 1;
    // A null pointer with zero length is a failure that still resets the sizes.
    QVERIFY(fpng::fpng_decode_memory(nullptr, 0, out, w, h, in_file, 4) != 0);
    QCOMPARE(w + h, 0u);
  }

  void file_encoder_writes_png()
  {
    QTemporaryDir dir;
    // The file name holds a space and a newline. Afterwards the folder must hold exactly one file,
    // the PNG.
    const QString path = dir.filePath("out put\nname.png");
    const bytes pixels = pattern(9, 4, 4);
    QVERIFY(fpng::fpng_encode_image_to_file(QFile::encodeName(path).constData(), pixels.data(), 9, 4, 4, 0));
    const QImage read(path, "PNG");
    QCOMPARE(read.size(), QSize(9, 4));
    QCOMPARE(qRed(read.pixel(0, 0)), int(pixels[0]));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  }

  void file_encoder_reports_unwritable_path()
  {
    QTemporaryDir dir;
    const bytes pixels = pattern(2, 2, 3);
    const QByteArray missing_folder = QFile::encodeName(dir.filePath("no such folder/x.png"));
    // Neither a path in a missing folder nor a path naming a folder is written. The folder
    // survives, and no file is created.
    QVERIFY(!fpng::fpng_encode_image_to_file(missing_folder.constData(), pixels.data(), 2, 2, 3, 0));
    QVERIFY(QDir().mkdir(dir.filePath("a folder")));
    const QByteArray folder = QFile::encodeName(dir.filePath("a folder"));
    QVERIFY(!fpng::fpng_encode_image_to_file(folder.constData(), pixels.data(), 2, 2, 3, 0));
    QVERIFY(QFileInfo(dir.filePath("a folder")).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
  }

  // A refused image leaves the file that stood under the name as it was, and no other file.
  void file_encoder_keeps_target_on_failure()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the user's bytes");
    file.close();
    const bytes pixels = pattern(2, 2, 4);
    // Two channels are refused, and the existing target is left alone.
    QVERIFY(!fpng::fpng_encode_image_to_file(QFile::encodeName(path).constData(), pixels.data(), 2, 2, 2, 0));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the user's bytes"));
    // No temporary or partial file is left next to the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  }

  // The 3-byte plain store is the one store whose block has true colours.
  void simple3_round_trip()
  {
    const simple3 source = simple3_sample();
    const orv::memory_plain<char> block = source.save_to_memory_fpng();
    QVERIFY(block.size > 0);
    const QImage other = QImage::fromData(bytes_of(block), "PNG");
    // The PNG's first pixel has the sample's R, G, B bytes unchanged.
    QCOMPARE(other.pixel(0, 0), qRgb(200, 10, 20));
    simple3 back;
    QVERIFY(back.load_from_memory_fpng(block));
    QCOMPARE(back.width, 2);
    QCOMPARE(back.height, 2);
    QCOMPARE(rows_of(back), rows_of(source));
  }

  void simple4_round_trip() { check_four_byte_round_trip(simple4_sample(), 0xFFC80A14u); }
  void crossbreed_round_trip() { check_four_byte_round_trip(crossbreed_sample(), 0xFFC80A14u); }
  void freeimage_round_trip() { check_four_byte_round_trip(freeimage_sample(), 0xFFC80A14u); }

  // A 24-bit bitmap hands over its padded rows packed, blue first: the PNG's red is blue.
  void freeimage_24_bit_block()
  {
    freeimage image = freeimage_sample();
    image.set_bytes_per_pixel(3);
    QCOMPARE(image.bytes_per_pixel(), 3);
    // A row of 2 pixels at 3 bytes each holds 6 bytes, so a pitch above 6 shows the rows are
    // padded.
    QVERIFY(image.bytes_per_line() > 6);
    const orv::memory_plain<char> block = image.save_to_memory_fpng();
    const QImage other = QImage::fromData(bytes_of(block), "PNG");
    QCOMPARE(other.size(), QSize(2, 2));
    // The bottom-right sample 0xFF5A646E loses its alpha, and its blue-first bytes are read as R,
    // G, B: red 0x6E, green 0x64, blue 0x5A.
    QCOMPARE(other.pixel(1, 1), qRgb(0x6E, 0x64, 0x5A));
  }

  // The loaded image is a new 32-bit bitmap without the old profile and transforms.
  void freeimage_load_drops_profile()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("grey.png");
    QImage grey(3, 3, QImage::Format_Grayscale8);
    grey.fill(50);
    QVERIFY(grey.save(path));
    freeimage image;
    // Loads through image_freeimage's own loader. The test requires the grey PNG to come with an
    // ICC profile handle.
    static_cast<orv::image_freeimage&>(image).load(path, {});
    image.exif["Make"] = "Quorvane";
    QVERIFY(image.get_icc_profile_handle() != nullptr);
    QVERIFY(image.load_from_memory_fpng(freeimage_sample().save_to_memory_fpng()));
    QCOMPARE(image.width(), 2);
    QCOMPARE(image.bytes_per_pixel(), 4);
    // The pixel word matches the sample's, so the 4-byte load gives back the same layout.
    QCOMPARE(image.get(0, 0), 0xFFC80A14u);
    QVERIFY(image.get_icc_profile_handle() == nullptr);
    QVERIFY(image.get_icc_profile_transform() == nullptr);
    QCOMPARE(image.exif.size(), std::size_t(1));
  }

  // Padded QImage rows (3 bytes a pixel) are packed before encoding.
  void crossbreed_rgb888_rows_are_packed()
  {
    QImage q(3, 2, QImage::Format_RGB888);
    // QImage pads each RGB888 row to a multiple of 4 bytes, so 3 × 3 = 9 bytes become 12.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        q.setPixel(x, y, qRgb(10 * x + 1, 20 * y + 2, 3));
    const crossbreed source(q);
    QCOMPARE(source.bytes_per_pixel(), 3);
    const orv::memory_plain<char> block = source.save_to_memory_fpng();
    const QImage other = QImage::fromData(bytes_of(block), "PNG");
    // Pixel (2,1) is (10×2+1, 20×1+2, 3) = (21, 22, 3).
    QCOMPARE(other.pixel(2, 1), qRgb(21, 22, 3));
  }

  void empty_blocks_data()
  {
    // The codes select a store in the switch below, and 8 falls through to default.
    QTest::addColumn<int>("store");
    QTest::newRow("simple1_2x2") << 1;
    QTest::newRow("simple3_0x0") << 3;
    QTest::newRow("simple4_0x0") << 4;
    QTest::newRow("crossbreed_0x0") << 5;
    QTest::newRow("crossbreed_grey8") << 6;
    QTest::newRow("freeimage_0x0") << 7;
    QTest::newRow("freeimage_8_bit") << 8;
  }
  void empty_blocks()
  {
    QFETCH(int, store);
    orv::memory_plain<char> block;
    // Each case builds a store that yields no block: one channel, no pixels, or an 8-bit layout.
    switch (store) {
    case 1:
      block = simple1(2, 2, true).save_to_memory_fpng();
      break;
    case 3:
      block = simple3().save_to_memory_fpng();
      break;
    case 4:
      block = simple4(0, 0, true).save_to_memory_fpng();
      break;
    case 5:
      block = crossbreed(0, 0, true).save_to_memory_fpng();
      break;
    case 6:
      block = crossbreed(QImage(4, 4, QImage::Format_Grayscale8)).save_to_memory_fpng();
      break;
    case 7:
      block = freeimage().save_to_memory_fpng();
      break;
    default: {
      freeimage grey(4, 4, true);
      grey.set_bytes_per_pixel(1);
      QCOMPARE(grey.bytes_per_pixel(), 1);
      block = grey.save_to_memory_fpng();
    }
    }
    // No PNG means null data and size 0.
    QVERIFY(block.data == nullptr);
    QCOMPARE(block.size, std::int64_t(0));
  }

  void failed_load_keeps_image_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty_block") << QByteArray();
    // The real PNG signature followed by text, so the failure comes after the signature check.
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n and then nothing that makes sense");
  }
  // A block that gives no image leaves pixels, EXIF map and flags as they were.
  void failed_load_keeps_image()
  {
    QFETCH(QByteArray, data);
    check_load_failure_keeps(simple3_sample(), data);
    check_load_failure_keeps(simple4_sample(), data);
    check_load_failure_keeps(crossbreed_sample(), data);
    check_load_failure_keeps(freeimage_sample(), data);
  }

  // PNG data decodes to 3 or 4 channels only; the 1-byte store does not take it.
  void simple1_load_refuses()
  {
    simple1 image(2, 1, true);
    // The block is a valid 3-channel PNG, yet the 1-byte store refuses it and keeps its size.
    const orv::memory_plain<char> block = simple3_sample().save_to_memory_fpng();
    QVERIFY(!image.load_from_memory_fpng(block));
    QCOMPARE(image.width, 2);
    QCOMPARE(image.height, 1);
  }

  void load_keeps_exif_and_flags()
  {
    simple4 image;
    image.exif["Orientation"] = "Rotate 90 CW";
    image.is_raw = true;
    // A successful load replaces the pixels and size but keeps the EXIF map and the raw flag.
    QVERIFY(image.load_from_memory_fpng(simple4_sample().save_to_memory_fpng()));
    QCOMPARE(image.width, 2);
    QCOMPARE(image.exif.size(), 1);
    QVERIFY(image.is_raw);
  }
};

ZT_TEST_MAIN(tst_fpng)
#include "tst_fpng.moc"
