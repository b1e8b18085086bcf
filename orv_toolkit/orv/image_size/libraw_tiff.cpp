// The TIFF structure LibRaw 0.20's parser follows, walked before LibRaw is given the data:
// its parser reads some counts into fixed arrays without checking them (a CFA pattern of 36
// values on a 2 x 2 pattern ends in SIGSEGV inside parse_tiff_ifd).
#include "orv/raw_decoder.h"

#include "orv/image_size/reader.h"

#include <cstring>
#include <set>

namespace orv
{
namespace
{
using image_size::bytes;

// Beyond any camera's file; LibRaw itself keeps ten image directories.
constexpr int max_directories = 128;
// LibRaw reads no more SubIFDs than this.
constexpr std::uint64_t max_sub_ifds = 1000;

constexpr std::uint64_t tag_cfa_repeat = 0x828d, tag_cfa_pattern = 0x828e, tag_kodak_cfa = 0xfd09;
constexpr std::uint64_t xtrans_values = 36;

// How LibRaw's parser reads a directory: as an image directory (parse_tiff_ifd), the EXIF
// directory (parse_exif) or one whose tags it only reads (GPS, Kodak's, a maker note's).
enum class directory_kind
{
  image,
  exif,
  plain
};

// Where a directory starts, the base its offsets count from, and its byte order.
struct place
{
  std::uint64_t at, base;
  bool little;
};

// LibRaw's bytes a value of each tag type takes; types it does not know take 1.
std::uint64_t unit_bytes(std::uint64_t type)
{
  static const unsigned char units[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 2, 8, 8, 8, 8};
  return type < sizeof units ? units[type] : 1;
}

class libraw_walk
{
public:
  explicit libraw_walk(const bytes& b) : b(b) {}

  std::string why;

  // A TIFF header at `at` whose offsets count from there (LibRaw's parse_tiff), and the
  // chain of image directories it names.
  void tiff(std::uint64_t at)
  {
    if (!b.has(at, 8))
      return;
    const bool little = b.data[at] == 'I';
    for (std::uint64_t next = number(little, at + 4, 4); next != 0 && why.empty();)
      next = directory({at + next, at, little}, directory_kind::image, true);
  }

private:
  const bytes& b;
  std::set<std::uint64_t> seen;

  std::uint64_t number(bool little, std::uint64_t at, int count) const
  {
    if (!b.has(std::size_t(at), std::size_t(count)))
      return 0;
    return little ? b.le(std::size_t(at), count) : b.be(std::size_t(at), count);
  }

  std::uint64_t refuse(const std::string& reason)
  {
    if (why.empty())
      why = reason;
    return 0;
  }

  // Walks one directory and what it points at; the next directory of a chain, 0 for none.
  std::uint64_t directory(const place& p, directory_kind kind, bool chained)
  {
    if (!why.empty() || !seen.insert(p.at).second)
      return 0;
    if (seen.size() > std::size_t(max_directories))
      return refuse("it has more than " + std::to_string(max_directories) + " directories");
    if (p.at > b.size || !b.has(std::size_t(p.at), 2))
      return refuse("a directory lies outside the file");
    const std::uint64_t entries = number(p.little, p.at, 2);
    // LibRaw reads nothing of such a directory and stops there.
    if ((kind == directory_kind::image && entries > 512) || entries > 1000)
      return 0;
    const std::uint64_t end = p.at + 2 + entries * 12;
    if (end + (chained ? 4 : 0) > b.size)
      return refuse("a directory runs past the end of the file");
    bool xtrans_repeat = false;
    for (std::uint64_t e = p.at + 2; e < end && why.empty(); e += 12)
      entry(p, kind, e, xtrans_repeat);
    return chained && why.empty() ? number(p.little, end, 4) : 0;
  }

  void entry(const place& p, directory_kind kind, std::uint64_t e, bool& xtrans_repeat)
  {
    const std::uint64_t tag = number(p.little, e, 2), count = number(p.little, e + 4, 4);
    const std::uint64_t data_bytes = count * unit_bytes(number(p.little, e + 2, 2));
    const std::uint64_t at = data_bytes > 4 ? p.base + number(p.little, e + 8, 4) : e + 8;
    // LibRaw reads 36 values of a pattern not announced as 6 x 6 into one row of its
    // 6 x 6 X-Trans array.
    const bool image = kind == directory_kind::image;
    if (image && (tag == tag_kodak_cfa || (tag == tag_cfa_pattern && !xtrans_repeat)) && count == xtrans_values)
      return void(refuse("its tag " + std::to_string(tag) + " holds 36 values, read as one row of a 6 x 6 pattern"));
    if (data_bytes > 4 && (at > b.size || data_bytes > b.size - at))
      return void(refuse("the data of its tag " + std::to_string(tag) + " lies outside the file"));
    const place here{at, p.base, p.little};
    if (tag == tag_cfa_repeat && image)
      xtrans_repeat = number(p.little, at, 2) == 6 && number(p.little, at + 2, 2) == 6;
    if (kind == directory_kind::exif && tag == 0x927c)
      maker_note(here);
    if (image)
      follow(here, tag, count);
  }

