// GIF: the first frame's image descriptor and the logical screen.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <vector>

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

// The LZW codes of a frame's image data: its sub-blocks' bytes, least significant bit first.
class lzw_codes
{
public:
  lzw_codes(const bytes& b, std::size_t at) : b_(b), at_(at) {}

  // The next code of `size` bits; empty at the data's end (a zero-length sub-block, or the file's).
  std::optional<unsigned> next(unsigned size)
  {
    while (bits_ < size) {
      if (left_ == 0 && !next_block())
        return std::nullopt;
      for (; left_ > 0 && bits_ <= 56; --left_, bits_ += 8)
        accum_ |= std::uint64_t(b_.data[at_++]) << bits_;
    }
    const auto code = unsigned(accum_ & ((1u << size) - 1));
    accum_ >>= size;
    bits_ -= size;
    return code;
  }

  std::size_t blocks() const { return blocks_; } // sub-blocks begun

private:
  bool next_block()
  {
    if (!b_.has(at_, 1) || b_.data[at_] == 0 || !b_.has(at_ + 1, b_.data[at_]))
      return false;
    left_ = b_.data[at_++];
    ++blocks_;
    return true;
  }

  const bytes& b_;
  std::size_t at_;
  std::size_t left_ = 0, blocks_ = 0;
  std::uint64_t accum_ = 0;
  unsigned bits_ = 0;
};

constexpr unsigned lzw_entries = 4096;

// FreeImage's StringTable::Decompress resets the string of every root code (up to its 4,096
// entries for a minimum code size of 12) at each clear code, and stops when the frame's pixels
// are out (at the end of the sub-block it is in). Measured with FreeImage 3.18: about 3.3 ns an
// entry (median of three runs; 2.2 the least). Strings are kept whole, a length each here.
// Empty where it reads past its table (a code past 4,095 that is not the clear or end code,
// with a minimum code size of 12).
constexpr std::uint64_t freeimage_reset_work = 14;

std::optional<std::uint64_t> freeimage_lzw_work(const bytes& b, std::size_t at, unsigned minimum, std::uint64_t pixels)
{
  const unsigned clear = 1u << minimum, end = clear + 1;
  // The roots' strings, which a reset sets, are never replaced: only the others' lengths change.
  std::vector<std::uint64_t> length(lzw_entries, 0);
  std::fill(length.begin(), length.begin() + std::min(clear, lzw_entries), 1);
  unsigned next = 0, size = 0, mask = 0, old = lzw_entries;
  std::uint64_t resets = 0, out = 0;
  const auto reset = [&]() {
    next = end + 1, size = minimum + 1, mask = (1u << size) - 1, old = lzw_entries;
    resets += clear;
  };
  reset();
  lzw_codes codes(b, at);
  std::size_t done_in = 0; // the sub-block the pixels ran out in
  const auto more = [&]() {
    return (done_in == 0 || codes.blocks() == done_in) && resets * freeimage_reset_work <= decode_work_limit_bytes;
  };
  for (auto code = codes.next(size); code && more(); code = codes.next(size)) {
    if (*code > next || *code == end)
      break;
    if (*code == clear) {
      reset();
      continue;
    }
    if (*code >= lzw_entries)
      return std::nullopt;
    const bool grows = old != lzw_entries && next < lzw_entries;
    if (grows)
      length[next] = length[old] + 1;
    out += length[*code];
    if (grows && ++next < lzw_entries && (next & mask) == 0)
      ++size, mask |= next;
    old = *code;
    if (out >= pixels && done_in == 0)
      done_in = codes.blocks();
  }
  return decoded_bytes(resets, freeimage_reset_work, 1);
}

// Qt's QGIFFormat::decode walks each code's string through its prefix table, all of the first
// frame's codes, whatever the frame's size (pixels outside it are dropped). A string is as long
// as its prefix's and one; one that names a later entry (only a code past the table's end
// makes one) counts at the longest walk, 8,192 steps, where Qt stops with an error. Measured
// with Qt 5.15: about 4.7 ns a step (median of three runs). The steps past the frame's pixels
// count.
constexpr std::uint64_t qt_step_work = 19;
constexpr std::uint64_t qt_most_steps = 8192;

std::uint64_t qt_lzw_work(const bytes& b, std::size_t at, unsigned minimum, std::uint64_t pixels)
{
  const unsigned clear = 1u << minimum, end = clear + 1;
  std::vector<std::uint64_t> length(lzw_entries, 1); // qt_most_steps for a string that names a later entry
  unsigned size = minimum + 1, most = 2 * clear, max_code = clear + 2, old = 0;
  bool first = true;
  std::uint64_t steps = 0;
  lzw_codes codes(b, at);
  // The steps of the string `code` names; empty where Qt stops with an error.
  const auto walk = [&](unsigned code) -> std::optional<std::uint64_t> {
    if (code < clear + 2)
      return 1;
    if (code >= max_code || length[code] >= qt_most_steps)
      return std::nullopt;
    return length[code];
  };
  const auto more = [&steps, pixels]() {
    return steps <= pixels || (steps - pixels) * qt_step_work <= decode_work_limit_bytes;
  };
  for (auto code = codes.next(size); code && *code != end && more(); code = codes.next(size)) {
    if (*code == clear) {
      if (!first)
        size = minimum + 1, most = 2 * clear, max_code = clear + 2;
      first = true;
      continue;
    }
    if (first) {
      old = *code, first = false, ++steps;
      continue;
    }
    const bool past = *code >= max_code;
    const auto string = walk(past ? old : *code);
    if (!string) {
      steps += qt_most_steps;
      break;
    }
    steps += *string + past;
    if (max_code < lzw_entries) {
      length[max_code] = old < clear + 2 ? 2 : old < max_code ? length[old] + 1 : qt_most_steps;
      if (++max_code >= most && most < lzw_entries)
        most *= 2, ++size;
    }
    old = *code;
  }
  return decoded_bytes(steps > pixels ? steps - pixels : 0, qt_step_work, 1);
}

// The LZW work of the first frame, whose image descriptor is at `frame`, in both decoders;
// empty for a minimum code size past 12 (Qt refuses it; FreeImage reads past its table) or a
// code stream FreeImage reads past its table with.
std::optional<std::uint64_t> lzw_work(const bytes& b, std::size_t frame)
{
  const std::size_t table = b.data[frame + 9] & 0x80 ? 3 * (std::size_t(2) << (b.data[frame + 9] & 7)) : 0;
  const std::size_t at = frame + 10 + table;
  if (!b.has(at, 1))
    return 0;
  const unsigned minimum = b.data[at];
  if (minimum > 12)
    return std::nullopt;
  const std::uint64_t pixels = decoded_bytes(b.le(frame + 5, 2), b.le(frame + 7, 2), 1);
  const auto freeimage = freeimage_lzw_work(b, at + 1, minimum, pixels);
  if (!freeimage)
    return std::nullopt;
  return added_bytes(*freeimage, qt_lzw_work(b, at + 1, minimum, pixels));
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
    if (b.data[*at] == 0x2C && b.has(*at + 1, 9)) {
      const auto work = lzw_work(b, *at);
      if (!work)
        return std::nullopt;
      return covering(declared_size{b.le(*at + 5, 2), b.le(*at + 7, 2), peak_bytes_per_pixel(1, false),
                                    comments * comment_tag_bytes, added_bytes(comments * comment_tag_work, *work)},
                      qt_gif(b, *at));
    }
    if (b.data[*at] != 0x21)
      return std::nullopt;
  }
  return std::nullopt;
}
}
