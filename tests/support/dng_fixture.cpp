/*
 * Writes TIFF-structured DNG files byte by byte for LibRaw tests. dng_writer::make lays out the
 * header, one directory, the entry values longer than four bytes, then the photosites, patching
 * strip or tile offsets once everything before them is sized. cfa_trap_tiff and flat_lossless_jpeg
 * build embedded pieces. sample_dng and dng_header choose the sample pattern and whether the data
 * follows. phase_one_loop and cr3_box_loop build 64-byte files whose structure never ends.
 */
#include "dng_fixture.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace zt::test
{
namespace
{
using bytes = std::vector<unsigned char>;

// A w x h uncompressed DNG: an RGGB Bayer mosaic of 16-bit samples, identity colour
// matrix, neutral white balance. `sample(x, y)` gives each photosite's value of an
// untiled file; without the strip only the header is written.
class dng_writer
{
public:
  static bytes make(int w, int h, const std::function<quint16(int, int)>& sample, bool with_strip = true,
                    const dng_layout& layout = {})
  {
    dng_writer d;
    // These are the little-endian byte order mark and the TIFF magic 42, and the first directory
    // starts right after these 8 bytes.
    d.put16(0x4949);
    d.put16(42);
    d.put32(8);
    struct entry
    {
      quint16 tag, type;
      quint32 count;
      bytes value;
    };
    // Entries are written in push order, not sorted, so the trap's CFA tags are met in the order
    // pushed. The Panasonic case puts tags 1 and 288 at the front.
    std::vector<entry> entries;
    auto shorts = [](std::initializer_list<quint16> v) {
      bytes b;
      for (quint16 s : v) {
        b.push_back(static_cast<unsigned char>(s));
        b.push_back(static_cast<unsigned char>(s >> 8));
      }
      return b;
    };
    auto longs = [](std::initializer_list<quint32> v) {
      bytes b;
      for (quint32 s : v)
        for (int k = 0; k < 4; ++k)
          b.push_back(static_cast<unsigned char>(s >> (8 * k)));
      return b;
    };
    // The count includes the terminating NUL: "Zentorra" is 9 bytes and "Test" is 5.
    auto text = [](const char* s) { return bytes(s, s + std::strlen(s) + 1); };
    const int tile_w = layout.tile > 0 ? layout.tile : w, tile_h = layout.tile > 0 ? layout.tile : h;
    // This counts tiles across times tiles down, each rounded up: 100 x 70 with tiles of 64 gives
    // 2 x 2 = 4. Without tiles, tile_w and tile_h are the whole picture, so the count is 1.
    const quint32 tiles = quint32((w + tile_w - 1) / tile_w) * quint32((h + tile_h - 1) / tile_h);
    const bytes tile_block = layout.tile > 0 ? flat_lossless_jpeg(tile_w, tile_h) : bytes();
    const quint32 strip_bytes = layout.tile > 0 ? quint32(tile_block.size()) : quint32(w) * quint32(h) * 2;
    entries.push_back({254, 4, 1, longs({0})});
    entries.push_back({256, 4, 1, longs({quint32(w)})});
    entries.push_back({257, 4, 1, longs({quint32(h)})});
    entries.push_back({258, 3, 1, shorts({16})});
    entries.push_back({259, 3, 1, shorts({quint16(layout.tile > 0 ? 7 : 1)})});
    entries.push_back({262, 3, 1, shorts({32803})});
    entries.push_back({271, 2, 9, text("Zentorra")});
    entries.push_back({272, 2, 5, text("Test")});
    if (layout.tile == 0)
      entries.push_back({273, 4, 1, longs({0})}); // patched below
    entries.push_back({274, 3, 1, shorts({1})});
    entries.push_back({277, 3, 1, shorts({1})});
    if (layout.tile == 0) {
      entries.push_back({278, 4, 1, longs({quint32(h)})});
      entries.push_back({279, 4, 1, longs({strip_bytes})});
    }
    entries.push_back({284, 3, 1, shorts({1})});
    if (layout.tile > 0) {
      entries.push_back({322, 4, 1, longs({quint32(tile_w)})});
      entries.push_back({323, 4, 1, longs({quint32(tile_h)})});
      // Placeholder zeros of the right length let this value count toward the out-of-line layout
      // before strip_at is known.
      entries.push_back({324, 4, tiles, bytes(tiles * 4)}); // patched below
      entries.push_back({325, 4, tiles, repeated(longs({strip_bytes}), tiles)});
    }
    if (layout.trap == dng_layout::cfa_trap::first_directory) {
      entries.push_back({33421, 3, 2, shorts({6, 6})});
      entries.push_back({64777, 1, 4, bytes{0, 1, 1, 2}});
      entries.push_back({33422, 1, 36, bytes(36, 1)});
    } else {
      entries.push_back({33421, 3, 2, shorts({2, 2})});
      entries.push_back({33422, 1, 4, bytes{0, 1, 1, 2}});
    }
    if (layout.trap == dng_layout::cfa_trap::panasonic_camera_ifd) {
      entries.insert(entries.begin(), {288, 7, quint32(cfa_trap_tiff().size()), cfa_trap_tiff()});
      entries.insert(entries.begin(), {1, 7, 4, bytes{1, 0, 0, 0}});
    }
    entries.push_back({50706, 1, 4, bytes{1, 4, 0, 0}});
    entries.push_back({50708, 2, 14, text("Zentorra Test")});
    entries.push_back({50717, 4, 1, longs({65535})});
    if (layout.scale_x != 1 || layout.scale_y != 1)
      entries.push_back({50718, 5, 2, longs({layout.scale_x, 1, layout.scale_y, 1})});
    entries.push_back({50721, 10, 9, longs({1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1})});
    entries.push_back({50728, 5, 3, longs({1, 1, 1, 1, 1, 1})});
    entries.push_back({50778, 3, 1, shorts({21})});
    // Layout: header, IFD, values that do not fit in 4 bytes, then the strip (or the one
    // block of photosites every tile points at).
    const quint32 ifd_size = quint32(2 + entries.size() * 12 + 4);
    // Out-of-line values start after the header and the directory: with 20 entries, ifd_size is 2
    // + 240 + 4 = 246 and they start at 254. strip_at then skips every value longer than 4 bytes,
    // the same set and order the write loop places, so the offsets agree.
    quint32 extra = 8 + ifd_size;
    quint32 strip_at = extra;
    for (const auto& e : entries)
      if (e.value.size() > 4)
        strip_at += quint32(e.value.size());
    bytes values;
    for (auto& e : entries) {
      // Strip and tile offsets are patched now that strip_at is known. Every tile gets the same
      // offset, so all tiles share one block.
      if (e.tag == 273 || e.tag == 324)
        e.value = repeated(longs({strip_at}), e.count);
      if (e.value.size() > 4)
        values.insert(values.end(), e.value.begin(), e.value.end());
    }
    d.put16(quint16(entries.size()));
    for (auto& e : entries) {
      d.put16(e.tag);
      d.put16(e.type);
      d.put32(e.count);
      // Values of 4 bytes or less sit in the entry, zero-padded. Longer ones get the running
      // offset `extra`, advanced in the order `values` was filled.
      if (e.value.size() > 4) {
        d.put32(extra);
        extra += quint32(e.value.size());
      } else {
        bytes v = e.value;
        v.resize(4, 0);
        d.out.insert(d.out.end(), v.begin(), v.end());
      }
    }
    d.put32(0);
    d.out.insert(d.out.end(), values.begin(), values.end());
    // tile_block is empty without tiles, so only one of this and the loop below adds bytes.
    // Without the strip, the file ends after the values while still declaring the data.
    if (with_strip)
      d.out.insert(d.out.end(), tile_block.begin(), tile_block.end());
    for (int y = 0; with_strip && layout.tile == 0 && y < h; ++y)
      for (int x = 0; x < w; ++x)
        d.put16(sample(x, y));
    return d.out;
  }

private:
  // A little-endian TIFF whose one directory holds the CFA trap (dng_layout::cfa_trap).
  static bytes cfa_trap_tiff()
  {
    dng_writer d;
    d.put16(0x4949);
    d.put16(42);
    d.put32(8);
    d.put16(3);
    const quint16 entries[3][2] = {{33421, 3}, {64777, 1}, {33422, 1}};
    // The inline values pack two shorts of 6 and the bytes 0, 1, 1, 2. The third points to 50 (8 +
    // 2 + 36 + 4), just past this 3-entry directory, where the 36 bytes of 1 are appended.
    const quint32 counts[3] = {2, 4, 36}, values[3] = {0x00060006, 0x02010100, 8 + 2 + 3 * 12 + 4};
    for (int e = 0; e < 3; ++e) {
      d.put16(entries[e][0]);
      d.put16(entries[e][1]);
      d.put32(counts[e]);
      d.put32(values[e]);
    }
    d.put32(0);
    d.out.resize(d.out.size() + 36, 1);
    return d.out;
  }

  // A w x h lossless JPEG (predictor 1, one Huffman code of one bit for a difference of 0)
  // whose samples are all 32768: the first is predicted as that, every other from its
  // neighbour, each with a difference of 0.
  static bytes flat_lossless_jpeg(int w, int h)
  {
    bytes j = {0xFF, 0xD8, 0xFF, 0xC4, 0, 20, 0x00, 1};
    j.resize(j.size() + 15, 0);
    j.push_back(0); // the one symbol: a difference of 0
    const bytes frame = {0xFF, 0xC3, 0, 11, 16, static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h),
                         static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w), 1, 1, 0x11, 0};
    const bytes scan = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 0, 0};
    j.insert(j.end(), frame.begin(), frame.end());
    j.insert(j.end(), scan.begin(), scan.end());
    // Each sample takes one zero bit, rounded up to whole bytes: 256 x 256 needs 8192.
    j.resize(j.size() + (std::size_t(w) * std::size_t(h) + 7) / 8, 0);
    j.push_back(0xFF);
    j.push_back(0xD9);
    return j;
  }

  static bytes repeated(const bytes& b, quint32 times)
  {
    bytes out;
    for (quint32 i = 0; i < times; ++i)
      out.insert(out.end(), b.begin(), b.end());
    return out;
  }

  void put16(quint16 v)
  {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  void put32(quint32 v)
  {
    put16(quint16(v));
    put16(quint16(v >> 16));
  }
  bytes out;
};
}

