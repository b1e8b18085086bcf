#include "orv/image_header_size.h"

#include "orv/decode_limit.h"

#include <algorithm>
#include <cstring>

namespace orv
{
namespace
{
constexpr std::uint64_t least_bytes_per_pixel = 4; // the stores work in 32 bits
constexpr std::uint64_t deep_bytes_per_pixel = 8;  // 16 bits a channel

struct bytes
{
  const unsigned char* data;
  std::size_t size;

  bool has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
  bool tag_at(std::size_t at, const char* tag) const { return has(at, 4) && std::memcmp(data + at, tag, 4) == 0; }
  // Callers check has(at, count) first.
  std::uint64_t be(std::size_t at, int count) const
  {
    std::uint64_t v = 0;
    for (int k = 0; k < count; ++k)
      v = v << 8 | data[at + std::size_t(k)];
    return v;
  }
  std::uint64_t le(std::size_t at, int count) const
  {
    std::uint64_t v = 0;
    for (int k = count - 1; k >= 0; --k)
      v = v << 8 | data[at + std::size_t(k)];
    return v;
  }
};

declared_size larger(const declared_size& a, const declared_size& b)
{
  return decoded_bytes(a.width, a.height, a.bytes_per_pixel) >= decoded_bytes(b.width, b.height, b.bytes_per_pixel)
           ? a
           : b;
}

// Bits per sample as JPEG 2000 stores them: the low 7 bits hold the depth less one.
bool deep_sample(unsigned depth_byte)
{
  return (depth_byte & 0x7F) + 1 > 8;
}

// OpenJPEG decodes every component into 32-bit samples before FreeImage's bitmap is made.
std::uint64_t jpeg2000_bytes_per_pixel(std::uint64_t components, bool deep)
{
  return 4 * components + (deep ? deep_bytes_per_pixel : least_bytes_per_pixel);
}

// "DDS ", then the 124-byte surface description.
std::optional<declared_size> dds_size(const bytes& b)
{
  if (!b.has(0, 4 + 124) || !b.tag_at(0, "DDS ") || b.le(4, 4) != 124)
    return std::nullopt;
  return declared_size{b.le(16, 4), b.le(12, 4), least_bytes_per_pixel};
}

// FreeImage decodes one to four channels; the RLE row table it reads first grows with the
// channel count, so other counts are not sized.
std::optional<declared_size> sgi_size(const bytes& b)
{
  if (!b.has(0, 12) || b.be(0, 2) != 474)
    return std::nullopt;
  const std::uint64_t dimension = b.be(4, 2);
  const std::uint64_t channels = dimension < 3 ? 1 : b.be(10, 2);
  if (channels == 0 || channels > 4)
    return std::nullopt;
  const std::uint64_t height = dimension < 2 ? 1 : b.be(8, 2);
  return declared_size{b.be(6, 2), height, b.data[3] == 2 ? deep_bytes_per_pixel : least_bytes_per_pixel};
}

// SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, four tile fields, Csiz, and three
// bytes a component.
std::optional<declared_size> codestream_size(const bytes& b, std::size_t at)
{
  if (!b.has(at, 42) || b.be(at, 2) != 0xFF4F || b.be(at + 2, 2) != 0xFF51)
    return std::nullopt;
  const std::uint64_t x = b.be(at + 8, 4), y = b.be(at + 12, 4), x0 = b.be(at + 16, 4), y0 = b.be(at + 20, 4);
  const std::uint64_t components = b.be(at + 40, 2);
  if (x0 >= x || y0 >= y || components == 0 || !b.has(at + 42, 3 * components))
    return std::nullopt;
  bool deep = false;
  for (std::uint64_t c = 0; c < components; ++c)
    deep = deep || deep_sample(b.data[at + 42 + 3 * c]);
  return declared_size{x - x0, y - y0, jpeg2000_bytes_per_pixel(components, deep)};
}

std::optional<declared_size> j2k_size(const bytes& b)
{
  return codestream_size(b, 0);
}

struct box
{
  bool is(const bytes& b, const char* tag) const { return b.tag_at(start + 4, tag); }

