// Radiance RGBE: the header lines as FreeImage's plugin reads them.
#include "orv/image_size/reader.h"

#include <cstdio>
#include <cstring>

namespace orv::image_size
{
namespace
{
constexpr std::size_t hdr_line = 256; // the plugin's line buffer

// The next line through its newline, as a C string (a NUL byte ends it early, as for the
// plugin); false when the data ends first or the line fills the buffer.
bool read_line(const bytes& b, std::size_t& at, char (&line)[hdr_line + 1])
{
  std::memset(line, 0, sizeof line);
  for (std::size_t i = 0; i < hdr_line; ++i) {
    if (!b.has(at, 1))
      return false;
    line[i] = char(b.data[at++]);
    if (line[i] == '\n')
      return true;
  }
  return false;
}
}

// "#?", lines up to an empty one (the format line among them), then the size line; the
// plugin decodes floats for three channels and reads a row through a buffer of 4 bytes a
// pixel.
std::optional<declared_size> hdr_size(const bytes& b)
{
  char line[hdr_line + 1];
  std::size_t at = 0;
  if (!read_line(b, at, line) || line[0] != '#' || line[1] != '?')
    return std::nullopt;
  bool format = false;
  for (;;) {
    if (!read_line(b, at, line))
      return std::nullopt;
    if (line[0] == 0 || line[0] == '\n')
      break;
    format = format || std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0;
  }
  int width = 0, height = 0;
  if (!format || !read_line(b, at, line) ||
      (std::sscanf(line, "-Y %d +X %d", &height, &width) < 2 && std::sscanf(line, "+X %d +Y %d", &height, &width) < 2))
    return std::nullopt;
  return declared_size{freeimage_side(std::uint32_t(width)), freeimage_side(std::uint32_t(height)),
                       peak_bytes_per_pixel(12, true), decoded_bytes(std::uint32_t(width), 4, 1)};
}
}
