#include "fixtures.h"

#include "zt_test.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>

#include <zlib.h>

namespace
{
void put_le(QByteArray& out, quint32 value, int bytes)
{
  for (int k = 0; k < bytes; ++k)
    out.append(char(value >> (8 * k)));
}

QByteArray riff_chunk(const char* type, const QByteArray& data)
{
  QByteArray chunk(type, 4);
  put_le(chunk, quint32(data.size()), 4);
  return chunk + data + QByteArray(data.size() % 2, '\0');
}

// A WebP file of these chunks.
QByteArray webp_of(const QByteArray& chunks)
{
  QByteArray webp("RIFF");
  put_le(webp, quint32(4 + chunks.size()), 4);
  return webp + "WEBP" + chunks;
}

void put_be32(QByteArray& out, quint32 value)
{
  for (int k = 3; k >= 0; --k)
    out.append(char(value >> (8 * k)));
}

void append_png_chunk(QByteArray& png, const char* type, const QByteArray& data)
{
  put_be32(png, quint32(data.size()));
  const QByteArray typed = QByteArray(type) + data;
  png += typed;
  put_be32(png, zt::test::png_crc32(typed.constData(), typed.size()));
}

void put_be16(QByteArray& out, int value)
{
  out.append(char(value >> 8));
  out.append(char(value));
}

// A JPEG marker segment: the marker, the length, the data.
QByteArray jpeg_segment(int marker, const QByteArray& data)
{
  QByteArray segment;
  put_be16(segment, 0xFF00 | marker);
  put_be16(segment, data.size() + 2);
  return segment + data;
}

// A scan header of the components 1 to `components` and the coefficients from `first` to `last`,
// at that successive approximation (the bit before, the bit now).
QByteArray jpeg_scan(int components, int first, int last, int approximation = 0)
{
  QByteArray scan(1, char(components));
  for (int c = 1; c <= components; ++c)
    scan += QByteArray(1, char(c)) + '\0';
  return jpeg_segment(0xDA, scan + char(first) + char(last) + char(approximation));
}

// The start of a progressive JPEG of w x h with `components` components, each sampled once:
// a quantisation table of ones, then `tables` (DHT data), then the frame.
QByteArray progressive_head(quint16 w, quint16 h, int components, const QByteArray& tables)
{
  QByteArray frame(1, '\x08');
  put_be16(frame, h);
  put_be16(frame, w);
  frame += char(components);
  for (int c = 1; c <= components; ++c)
    frame += QByteArray(1, char(c)) + "\x11" + '\0';
  QByteArray jpeg("\xFF\xD8");
  jpeg += jpeg_segment(0xDB, '\0' + QByteArray(64, '\x01'));
  jpeg += jpeg_segment(0xC4, tables);
  return jpeg + jpeg_segment(0xC2, frame);
}

// Entropy-coded bits, most significant first, a 0 byte stuffed after every 0xFF, the last
// byte padded with ones.
class jpeg_bits
{
public:
  // `count` up to 24.
  void put(quint32 value, int count)
  {
    accum = accum << count | (value & ((1u << count) - 1));
    for (bits += count; bits >= 8; bits -= 8)
      byte(quint8(accum >> (bits - 8)));
  }
  QByteArray done()
  {
    if (bits > 0)
      put(0x7F, 8 - bits);
    return std::move(bytes);
  }

private:
  void byte(quint8 b)
  {
    bytes += char(b);
    if (b == 0xFF)
      bytes += '\0';
  }

  QByteArray bytes;
  quint64 accum = 0;
  int bits = 0;
};

// A baseline grey TIFF with one strip that the file does not hold.
// A JPEG 2000 packet header's bits, with a 0 bit stuffed after every 0xFF byte.
struct packet_bits
{
  QByteArray bytes;
  int free = 0; // bits left in the last byte

  void put(quint32 value, int count)
  {
    for (int k = count - 1; k >= 0; --k) {
      if (free == 0) {
        free = !bytes.isEmpty() && uchar(bytes.back()) == 0xFF ? 7 : 8;
        bytes.append('\0');
      }
      bytes.back() = char(uchar(bytes.back()) | ((value >> k & 1) << --free));
    }
  }
};

// A packet's tag tree over blocks x blocks code-blocks: the code-blocks, then halved up to one
// node.
class tag_tree
{
public:
  explicit tag_tree(quint32 blocks) : blocks(blocks)
  {
    for (quint32 n = blocks; n > 1; n = (n + 1) / 2)
      ++levels;
    for (int level = 0; level < levels; ++level)
      seen.emplace_back(std::size_t(across(level)) * across(level));
  }

  // How many nodes on the way from the root to code-block (x, y) are met for the first time:
  // the lowest ones.
  int first_met(quint32 x, quint32 y)
  {
    int met = 0;
    for (int level = levels - 1; level >= 0; --level) {
      auto node = seen[std::size_t(level)][(y >> level) * across(level) + (x >> level)];
      met += !node;
      node = true;
    }
    return met;
  }

private:
  quint32 across(int level) const { return ((blocks - 1) >> level) + 1; }

