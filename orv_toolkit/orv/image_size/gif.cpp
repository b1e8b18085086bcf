// GIF: the first frame's image descriptor and the logical screen.
#include "orv/image_size/reader.h"

#include <algorithm>

namespace orv::image_size
{
namespace
{
// What follows a GIF block's label: sub-blocks of a length byte and that many bytes, up to a
// zero length. Where the next block starts; empty when the data ends first.
std::optional<std::size_t> past_sub_blocks(const bytes& b, std::size_t at)
{
  for (;;) {
    if (!b.has(at, 1))
      return std::nullopt;
    const std::size_t length = b.data[at];
    if (length == 0)
      return at + 1;
    at += 1 + length;
  }
}

// The image Qt's handler (5.15) decodes the first frame into, whose image descriptor is at
// `frame`: the logical screen, 32 bits a pixel, whatever the frame (its test for a screen too
// large to believe, more than ten times the frame and 16384, never passes for 16-bit sides;
// the frame's extent stands in for a side of zero), with a frame-sized buffer to restore what
// a frame covered. A screen of 16384 x 16384 pixels or more fails before anything is
// allocated: nothing then.
std::optional<declared_size> qt_gif(const bytes& b, std::size_t frame)
{
  constexpr std::uint64_t most_pixels = 16384 * 16384;
  const std::uint64_t left = b.le(frame + 1, 2), top = b.le(frame + 3, 2);
  const std::uint64_t width = b.le(frame + 5, 2), height = b.le(frame + 7, 2);
  const auto side = [](std::uint64_t screen, std::uint64_t start, std::uint64_t frame_side) {
    return screen == 0 ? start + frame_side : screen;
  };
  const std::uint64_t screen_width = side(b.le(6, 2), left, width), screen_height = side(b.le(8, 2), top, height);
  if (screen_width * screen_height >= most_pixels)
    return std::nullopt;
  return declared_size{screen_width, screen_height, least_bytes_per_pixel,
                       decoded_bytes(width, height, least_bytes_per_pixel)};
}

// FreeImage's plugin walks every block of the file when it opens it and makes each comment
// extension a metadata tag of its own ("Comment0", "Comment1", ...), which the stores'
// conversion copies: about 450 bytes and 17 to 28 us a comment, measured with FreeImage 3.18
// (a million empty ones, 3 MB of file, take 28 s). A tag counts as a pass over 64 KB, so a
// file is refused at about 120,000 of them (some 2 s).
constexpr std::uint64_t comment_tag_bytes = 512;
constexpr std::uint64_t comment_tag_work = 65536;

// The comment extensions from `at` (past the global colour table) up to the trailer; none when
// the data ends first or a block is not one the plugin knows (it then fails to open the file).
std::uint64_t freeimage_comments(const bytes& b, std::size_t at)
{
  std::uint64_t comments = 0;
  while (b.has(at, 1)) {
    const unsigned block = b.data[at];
    if (block == 0x3B)
      return comments;
    std::optional<std::size_t> next;
    if (block == 0x2C && b.has(at, 10))
      next = past_sub_blocks(b, at + 11 + (b.data[at + 9] & 0x80 ? 3 * (std::size_t(2) << (b.data[at + 9] & 7)) : 0));
    else if (block == 0x21)
      next = past_sub_blocks(b, at + 2);
    if (!next)
      return 0;
    comments += block == 0x21 && b.data[at + 1] == 0xFE;
    at = *next;
  }
  return 0;
}
}

// FreeImage decodes a GIF's first frame alone, allocated at its image descriptor's size (not
// the logical screen's) at up to 8 bits: the blocks before it are skipped as its plugin
// skips them. Qt's handler decodes it into the screen (see qt_gif), which counts too.
std::optional<declared_size> gif_size(const bytes& b)
{
  if (!b.has(0, 13) || (std::memcmp(b.data, "GIF87a", 6) != 0 && std::memcmp(b.data, "GIF89a", 6) != 0))
    return std::nullopt;
  std::size_t table = 0;
  if (b.data[10] & 0x80) // the global colour table
    table = 3 * (std::size_t(2) << (b.data[10] & 7));
  const std::uint64_t comments = freeimage_comments(b, 13 + table);
  // Extensions (a label, then sub-blocks) up to the first image descriptor: left, top, width,
  // height, flags. The trailer, or a block the plugin refuses, means no frame.
  for (std::optional<std::size_t> at = 13 + table; at && b.has(*at, 1); at = past_sub_blocks(b, *at + 2)) {
    if (b.data[*at] == 0x2C && b.has(*at + 1, 9))
      return covering(declared_size{b.le(*at + 5, 2), b.le(*at + 7, 2), peak_bytes_per_pixel(1, false),
                                    comments * comment_tag_bytes, comments * comment_tag_work},
                      qt_gif(b, *at));
    if (b.data[*at] != 0x21)
      return std::nullopt;
  }
  return std::nullopt;
}
}
