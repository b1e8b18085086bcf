#include "dng_fixture.h"

#include <QFile>

#include <cstring>
#include <functional>
#include <initializer_list>

namespace zt::test
{
namespace
{
using bytes = std::vector<unsigned char>;

// A w x h uncompressed DNG: an RGGB Bayer mosaic of 16-bit samples, identity colour
// matrix, neutral white balance. `sample(x, y)` gives each photosite's value; without the
// strip only the header is written.
class dng_writer
{
public:
  static bytes make(int w, int h, const std::function<quint16(int, int)>& sample, bool with_strip = true)
  {
    dng_writer d;
    d.put16(0x4949);
    d.put16(42);
    d.put32(8);
    struct entry
    {
      quint16 tag, type;
      quint32 count;
      bytes value;
    };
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
    auto text = [](const char* s) { return bytes(s, s + std::strlen(s) + 1); };
    const quint32 strip_bytes = quint32(w) * quint32(h) * 2;
    entries.push_back({254, 4, 1, longs({0})});
    entries.push_back({256, 4, 1, longs({quint32(w)})});
    entries.push_back({257, 4, 1, longs({quint32(h)})});
    entries.push_back({258, 3, 1, shorts({16})});
    entries.push_back({259, 3, 1, shorts({1})});
    entries.push_back({262, 3, 1, shorts({32803})});
    entries.push_back({271, 2, 9, text("Zentorra")});
    entries.push_back({272, 2, 5, text("Test")});
    entries.push_back({273, 4, 1, longs({0})}); // patched below
    entries.push_back({274, 3, 1, shorts({1})});
    entries.push_back({277, 3, 1, shorts({1})});
    entries.push_back({278, 4, 1, longs({quint32(h)})});
    entries.push_back({279, 4, 1, longs({strip_bytes})});
    entries.push_back({284, 3, 1, shorts({1})});
    entries.push_back({33421, 3, 2, shorts({2, 2})});
    entries.push_back({33422, 1, 4, bytes{0, 1, 1, 2}});
    entries.push_back({50706, 1, 4, bytes{1, 4, 0, 0}});
    entries.push_back({50708, 2, 14, text("Zentorra Test")});
    entries.push_back({50717, 4, 1, longs({65535})});
    entries.push_back({50721, 10, 9, longs({1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1})});
    entries.push_back({50728, 5, 3, longs({1, 1, 1, 1, 1, 1})});
    entries.push_back({50778, 3, 1, shorts({21})});
    // Layout: header, IFD, values that do not fit in 4 bytes, then the strip.
    const quint32 ifd_size = quint32(2 + entries.size() * 12 + 4);
    quint32 extra = 8 + ifd_size;
    bytes values;
    for (auto& e : entries)
      if (e.value.size() > 4)
        values.insert(values.end(), e.value.begin(), e.value.end());
    const quint32 strip_at = extra + quint32(values.size());
    d.put16(quint16(entries.size()));
    for (auto& e : entries) {
      if (e.tag == 273)
        e.value = longs({strip_at});
      d.put16(e.tag);
      d.put16(e.type);
      d.put32(e.count);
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
    for (int y = 0; with_strip && y < h; ++y)
      for (int x = 0; x < w; ++x)
        d.put16(sample(x, y));
    return d.out;
  }

private:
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

std::vector<unsigned char> sample_dng(int w, int h)
{
  return dng_writer::make(w, h, [h](int x, int y) -> quint16 {
    const bool red = x % 2 == 0 && y % 2 == 0;
    if (red)
      return y < h / 2 ? 40000 : 2000;
    return 2000;
  });
}

std::vector<unsigned char> dng_header(int w, int h)
{
  return dng_writer::make(w, h, [](int, int) -> quint16 { return 0; }, false);
}

bool write_sample_dng(const QString& path)
{
  const std::vector<unsigned char> bytes = sample_dng();
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}
}