  quint32 blocks;
  int levels = 1;
  std::vector<std::vector<bool>> seen;
};

// A grey `side` x `side` codestream of 8 bits, one tile of one packet: `coding` (its COD and
// QCD segments), then the packet, ended as a packet header must not end, on 0xFF.
QByteArray j2k_tile_of(quint32 side, const QByteArray& coding, QByteArray packet)
{
  if (uchar(packet.back()) == 0xFF)
    packet.append('\0');
  QByteArray j2k("\xFF\x4F\xFF\x51", 4);
  put_be16(j2k, 41);
  put_be16(j2k, 0);
  for (quint32 v : {side, side, 0u, 0u, side, side, 0u, 0u})
    put_be32(j2k, v);
  j2k.append("\x00\x01\x07\x01\x01", 5);
  j2k += coding;
  j2k.append("\xFF\x90\x00\x0A\x00\x00", 6);
  put_be32(j2k, quint32(14 + packet.size()));
  j2k.append("\x00\x01\xFF\x93", 4);
  return j2k + packet + "\xFF\xD9";
}

// One 64 x 64 code-block after another of a single band (no decomposition), each coded in
// 88 passes, all in one byte: a quantisation of 30 bit-planes, every code-block in the first
// layer with no zero bit-plane. A grey `side` x `side` codestream of one tile and one packet.
QByteArray j2k_of_passes(quint32 side)
{
  const quint32 blocks = (side + 63) / 64;
  packet_bits header;
  header.put(1, 1); // the packet is there
  tag_tree inclusion(blocks), zero_bit_planes(blocks);
  for (quint32 y = 0; y < blocks; ++y)
    for (quint32 x = 0; x < blocks; ++x) {
      for (tag_tree* tree : {&inclusion, &zero_bit_planes}) { // a 1 (value 0) for every node first met
        const int met = tree->first_met(x, y);
        header.put((1u << met) - 1, met);
      }
      header.put(0x1FF, 9); // 37 passes or more
      header.put(88 - 37, 7);
      header.put(0, 1);     // Lblock stays 3
      header.put(1, 3 + 6); // one byte: Lblock + floor(log2(88)) bits
    }
  // No decomposition; two guard bits, exponent 29: 30 bit-planes.
  const QByteArray coding("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01\xFF\x5C\x00\x04\x40\xE8", 20);
  return j2k_tile_of(side, coding, header.bytes + QByteArray(int(blocks * blocks), '\x55'));
}

QByteArray tiff_declaring(quint32 w, quint32 h)
{
  QByteArray tiff("II");
  put_le(tiff, 42, 2);
  put_le(tiff, 8, 4);
  const quint32 entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8},   {259, 3, 1}, {262, 3, 1},
                                {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
  put_le(tiff, 9, 2);
  for (const auto& e : entries) {
    put_le(tiff, e[0], 2);
    put_le(tiff, e[1], 2);
    put_le(tiff, 1, 4);
    put_le(tiff, e[2], 4);
  }
  put_le(tiff, 0, 4);
  put_le(tiff, 0, 4); // a few pixel bytes
  return tiff;
}
}