std::vector<unsigned char> sample_dng(int w, int h, const dng_layout& layout)
{
  return dng_writer::make(
      w, h,
      [h](int x, int y) -> quint16 {
        const bool red = x % 2 == 0 && y % 2 == 0;
        if (red)
          return y < h / 2 ? 40000 : 2000;
        return 2000;
      },
      true, layout);
}

std::vector<unsigned char> dng_header(int w, int h, const dng_layout& layout)
{
  // With with_strip false, the sample callback is never called.
  return dng_writer::make(w, h, [](int, int) -> quint16 { return 0; }, false, layout);
}

bool write_sample_dng(const QString& path)
{
  return write_dng(path, sample_dng());
}

bool write_dng(const QString& path, const std::vector<unsigned char>& bytes)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}
std::vector<unsigned char> phase_one_loop()
{
  std::vector<unsigned char> b(64, 0);
  const auto put_le32 = [&b](int at, quint32 v) {
    for (int k = 0; k < 4; ++k)
      b[std::size_t(at + k)] = static_cast<unsigned char>(v >> (8 * k));
  };
  // The 8-byte copy ends with the literal's terminating NUL at index 7, which the next line
  // overwrites.
  std::copy_n("IIII\0wa", 8, b.begin());
  b[7] = 'R';
  put_le32(8, 16);      // the directory
  put_le32(16, 1);      // one entry: 0x0110, the metadata block at 40
  put_le32(24, 0x0110);
  put_le32(32, 4);
  put_le32(36, 40);
  std::copy_n("II", 2, b.begin() + 40);
  put_le32(48, 16);     // its directory at 40 + 16
  // The inner directory at 56 declares 0xFFFFFFFF entries, while the file ends at 64.
  put_le32(56, 0xFFFFFFFF);
  return b;
}

std::vector<unsigned char> cr3_box_loop()
{
  std::vector<unsigned char> b(64, 0);
  std::copy_n("\0\0\0\x18" "ftypcrx \0\0\0\x01" "crx isom", 24, b.begin());
  // A box size of 1 means the size follows in 64 bits, left zero here by the vector's initial
  // bytes.
  std::copy_n("\0\0\0\x01" "free", 8, b.begin() + 24); // its 64-bit size, at 32, is 0
  return b;
}
}