  // The directories an image directory's tags name, as LibRaw follows them.
  void follow(const place& p, std::uint64_t tag, std::uint64_t count)
  {
    const auto pointed = [&](std::uint64_t index) {
      return place{p.base + number(p.little, p.at + 4 * index, 4), p.base, p.little};
    };
    switch (tag) {
    case 330: // SubIFDs
      for (std::uint64_t k = 0; k < count && k < max_sub_ifds && why.empty(); ++k)
        directory(pointed(k), directory_kind::image, false);
      break;
    case 0xf000: directory(pointed(0), directory_kind::image, false); break; // Fuji's table
    case 34665: directory(pointed(0), directory_kind::exif, false); break;
    case 34853:                                                            // GPS
    case 0x8290:                                                           // Kodak's
    case 0xfe00: directory(pointed(0), directory_kind::plain, false); break;
    default: break;
    }
  }

  bool starts(std::uint64_t at, const char* text, std::size_t length) const
  {
    return b.has(std::size_t(at), length) && std::memcmp(b.data + at, text, length) == 0;
  }

  // A maker note's directory, found by its first bytes as parse_makernote finds it.
  void maker_note(const place& p)
  {
    const std::uint64_t m = p.at;
    if (starts(m, "Nikon\0\2", 7)) // its own TIFF header, 10 bytes in
      return tiff_maker_note(m + 10);
    if (starts(m, "OLYMPUS\0", 8) || starts(m, "PENTAX \0", 8)) {
      const bool little = starts(m + 8, "II", 2);
      directory({m + (b.data[m] == 'O' ? 12 : 10), m, little}, directory_kind::plain, false);
      return;
    }
    if (starts(m, "FUJIFILM", 8))
      return void(directory({m + 12, m, true}, directory_kind::plain, false));
    if (starts(m, "SONY", 4) || starts(m, "Panasonic\0", 10))
      return void(directory({m + 12, p.base, true}, directory_kind::plain, false));
    if (starts(m, "OLYMP\0", 6) || starts(m, "LEICA", 5) || starts(m, "Ricoh\0", 6))
      return void(directory({m + 8, p.base, p.little}, directory_kind::plain, false));
    if (starts(m, "AOC\0", 4) || starts(m, "QVC\0", 4))
      return void(directory({m + 6, p.base, p.little}, directory_kind::plain, false));
    // Not directories, or read by parsers of their own.
    static const char* const others[] = {"Nikon", "KDK", "VER", "IIII", "MMMM", "KC", "MLY", "EPSON", "SIGMA", "CMT3"};
    for (const char* other : others)
      if (starts(m, other, std::strlen(other)))
        return;
    directory(p, directory_kind::plain, false);
  }

  void tiff_maker_note(std::uint64_t header)
  {
    if (!b.has(std::size_t(header), 8) || header > b.size)
      return void(refuse("a maker note lies outside the file"));
    const bool little = b.data[header] == 'I';
    directory({header + number(little, header + 4, 4), header, little}, directory_kind::plain, false);
  }
};

// Data LibRaw parses as a TIFF from its first byte: "II" or "MM", not a Phase One file
// ("IIII"/"MMMM") or Canon's CIFF ("HEAPCCDR" at 6).
bool tiff_ordered(const bytes& b)
{
  if (!b.has(0, 8) || !(std::memcmp(b.data, "II", 2) == 0 || std::memcmp(b.data, "MM", 2) == 0))
    return false;
  if (std::memcmp(b.data, "IIII", 4) == 0 || std::memcmp(b.data, "MMMM", 4) == 0)
    return false;
  return !(b.has(6, 8) && std::memcmp(b.data + 6, "HEAPCCDR", 8) == 0);
}
}

std::string libraw_structure_refusal(const unsigned char* data, std::size_t size)
{
  const bytes b{data, size};
  if (!data || !tiff_ordered(b))
    return {};
  libraw_walk walk(b);
  walk.tiff(0);
  return walk.why;
}
}