namespace zt::test
{
QByteArray jpeg_declaring(quint16 w, quint16 h)
{
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImage(8, 8, QImage::Format_RGB32).save(&buffer, "JPG");
  const int frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (frame < 0)
    return {};
  jpeg[frame + 5] = char(h >> 8);
  jpeg[frame + 6] = char(h);
  jpeg[frame + 7] = char(w >> 8);
  jpeg[frame + 8] = char(w);
  return jpeg;
}

QByteArray progressive_jpeg(quint16 w, quint16 h, int components, int scans)
{
  // One DC and one AC Huffman table of a single code.
  const QByteArray code = QByteArray(1, '\x01') + QByteArray(15, '\0') + '\0';
  QByteArray jpeg = progressive_head(w, h, components, '\0' + code + '\x10' + code) + jpeg_scan(components, 0, 0);
  for (int s = 1; s < scans; ++s)
    jpeg += jpeg_scan(1, 1, 63);
  return jpeg + "\xFF\xD9";
}

QByteArray progressive_jpeg_refined(quint16 w, quint16 h, int scans, int nonzero)
{
  // DC: one code ("0", a difference of 0). AC: "0" a coefficient of 1 bit, "10" the end of
  // the block, "110" a run of 2^14 blocks and more.
  const QByteArray dc = QByteArray(1, '\x01') + QByteArray(15, '\0') + '\0';
  const QByteArray ac = QByteArray("\x01\x01\x01", 3) + QByteArray(13, '\0') + QByteArray("\x01\x00\xE0", 3);
  const quint32 blocks = quint32((w + 7) / 8) * quint32((h + 7) / 8);
  jpeg_bits first_dc, first_ac;
  for (quint32 b = 0; b < blocks; ++b) {
    first_dc.put(0, 1);
    for (int k = 0; k < nonzero; ++k)
      first_ac.put(0b01, 2); // a coefficient of 1 at this scan's bit
    if (nonzero < 63)
      first_ac.put(0b10, 2);
  }
  jpeg_bits refinement; // runs of 32,767 blocks, a correction bit for each nonzero coefficient
  for (quint32 b = 0; b < blocks; ++b) {
    if (b % 32767 == 0)
      refinement.put(0b110 << 14 | 0x3FFF, 3 + 14);
    for (int k = 0; k < nonzero; k += 16)
      refinement.put(0, std::min(16, nonzero - k));
  }
  // The first AC scan leaves the low bits to the refinements, a bit each down to the last,
  // which the scans past 13 refine again.
  const int point = std::min(scans - 2, 13);
  QByteArray jpeg = progressive_head(w, h, 1, '\0' + dc + '\x10' + ac) + jpeg_scan(1, 0, 0) + first_dc.done() +
                    jpeg_scan(1, 1, 63, point) + first_ac.done();
  const QByteArray refined = refinement.done();
  for (int s = 0; s < scans - 2; ++s) {
    const int bit = std::max(point - 1 - s, 0);
    jpeg += jpeg_scan(1, 1, 63, (bit + 1) << 4 | bit) + refined;
  }
  return jpeg + "\xFF\xD9";
}

QByteArray bmp_declaring(qint32 w, qint32 h)
{
  QByteArray bmp("BM");
  put_le(bmp, 14 + 40 + 4, 4); // file size
  put_le(bmp, 0, 4);
  put_le(bmp, 14 + 40, 4); // pixel offset
  for (quint32 v : {40u, quint32(w), quint32(h)})
    put_le(bmp, v, 4);
  put_le(bmp, 1, 2);  // planes
  put_le(bmp, 24, 2); // bits per pixel
  for (int k = 0; k < 6; ++k)
    put_le(bmp, 0, 4);
  const qint64 rows = (qint64(w) * 3 + 3) / 4 * 4 * qAbs(qint64(h));
  return bmp + QByteArray(rows < 4096 ? int(rows) : 4, '\0'); // the pixels, or a few bytes of them
}

bool write_file(const QString& path, const QByteArray& data)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

quint32 png_crc32(const char* data, int size)
{
  quint32 crc = 0xFFFFFFFFu;
  for (int i = 0; i < size; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray one_bit_png(quint32 w, quint32 h)
{
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  put_be32(header, w);
  put_be32(header, h);
  header.append("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, no interlace
  append_png_chunk(png, "IHDR", header);
  const QByteArray rows(int(h * (1 + (w + 7) / 8)), '\0');
  append_png_chunk(png, "IDAT", qCompress(rows, 9).mid(4)); // without Qt's length prefix
  append_png_chunk(png, "IEND", QByteArray());
  return png;
}

QByteArray tiff_of(const QByteArray& data, std::vector<std::vector<tiff_field>> directories)
{
  const auto value_bytes = [](const tiff_field& f) { return quint32(f.values.size() * (f.type == 3 ? 2 : 4)); };
  const auto put_values = [](QByteArray& out, const tiff_field& f) {
    for (quint32 v : f.values)
      put_le(out, v, f.type == 3 ? 2 : 4);
  };
  QByteArray out("II*\0", 4);
  quint32 at = 8 + quint32(data.size() + data.size() % 2);
  put_le(out, at, 4);
  out += data + QByteArray(data.size() % 2, '\0');
  for (std::size_t d = 0; d < directories.size(); ++d) {
    auto& fields = directories[d];
    std::stable_sort(fields.begin(), fields.end(), [](const tiff_field& a, const tiff_field& b) { return a.tag < b.tag; });
    quint32 values_at = at + 2 + 12 * quint32(fields.size()) + 4;
    QByteArray values;
    put_le(out, quint32(fields.size()), 2);
    for (const auto& f : fields) {
      put_le(out, f.tag, 2);
      put_le(out, f.type, 2);
      put_le(out, quint32(f.values.size()), 4);
      if (value_bytes(f) <= 4) {
        QByteArray inline_value;
        put_values(inline_value, f);
        out += inline_value + QByteArray(4 - inline_value.size(), '\0');
      } else {
        put_le(out, values_at + quint32(values.size()), 4);
        put_values(values, f);
      }
    }
    const quint32 next = d + 1 < directories.size() ? values_at + quint32(values.size()) : 0;
    put_le(out, next, 4);
    out += values;
    at = next;
  }
  return out;
}

QByteArray tiff_of_jpeg_strips(quint32 w, quint32 h, quint32 rows, bool ending_early, int tables)
{
  QImage band(int(w), int(rows), QImage::Format_Grayscale8);
  band.fill(128);
  QByteArray jpeg = saved_as(band, "JPG");
  const int scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
  if (ending_early && scan >= 0)
    jpeg.truncate(scan + 2 + (quint8(jpeg[scan + 2]) << 8 | quint8(jpeg[scan + 3])));
  // A DC table of one code, which the stream's own tables replace.
  const QByteArray table = jpeg_segment(0xC4, QByteArray(1, '\0') + '\x01' + QByteArray(15, '\0') + '\0');
  jpeg.insert(2, table.repeated(tables));
  const quint32 strips = (h + rows - 1) / rows;
  const quint16 count_type = jpeg.size() <= 0xFFFF ? 3 : 4;
  return tiff_of(jpeg, {{{256, 4, {w}}, {257, 4, {h}}, {258, 3, {8}}, {259, 3, {7}}, {262, 3, {1}},
                         {273, 3, std::vector<quint32>(strips, 8)}, {277, 3, {1}}, {278, 4, {rows}},
                         {279, count_type, std::vector<quint32>(strips, quint32(jpeg.size()))}}});
}

QByteArray tiff_of_lzw_strips(quint32 strips, int block)
{
  // Nine-bit codes, most significant bit first: clear codes (256), then a grey pixel and the
  // end code (257).
  QByteArray codes;
  quint32 accum = 0;
  int bits = 0;
  const auto put = [&](quint32 code) {
    accum = accum << 9 | code;
    for (bits += 9; bits >= 8; bits -= 8)
      codes += char(accum >> (bits - 8));
  };
  while (codes.size() < block - 4)
    put(256);
  put(128);
  put(257);
  if (bits > 0)
    codes += char(accum << (8 - bits));
  return tiff_of(codes, {{{256, 4, {1}}, {257, 4, {strips}}, {258, 3, {8}}, {259, 3, {5}}, {262, 3, {1}},
                          {273, 3, std::vector<quint32>(strips, 8)}, {277, 3, {1}}, {278, 4, {1}},
                          {279, 4, std::vector<quint32>(strips, quint32(codes.size()))}}});
}

QByteArray tiff_of_jbig(bool rgb)
{
  // The bilevel image header: one layer of one plane, 2^31 x 2^31 pixels in stripes of one
  // line, sequential order, no options.
  const QByteArray header("\x00\x00\x01\x00\x80\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 20);
  return tiff_of(header, {{{256, 4, {1}}, {257, 4, {1}}, {258, 3, {rgb ? 8u : 1u}}, {259, 3, {34661}},
                           {262, 3, {rgb ? 2u : 0u}}, {273, 4, {8}}, {277, 3, {rgb ? 3u : 1u}}, {278, 4, {1}},
                           {279, 4, {20}}}});
}

QByteArray tiff_of_webp_strips(quint32 strips)
{
  QImage red(8, 8, QImage::Format_RGB888);
  red.fill(Qt::red);
  const QByteArray picture = saved_as(red, "webp");
  return tiff_of(picture, {{{256, 4, {8}}, {257, 4, {8 * strips}}, {258, 3, {8, 8, 8}}, {259, 3, {50001}}, {262, 3, {2}},
                            {273, 3, std::vector<quint32>(strips, 8)}, {277, 3, {3}}, {278, 4, {8}},
                            {279, 3, std::vector<quint32>(strips, quint32(picture.size()))}}});
}

QByteArray tiled_tiff(quint32 w, quint32 h, quint32 tile)
{
  const quint32 across = (w + tile - 1) / tile, down = (h + tile - 1) / tile, tile_bytes = tile * tile * 3;
  std::vector<quint32> offsets, counts;
  for (quint32 k = 0; k < across * down; ++k) {
    offsets.push_back(8 + k * tile_bytes);
    counts.push_back(tile_bytes);
  }
  return tiff_of(QByteArray(int(across * down * tile_bytes), '\x80'),
                 {{{256, 4, {w}}, {257, 4, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}}, {277, 3, {3}},
                   {284, 3, {1}}, {322, 4, {tile}}, {323, 4, {tile}}, {324, 4, offsets}, {325, 4, counts}}});
}

void add_oversized_image_rows()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("data");
  QTest::newRow("bmp") << "declares_huge.bmp" << bmp_declaring(50000, 50000);
  QTest::newRow("tiff") << "declares_huge.tif" << tiff_declaring(60000, 60000);
  QTest::newRow("jpeg") << "declares_huge.jpg" << jpeg_declaring(65000, 65000);
  QTest::newRow("one_bit_png") << "declares_huge.png" << one_bit_png(16384, 16384);
  // The tile's and the strip's data are not there: the buffers are allocated before.
  const QByteArray some_bytes(16, '\x78');
  QTest::newRow("tiff_huge_tile") << "huge_tile.tif"
                                  << tiff_of(some_bytes, {{{256, 4, {16}},
                                                           {257, 4, {16}},
                                                           {258, 3, {8, 8, 8}},
                                                           {259, 3, {8}},
                                                           {262, 3, {2}},
                                                           {277, 3, {3}},
                                                           {284, 3, {1}},
                                                           {322, 4, {20480}},
                                                           {323, 4, {20480}},
                                                           {324, 4, {8}},
                                                           {325, 4, {16}}}});
  // FreeImage reads 8 bits times 8193 samples as a 16-bit depth of 8.
  QTest::newRow("tiff_strip_of_many_samples") << "many_samples.tif"
                                              << tiff_of(some_bytes, {{{256, 4, {600}},
                                                                       {257, 4, {600}},
                                                                       {258, 3, {8}},
                                                                       {259, 3, {8}},
                                                                       {262, 3, {1}},
                                                                       {277, 3, {8193}},
                                                                       {278, 4, {0xFFFFFFFF}},
                                                                       {273, 4, {8}},
                                                                       {279, 4, {16}}}});
}

QByteArray gif_declaring(quint16 screen_w, quint16 screen_h, quint16 w, quint16 h, quint16 left, quint16 top)
{
  QByteArray gif("GIF89a");
  put_le(gif, screen_w, 2);
  put_le(gif, screen_h, 2);
  gif.append("\x00\x00\x00,", 4);
  put_le(gif, left, 2);
  put_le(gif, top, 2);
  put_le(gif, w, 2);
  put_le(gif, h, 2);
  gif.append("\x00\x02\x02\x4C\x01\x00;", 8);
  return gif;
}

QByteArray j2k_layered(quint32 tiles_across, quint16 layers)
{
  QByteArray j2k("\xFF\x4F\xFF\x51", 4);
  put_be16(j2k, 41);
  put_be16(j2k, 0);
  for (quint32 v : {128 * tiles_across, 128 * tiles_across, 0u, 0u, 128u, 128u, 0u, 0u})
    put_be32(j2k, v);
  j2k.append("\x00\x01\x07\x01\x01", 5);
  j2k.append("\xFF\x52\x00\x0C\x02\x00", 6); // COD: SOP markers, layer-resolution-component-position
  put_be16(j2k, layers);
  j2k.append("\x00\x0A\x04\x04\x00\x01", 6); // 10 levels, 64 x 64 code-blocks, 5-3 wavelet
  j2k.append("\xFF\x5C\x00\x05\x40\x40\x40", 7); // QCD: no quantisation
  for (quint32 tile = 0; tile < tiles_across * tiles_across; ++tile) {
    j2k.append("\xFF\x90\x00\x0A", 4);
    put_be16(j2k, int(tile));
    put_be32(j2k, 18);
    j2k.append("\x00\x01\xFF\x93\x00\x00\x00\x00", 8);
  }
  return j2k.append("\xFF\xD9", 2);
}

QByteArray j2k_zero_bit_planes(quint32 side)
{
  const quint32 blocks = side / 4;
  packet_bits header;
  header.put(1, 1); // the packet is there
  tag_tree inclusion(blocks);
  for (quint32 y = 0; y < blocks; ++y)
    for (quint32 x = 0; x < blocks; ++x) {
      const int met = inclusion.first_met(x, y);
      header.put((1u << met) - 1, met); // included in the first layer
      // The first code-block takes the zero bit-plane tree's root to 999, its "not yet known";
      // the others then read no bit of it.
      for (int k = 0; x == 0 && y == 0 && k < 999; ++k)
        header.put(0, 1);
      header.put(0, 1 + 1 + 3); // one pass, Lblock stays 3, no data
    }
  // 4 x 4 code-blocks, no decomposition; no quantisation, 9 bit-planes.
  const QByteArray coding("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01\xFF\x5C\x00\x04\x40\x40", 20);
  return j2k_tile_of(side, coding, header.bytes);
}

QByteArray jp2_of(const QByteArray& codestream, quint32 w, quint32 h)
{
  QByteArray header;
  put_be32(header, 22);
  header += "ihdr";
  put_be32(header, h);
  put_be32(header, w);
  header.append("\x00\x01\x07\x07\x00\x00", 6);
  header.append("\x00\x00\x00\x0F" "colr\x01\x00\x00\x00\x00\x00\x11", 15); // greyscale
  QByteArray jp2("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A\x00\x00\x00\x14" "ftypjp2 \x00\x00\x00\x00jp2 ", 32);
  put_be32(jp2, quint32(8 + header.size()));
  jp2 += "jp2h" + header;
  put_be32(jp2, quint32(8 + codestream.size()));
  return jp2 + "jp2c" + codestream;
}

QByteArray pcx_rows(quint16 w, quint16 h, quint16 bytes_per_line, char planes)
{
  QByteArray pcx("\x0A\x05\x01\x08", 4); // version 5, run-length encoded, 8 bits a plane
  put_le(pcx, 0, 4);
  put_le(pcx, w - 1u, 2);
  put_le(pcx, h - 1u, 2);
  pcx += QByteArray(53, '\0') + planes;
  put_le(pcx, bytes_per_line, 2);
  return pcx + QByteArray(60, '\0');
}

namespace
{
// The codes packed as GIF decoders read them, least significant bit first, each at the size
// the decoder's table has grown to, in sub-blocks of 255 bytes and the terminator.
QByteArray lzw_sub_blocks(const std::vector<quint32>& codes, unsigned minimum)
{
  const quint32 clear = 1u << minimum;
  QByteArray packed;
  quint64 accum = 0;
  unsigned bits = 0, size = minimum + 1;
  quint32 next = clear + 2;
  bool first = true;
  for (const quint32 code : codes) {
    accum |= quint64(code) << bits;
    for (bits += size; bits >= 8; bits -= 8, accum >>= 8)
      packed += char(accum);
    if (code == clear)
      size = minimum + 1, next = clear + 2, first = true;
    else if (first)
      first = false;
    else if (next < 4096 && ++next == (1u << size) && size < 12)
      ++size;
  }
  if (bits > 0)
    packed += char(accum);
  QByteArray blocks;
  blocks.reserve(packed.size() + packed.size() / 255 + 2);
  for (int at = 0; at < packed.size(); at += 255) {
    const QByteArray block = packed.mid(at, 255);
    blocks.append(char(block.size())).append(block);
  }
  return blocks.append('\0');
}
}

QByteArray gif_of_codes(quint16 w, quint16 h, unsigned minimum, const std::vector<quint32>& codes)
{
  QByteArray gif("GIF89a");
  put_le(gif, w, 2);
  put_le(gif, h, 2);
  gif.append("\xF7\x00\x00", 3); // a global table of 256 greys
  for (int k = 0; k < 256; ++k)
    gif += QByteArray(3, char(k));
  gif += ',';
  put_le(gif, 0, 4);
  put_le(gif, w, 2);
  put_le(gif, h, 2);
  gif += '\0';
  gif += char(minimum);
  return gif + lzw_sub_blocks(codes, minimum) + ';';
}

std::vector<quint32> lzw_long_strings(int repeats, bool past_table)
{
  // Each code names the entry it adds (a string one longer than the last), up to the table's
  // end: a chain of 3,838 entries. Past the table: the second code (263) is past its end, so
  // the next entry (259) names a later one, which Qt walks once the table has it.
  std::vector<quint32> codes = past_table ? std::vector<quint32>{0, 263, 0, 260, 261, 262, 263, 259}
                                          : std::vector<quint32>{0};
  for (quint32 code = past_table ? 265 : 258; code < 4096; ++code)
    codes.push_back(code);
  codes.resize(codes.size() + std::size_t(repeats), 4095);
  return codes;
}

std::vector<quint32> lzw_encoded(const QByteArray& indices)
{
  const quint32 clear = 256, end = 257;
  std::vector<quint16> table(4096 * 256, 0); // a string's code and the next index: the longer string's code
  std::vector<quint32> codes{clear};
  quint32 next = end + 1, prefix = quint8(indices.at(0));
  for (int k = 1; k < indices.size(); ++k) {
    const quint32 c = quint8(indices.at(k));
    if (const quint16 longer = table[prefix * 256 + c]) {
      prefix = longer;
      continue;
    }
    codes.push_back(prefix);
    if (next < 4096) {
      table[prefix * 256 + c] = quint16(next++);
    } else {
      codes.push_back(clear);
      std::fill(table.begin(), table.end(), 0);
      next = end + 1;
    }
    prefix = c;
  }
  codes.push_back(prefix);
  codes.push_back(end);
  return codes;
}

QByteArray gif_photo(quint16 w, quint16 h)
{
  QByteArray indices(int(w) * h, '\0');
  quint32 noise = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      indices[y * w + x] = char((x / 24 + y / 24 + (noise >> 31)) & 0xFF);
    }
  return gif_of_codes(w, h, 8, lzw_encoded(indices));
}

QByteArray sgi_rle(quint16 w, quint16 h, quint16 channels)
{
  QByteArray sgi;
  put_be16(sgi, 474);
  sgi.append("\x01\x01", 2); // run-length encoded, a byte a sample
  for (const quint32 v : {3u, quint32(w), quint32(h), quint32(channels)})
    put_be16(sgi, v);
  put_be32(sgi, 0);
  put_be32(sgi, 255);
  sgi.append(QByteArray(512 - sgi.size(), '\0'));
  // Each row: in pieces of 32 pixels, a run of 16 and 16 literal bytes, then the terminator.
  QByteArray offsets, lengths, rows;
  const int first = 512 + 8 * h * channels;
  for (quint32 c = 0; c < channels; ++c)
    for (quint32 y = 0; y < h; ++y) {
      QByteArray row;
      for (quint32 x = 0; x < w; x += 32) {
        const quint32 run = std::min(16u, w - x), literal = std::min(16u, w - x - run);
        row += char(run);
        row += char(x + y + c);
        if (literal > 0)
          row += char(0x80 | literal);
        for (quint32 k = 0; k < literal; ++k)
          row += char(x + k + y * c);
      }
      row += '\0';
      put_be32(offsets, quint32(first + rows.size()));
      put_be32(lengths, quint32(row.size()));
      rows += row;
    }
  return sgi + offsets + lengths + rows;
}

QByteArray sgi_rows_of_one_run(quint16 rows, int zeros)
{
  QByteArray sgi;
  put_be16(sgi, 474);
  sgi.append("\x01\x01", 2);
  for (const quint32 v : {2u, 1u, quint32(rows), 1u})
    put_be16(sgi, v);
  put_be32(sgi, 0);
  put_be32(sgi, 255);
  sgi.append(QByteArray(512 - sgi.size(), '\0'));
  QByteArray offsets, lengths;
  for (quint32 y = 0; y < rows; ++y) {
    put_be32(offsets, 512 + 8u * rows);
    put_be32(lengths, quint32(zeros + 2));
  }
  return sgi + offsets + lengths + QByteArray(zeros, '\0') + QByteArray("\x01\x80", 2);
}

namespace
{
QByteArray iff_chunk(const char* type, const QByteArray& data)
{
  QByteArray chunk(type, 4);
  put_be32(chunk, quint32(data.size()));
  return chunk + data + QByteArray(data.size() % 2, '\0');
}

// A header of 8 planes, uncompressed, without a mask.
QByteArray ilbm_header(quint16 w, quint16 h)
{
  QByteArray bmhd;
  for (const quint32 v : {quint32(w), quint32(h), 0u, 0u})
    put_be16(bmhd, v);
  bmhd.append("\x08\x00\x00\x00", 4);
  for (const quint32 v : {0u, 0x0101u, quint32(w), quint32(h)})
    put_be16(bmhd, v);
  return iff_chunk("BMHD", bmhd);
}

QByteArray form(const QByteArray& type, const QByteArray& chunks)
{
  QByteArray iff("FORM");
  put_be32(iff, quint32(chunks.size() + 4));
  return iff + type + chunks;
}
}

QByteArray ilbm_of(quint16 w, quint16 h)
{
  QByteArray palette;
  for (int k = 0; k < 256; ++k)
    palette += QByteArray(3, char(k));
  const int plane = (w + 15) / 16 * 2;
  QByteArray body(plane * 8 * h, '\0');
  for (int k = 0; k < body.size(); ++k)
    body[k] = char(k * 7 + k / plane);
  return form("ILBM", ilbm_header(w, h) + iff_chunk("CMAP", palette) + iff_chunk("BODY", body));
}

QByteArray ilbm_headers(int count, quint16 w, quint16 h)
{
  return form("ILBM", ilbm_header(w, h).repeated(count));
}

void add_hostile_decode_rows(bool beyond_jpeg)
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("data");
  QTest::newRow("progressive_3_components") << "progressive.jpg" << progressive_jpeg(15800, 15800, 3, 1);
  QTest::newRow("progressive_4_components") << "progressive.jpg" << progressive_jpeg(15800, 15800, 4, 1);
  QTest::newRow("empty_scans") << "scans.jpg" << progressive_jpeg(8000, 8000, 1, 500);
  QTest::newRow("tiff_tags_sharing_a_block")
    << "tags.tif" << tiff_with_tags_of(QByteArray(1 << 20, '\x80'), 0xF000, 4000);
  // libjpeg walks its list of kept segments to append each: 100000 empty comments, 400 KB,
  // before the scan or after it.
  const QByteArray comments = QByteArray("\xFF\xFE\x00\x02", 4).repeated(100000), small = jpeg_declaring(8, 8);
  QTest::newRow("kept_segments") << "comments.jpg" << QByteArray(small).insert(2, comments);
  QTest::newRow("kept_segments_after_scan") << "comments.jpg" << QByteArray(small).insert(small.size() - 2, comments);
  // libpng inflates the image data to its end, past the last row: 1 GB of zeros after 8 x 8.
  const QByteArray past_rows = png_inflating_past_rows(8, 8, 64);
  QTest::newRow("png_data_past_rows") << "past_rows.png" << past_rows;
  // libtiff sets libjpeg up for every strip, and libjpeg warns at each whose stream ends
  // early: 2.4 million strips of 1 x 1 that name one stream, in 9.6 MB.
  QTest::newRow("tiff_jpeg_strips") << "strips.tif" << tiff_of_jpeg_strips(1, 2400000, 1);
  QTest::newRow("tiff_jpeg_strips_ending_early") << "strips.tif" << tiff_of_jpeg_strips(1, 2400000, 1, true);
  // libtiff sets its codec up again for every strip: 700,000 WebP strips, 2.8 MB (about 13 s
  // in FreeImage and Qt).
  QTest::newRow("tiff_webp_strips") << "strips.tif" << tiff_of_webp_strips(700000);
  // The decoders take a step a row, also past the end of the data: 1 x 90,000,000 grey pixels
  // in 11 KB (strips of 65,536 rows that all name one deflated strip), and in a 19-byte PGM.
  const QByteArray zeros = qCompress(QByteArray(65536, '\0'), 9).mid(4); // the zlib stream
  const quint32 tall = 90000000, tall_strips = (tall + 65535) / 65536;
  QTest::newRow("tall_tiff")
    << "tall.tif"
    << tiff_of(zeros, {{{256, 4, {1}}, {257, 4, {tall}}, {258, 3, {8}}, {259, 3, {8}}, {262, 3, {1}},
                        {273, 4, std::vector<quint32>(tall_strips, 8)}, {277, 3, {1}}, {278, 4, {65536}},
                        {279, 4, std::vector<quint32>(tall_strips, quint32(zeros.size()))}}});
  // Loops a small file lengthens. libpng's inflating past the rows, within what an encoder may
  // write for the rows: 8.7 GB of zeros in 8.7 MB, after 540000 rows of a pixel, or after the
  // 9 MB of rows of 1000 x 3000 pixels written in a few kilobytes.
  const QByteArray past_many_rows = png_inflating_past_rows(1, 540000, 530);
  QTest::newRow("png_inflating_past_many_rows") << "past_rows.png" << past_many_rows;
  QTest::newRow("png_inflating_past_picture_rows") << "past_rows.png" << png_inflating_past_rows(1000, 3000, 530);
  if (!beyond_jpeg)
    return;
  // FreeImage's GIF table reset at each of 700000 clear codes; Qt's walk of strings of 3839
  // bytes, 700000 times, in a 1 x 1 frame; FreeImage's bitmap at each of 200 IFF headers of
  // 10000 x 10000; its SGI reader through 1 MB of zeros for each of 10000 rows.
  QTest::newRow("ico_png_inflating_past_many_rows") << "past_rows.ico" << ico_of(past_many_rows, 1, 0);
  QTest::newRow("gif_clear_codes") << "clear.gif" << gif_of_codes(1, 1, 12, std::vector<quint32>(700000, 4096));
  QTest::newRow("gif_long_strings") << "strings.gif" << gif_of_codes(1, 1, 8, lzw_long_strings(700000));
  QTest::newRow("iff_bitmap_headers") << "headers.iff" << ilbm_headers(200, 10000, 10000);
  QTest::newRow("sgi_rows_of_one_run") << "run.sgi" << sgi_rows_of_one_run(10000, 1 << 20);
  QTest::newRow("ico_png_data_past_rows") << "past_rows.ico" << ico_of(past_rows, 8, 8);
  const QByteArray strip = progressive_jpeg(10000, 10000, 3, 1);
  QTest::newRow("progressive_jpeg_in_tiff_strip")
    << "progressive.tif"
    << tiff_of(strip, {{{256, 4, {10000}}, {257, 4, {10000}}, {258, 3, {8, 8, 8}}, {259, 3, {7}}, {262, 3, {2}},
                        {273, 4, {8}}, {277, 3, {3}}, {278, 4, {10000}}, {279, 4, {quint32(strip.size())}}}});
  QTest::newRow("j2k_packet_walk") << "layers.j2k" << j2k_layered(1, 25000);
  QTest::newRow("j2k_packet_walk_in_tiles") << "layers.j2k" << j2k_layered(2, 25000);
  QTest::newRow("jp2_packet_walk") << "layers.jp2" << jp2_of(j2k_layered(1, 25000), 128, 128);
  QTest::newRow("pcx_long_rows") << "rows.pcx" << pcx_rows(2, 65535, 65535, 3);
  QTest::newRow("gif_screen") << "screen.gif" << gif_declaring(16383, 16383, 1, 1);
  // OpenJPEG reads every marker of a main header, with a warning for each unknown one: 1.6
  // million pairs of an unknown marker and an empty comment, 9.6 MB.
  const QByteArray j2k = j2k_layered(1, 1);
  const QByteArray markers = QByteArray("\xFF\x30\xFF\x64\x00\x02", 6).repeated(1600000);
  QTest::newRow("j2k_header_markers") << "markers.j2k" << QByteArray(j2k).insert(j2k.indexOf("\xFF\x90"), markers);
  // OpenJPEG passes over every sample of a code-block three times a bit-plane: 10000 x 10000
  // of 88 passes a code-block in 130 KB.
  QTest::newRow("j2k_coding_passes") << "passes.j2k" << j2k_of_passes(10000);
  // libwebp's mux appends each image chunk by walking its list of images: 100,000 bare 1 x 1
  // lossless images in a still WebP, 1.4 MB.
  QTest::newRow("webp_image_chunks") << "images.webp"
                                     << webp_of(riff_chunk("VP8L", QByteArray("\x2F\0\0\0\0", 5)).repeated(100000));
  // A lossless 9100 x 9100 WebP counts at 995 MB; with 170 KB of bitstream it may name 65,536
  // Huffman groups, whose tables take 377 MB more.
  QByteArray lossless("\x2F", 1);
  put_le(lossless, (9100 - 1) | (9100 - 1) << 14, 4);
  QTest::newRow("webp_huffman_groups") << "groups.webp" << webp_of(riff_chunk("VP8L", lossless + QByteArray(170000, '\0')));
  QTest::newRow("tall_pgm") << "tall.pgm" << QByteArray("P5\n1 90000000\n255\n");
}

bool make_image(const QString& path, int w, int h, QColor colour)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image.save(path);
}