  std::size_t start, begin, end; // the box, its contents, past its end
};

// The box at `at` within [at, end): length 1 gives a 64-bit length, 0 runs to `end`. Empty
// when it does not fit.
std::optional<box> box_at(const bytes& b, std::size_t at, std::size_t end)
{
  if (at > end || end - at < 8)
    return std::nullopt;
  std::uint64_t length = b.be(at, 4);
  std::size_t header = 8;
  if (length == 1 && end - at >= 16) {
    length = b.be(at + 8, 8);
    header = 16;
  } else if (length == 0) {
    length = end - at;
  }
  if (length < header || length > end - at)
    return std::nullopt;
  return box{at, at + header, at + std::size_t(length)};
}

// 'ihdr' inside 'jp2h': HEIGHT, WIDTH, NC, BPC.
std::optional<declared_size> ihdr_size(const bytes& b, const box& header)
{
  for (auto inner = box_at(b, header.begin, header.end); inner; inner = box_at(b, inner->end, header.end)) {
    if (!inner->is(b, "ihdr") || inner->end - inner->begin < 11)
      continue;
    const unsigned depth = b.data[inner->begin + 10];
    return declared_size{b.be(inner->begin + 4, 4), b.be(inner->begin, 4),
                         jpeg2000_bytes_per_pixel(b.be(inner->begin + 8, 2), depth == 255 || deep_sample(depth))};
  }
  return std::nullopt;
}

std::optional<declared_size> larger(const std::optional<declared_size>& a, const std::optional<declared_size>& b)
{
  if (!a || !b)
    return a ? a : b;
  return larger(*a, *b);
}

// Both the image header and the codestream it holds: the codestream's SIZ is what the
// decoder allocates for, so it must be there and is measured too. Repeated boxes count at
// their largest.
std::optional<declared_size> jp2_size(const bytes& b)
{
  std::optional<declared_size> image, codestream;
  for (auto top = box_at(b, 0, b.size); top; top = box_at(b, top->end, b.size)) {
    if (top->is(b, "jp2h"))
      image = larger(image, ihdr_size(b, *top));
    else if (top->is(b, "jp2c"))
      codestream = larger(codestream, codestream_size(b, top->begin));
  }
  if (!image || !codestream)
    return std::nullopt;
  return larger(*image, *codestream);
}

// "FORM", length, "ILBM" or "PBM ", then chunks padded to even lengths. FreeImage allocates
// anew at every BMHD chunk: the largest counts. At most 24 bits a pixel.
std::optional<declared_size> iff_size(const bytes& b)
{
  if (!b.tag_at(0, "FORM") || !(b.tag_at(8, "ILBM") || b.tag_at(8, "PBM ")))
    return std::nullopt;
  std::optional<declared_size> largest;
  for (std::size_t at = 12; b.has(at, 8);) {
    const std::uint64_t length = b.be(at + 4, 4);
    if (b.tag_at(at, "BMHD")) {
      if (!b.has(at + 8, 20)) // the header's full 20 bytes, as FreeImage reads it
        return std::nullopt;
      largest = larger(largest, declared_size{b.be(at + 8, 2), b.be(at + 10, 2), least_bytes_per_pixel});
    }
    at += 8 + std::size_t(length) + std::size_t(length & 1);
  }
  return largest;
}
}

std::optional<declared_size> read_declared_size(header_format format, const unsigned char* data, std::size_t size)
{
  const bytes b{data, size};
  switch (format) {
  case header_format::dds: return dds_size(b);
  case header_format::sgi: return sgi_size(b);
  case header_format::j2k: return j2k_size(b);
  case header_format::jp2: return jp2_size(b);
  case header_format::iff: return iff_size(b);
  }
  return std::nullopt;
}
}