bool write_jpeg(const QString& path, int w, int h)
{
  QImage pattern(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pattern.setPixel(x, y, qRgb((x * 7 + y * 13) & 0xFF, (x * y) & 0xFF, (x ^ y) & 0xFF));
  return pattern.save(path, "JPG", 90);
}

bool write_deep_image(const QString& path, int w, int h)
{
  QImage pattern(w, h, QImage::Format_RGBX64);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgba64*>(pattern.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = QRgba64::fromRgba64(quint16(x * 16 + (y & 7)), quint16(y * 21), quint16((x ^ y) * 16), 0xFFFF);
  }
  return pattern.save(path);
}

QString exiftool_script()
{
  return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

QString run_exiftool(const QStringList& args)
{
  QProcess process;
  QStringList all{exiftool_script(), QStringLiteral("-overwrite_original"), QStringLiteral("-charset"),
                  QStringLiteral("filename=utf8")};
  all += args;
  process.start(QStringLiteral("perl"), all);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    qWarning() << "exiftool failed:" << args << process.readAllStandardError();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

namespace
{
void put_be16(QByteArray& out, quint32 value)
{
  out.append(char(value >> 8));
  out.append(char(value));
}

QByteArray psd_resource_block(quint16 id, const QByteArray& data)
{
  QByteArray block("8BIM");
  put_be16(block, id);
  block.append("\0\0", 2); // an empty name, padded
  put_be32(block, quint32(data.size()));
  return block + data + QByteArray(data.size() % 2, '\0');
}
}

QByteArray saved_as(const QImage& image, const char* format)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

child_result run_child_on_file(const QString& mode, const QString& path, const QByteArray& data)
{
  if (!write_file(path, data))
    return child_result{};
  return run_child({mode, path}, 10000);
}

QByteArray jpeg_with_exif(const QByteArray& exif)
{
  QByteArray jpeg = saved_as(QImage(8, 8, QImage::Format_RGB32), "JPG");
  QByteArray segment("\xFF\xE1", 2);
  put_be16(segment, quint32(2 + 6 + exif.size()));
  return jpeg.insert(2, segment + QByteArray("Exif\0\0", 6) + exif);
}

QByteArray exif_with_thumbnail(const QByteArray& jpeg, quint32 offset, quint32 length)
{
  QByteArray exif("II*\0", 4);
  put_le(exif, 8, 4);
  put_le(exif, 0, 2); // IFD0 without entries, then IFD1 at 14
  put_le(exif, 14, 4);
  put_le(exif, 2, 2);
  for (const quint32 entry : {0x0201u, 0x0202u}) {
    put_le(exif, entry, 2);
    put_le(exif, 4, 2);
    put_le(exif, 1, 4);
    put_le(exif, entry == 0x0201u ? offset : length ? length : quint32(jpeg.size()), 4);
  }
  put_le(exif, 0, 4);
  return exif + jpeg;
}

QByteArray webp_with_exif(const QByteArray& exif)
{
  const QByteArray simple = saved_as(QImage(8, 8, QImage::Format_RGB32), "WEBP");
  QByteArray canvas("\x08\0\0\0", 4); // EXIF data follows
  put_le(canvas, 7, 3);
  put_le(canvas, 7, 3);
  return webp_of(riff_chunk("VP8X", canvas) + simple.mid(12) + riff_chunk("EXIF", QByteArray("Exif\0\0", 6) + exif));
}

QByteArray psd_thumbnail(const QByteArray& jpeg)
{
  QByteArray resource;
  for (const quint32 v : {1u, 8u, 8u, 24u, 192u, quint32(jpeg.size())}) // JPEG, 8 x 8 RGB
    put_be32(resource, v);
  put_be16(resource, 24);
  put_be16(resource, 1);
  return psd_resource_block(1036, resource + jpeg);
}

QByteArray psd_exif(const QByteArray& exif)
{
  return psd_resource_block(1058, exif);
}

QByteArray psd_of(quint32 w, quint32 h, const QByteArray& resources)
{
  QByteArray psd("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14);
  put_be32(psd, h);
  put_be32(psd, w);
  psd.append("\0\x08\0\x03\0\0\0\0", 8); // 8-bit RGB, no colour mode data
  put_be32(psd, quint32(resources.size()));
  psd += resources;
  psd.append("\0\0\0\0\0\0", 6); // no layers, raw data
  return psd + QByteArray(int(w * h * 3), '\x80');
}

QByteArray tiff_with_tags_of(const QByteArray& block, quint32 first_tag, quint32 tags)
{
  QByteArray tiff("II*\0", 4);
  put_le(tiff, 8 + quint32(block.size()), 4);
  tiff += block;
  const std::vector<tiff_field> own{{256, 4, {8}}, {257, 4, {8}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                    {273, 4, {8}}, {277, 3, {1}}, {278, 4, {8}}, {279, 4, {64}}};
  put_le(tiff, quint32(own.size()) + tags, 2);
  for (const auto& f : own) {
    put_le(tiff, f.tag, 2);
    put_le(tiff, f.type, 2);
    put_le(tiff, 1, 4);
    put_le(tiff, f.values.front(), 4);
  }
  for (quint32 k = 0; k < tags; ++k) {
    put_le(tiff, first_tag + k, 2);
    put_le(tiff, 7, 2);
    put_le(tiff, quint32(block.size()), 4);
    put_le(tiff, 8, 4);
  }
  put_le(tiff, 0, 4);
  return tiff;
}

QByteArray exif_of_shared_values(quint32 first_tag, quint32 size, bool in_maker_note)
{
  QByteArray exif("II*\0\x08\0\0\0", 8);
  if (in_maker_note) {
    put_le(exif, 1, 2);
    for (const quint32 v : {0x927Cu, 7u}) // UNDEFINED, from offset 26 to the end
      put_le(exif, v, 2);
    for (const quint32 v : {size - 26, 26u, 0u})
      put_le(exif, v, 4);
    exif.append("OLYMP\0\x01\0", 8); // its directory follows
  }
  const quint32 entries = (size - quint32(exif.size()) - 6) / 12;
  put_le(exif, entries, 2);
  for (quint32 k = 0; k < entries; ++k) {
    put_le(exif, first_tag + k, 2);
    put_le(exif, 7, 2);
    put_le(exif, size, 4);
    put_le(exif, 0, 4);
  }
  put_le(exif, 0, 4);
  return exif + QByteArray(int(size) - exif.size(), '\0');
}

QByteArray jpeg_with_exif_blocks(const std::vector<QByteArray>& exif)
{
  QByteArray jpeg = jpeg_with_exif(exif.front());
  for (std::size_t k = 1; k < exif.size(); ++k)
    jpeg.insert(2, jpeg_with_exif(exif[k]).mid(2, 10 + exif[k].size()));
  return jpeg;
}

QByteArray png_with_compressed_texts(int count, int inflated)
{
  QByteArray text("Comment\0\0", 9);
  text += qCompress(QByteArray(inflated, 'a'), 9).mid(4); // without Qt's length prefix
  QByteArray chunks;
  for (int k = 0; k < count; ++k)
    append_png_chunk(chunks, "zTXt", text);
  return saved_as(QImage(8, 8, QImage::Format_RGB32), "PNG").insert(33, chunks);
}

QByteArray png_chunk(const char* type, const QByteArray& data)
{
  QByteArray chunk;
  append_png_chunk(chunk, type, data);
  return chunk;
}

QByteArray png_of(int colour, int depth, quint32 w, quint32 h, bool interlaced, const QByteArray& chunks)
{
  const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  // Adam7's passes (first column and row, steps), or the whole image as one.
  static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const int whole[4] = {0, 0, 1, 1};
  QByteArray raw;
  for (int k = 0; k < (interlaced ? 7 : 1); ++k) {
    const int* p = interlaced ? passes[k] : whole;
    const quint32 pw = (w + quint32(p[2] - p[0] - 1)) / quint32(p[2]), ph = (h + quint32(p[3] - p[1] - 1)) / quint32(p[3]);
    for (quint32 y = 0; pw > 0 && y < ph; ++y)
      raw += QByteArray(1 + int((pw * quint32(channels * depth) + 7) / 8), '\0');
  }
  QByteArray header;
  put_be32(header, w);
  put_be32(header, h);
  header += char(depth);
  header += char(colour);
  header += QByteArray(2, '\0') + char(interlaced ? 1 : 0);
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  append_png_chunk(png, "IHDR", header);
  if (colour == 3) {
    append_png_chunk(png, "PLTE", QByteArray(3 * 16, '\x40'));
    append_png_chunk(png, "tRNS", QByteArray(1, '\xFF') + QByteArray(15, '\0'));
  }
  png += chunks;
  append_png_chunk(png, "IDAT", qCompress(raw, 9).mid(4)); // without Qt's length prefix
  append_png_chunk(png, "IEND", {});
  return png;
}

namespace
{
// A zlib stream of `first` zeros, then `segments` times 16 MB of them: every byte is zero, so
// a piece of the stream that starts and ends on a flush, past 32 KB of zeros, inflates to
// zeros wherever it is repeated.
QByteArray zeros_stream(qint64 first, int segments)
{
  const qint64 segment = qint64(16) << 20;
  z_stream z{};
  deflateInit(&z, 9);
  QByteArray out(int(segment / 256), '\0');
  const auto flushed = [&](qint64 count) {
    QByteArray zeros(int(count), '\0'), done;
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, Z_SYNC_FLUSH);
      done.append(out.constData(), out.size() - int(z.avail_out));
    } while (z.avail_out == 0);
    return done;
  };
  QByteArray stream = flushed(first);
  stream += flushed(segment).repeated(segments);
  deflateEnd(&z);
  stream.append("\x03\x00", 2); // a last, empty block of fixed codes
  const quint64 total = quint64(first) + quint64(segment) * quint64(segments);
  put_be32(stream, quint32(total % 65521) << 16 | 1); // Adler-32 of zeros
  return stream;
}

// An 8-bit RGB PNG of w x h whose image data is `stream`.
QByteArray rgb_png_of(quint32 w, quint32 h, const QByteArray& stream)
{
  QByteArray header;
  put_be32(header, w);
  put_be32(header, h);
  header.append("\x08\x02\x00\x00\x00", 5);
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  append_png_chunk(png, "IHDR", header);
  append_png_chunk(png, "IDAT", stream);
  append_png_chunk(png, "IEND", {});
  return png;
}
}

QByteArray png_inflating_past_rows(quint32 w, quint32 h, int segments)
{
  const qint64 rows = qint64(h) * (1 + 3 * qint64(w)), lead = 64 * 1024;
  return rgb_png_of(w, h, zeros_stream(rows + lead, segments));
}

QByteArray png_of_zeros(quint32 w, quint32 h, int segments)
{
  return rgb_png_of(w, h, zeros_stream(64 * 1024, segments));
}

QByteArray ico_of(const QByteArray& image, quint8 w, quint8 h)
{
  QByteArray ico("\0\0\x01\0\x01\0", 6);
  ico.append(char(w)).append(char(h)).append("\0\0\x01\0\x20\0", 6);
  put_le(ico, quint32(image.size()), 4);
  put_le(ico, 22, 4);
  return ico + image;
}

QByteArray jng_declaring(quint32 w, quint32 h)
{
  QByteArray header;
  put_be32(header, w);
  put_be32(header, h);
  header.append("\x0E\x08\x08\0\x08\0\0\0", 8); // colour and alpha; the alpha plane as PNG data
  QByteArray jng("\x8BJNG\r\n\x1A\n", 8);
  append_png_chunk(jng, "JHDR", header);
  append_png_chunk(jng, "IDAT", qCompress(QByteArray(int(w + 1) * 4, '\0'), 9).mid(4));
  append_png_chunk(jng, "JDAT", saved_as(QImage(16, 16, QImage::Format_RGB32), "JPG"));
  append_png_chunk(jng, "IEND", QByteArray());
  return jng;
}
}
