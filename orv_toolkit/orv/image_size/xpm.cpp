// XPM: the values string and what the decoders keep of the colours and pixels, as
// FreeImage's plugin and Qt's handler each read them.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace orv::image_size
{
namespace
{
// A string's characters between its quotes.
struct quoted
{
  std::size_t begin, end;

  std::uint64_t length() const { return end - begin; }
};

// The next string from `at`: past a '"', up to the next one; empty when the data ends first.
std::optional<quoted> next_string(const bytes& b, std::size_t& at)
{
  const auto* data = reinterpret_cast<const char*>(b.data);
  const auto* open = at < b.size ? static_cast<const char*>(std::memchr(data + at, '"', b.size - at)) : nullptr;
  const auto* close = open ? static_cast<const char*>(std::memchr(open + 1, '"', b.size - std::size_t(open + 1 - data)))
                           : nullptr;
  if (!close)
    return std::nullopt;
  at = std::size_t(close + 1 - data);
  return quoted{std::size_t(open + 1 - data), std::size_t(close - data)};
}

// "width height colours characters-per-pixel", read with the decoders' own pattern (so that
// numbers beyond an int come out as they see them).
struct values
{
  int width = 0, height = 0, colours = 0, chars = 0;
};

std::optional<values> values_of(const bytes& b, const quoted& text)
{
  const std::string copy(reinterpret_cast<const char*>(b.data) + text.begin, text.length());
  values v;
  if (std::sscanf(copy.c_str(), "%d %d %d %d", &v.width, &v.height, &v.colours, &v.chars) != 4 || v.width <= 0 ||
      v.height <= 0 || v.colours <= 0 || v.chars <= 0)
    return std::nullopt;
  return v;
}

// The most distinct pixel keys of `chars` characters the data can hold (each key is in it).
std::uint64_t most_keys(const bytes& b, int chars)
{
  const std::uint64_t in_data = b.size / std::uint64_t(chars) + 1;
  return chars < 4 ? std::min<std::uint64_t>(in_data, std::uint64_t(1) << (8 * chars)) : in_data;
}

// FreeImage: the values string after the first '{', then a string a colour and one a row.
// It allocates the image (24 bits beyond 256 colours, else 8) at once, then maps every key it
// meets, unknown ones too, in a tree of strings; each string is built up and copied. A row
// shorter than its pixels would be read past its end: `reads_past` tells.
std::optional<declared_size> freeimage_xpm(const bytes& b, bool& reads_past)
{
  const auto* brace = static_cast<const unsigned char*>(std::memchr(b.data, '{', b.size));
  std::size_t at = brace ? std::size_t(brace - b.data) + 1 : b.size;
  const auto text = next_string(b, at);
  const auto v = text ? values_of(b, *text) : std::nullopt;
  if (!v)
    return std::nullopt;
  std::uint64_t longest = text->length();
  for (int colour = 0; colour < v->colours; ++colour) {
    const auto spec = next_string(b, at);
    if (!spec)
      break;
    longest = std::max(longest, spec->length());
  }
  const std::uint64_t row = decoded_bytes(std::uint64_t(v->width), std::uint64_t(v->chars), 1);
  for (int y = 0; y < v->height; ++y) {
    const auto pixels = next_string(b, at);
    reads_past = pixels && pixels->length() < row;
    if (!pixels || reads_past)
      break;
    longest = std::max(longest, pixels->length());
  }
  const std::uint64_t node = 96 + (v->chars > 15 ? std::uint64_t(v->chars) + 1 : 0);
  return declared_size{std::uint64_t(v->width), std::uint64_t(v->height),
                       peak_bytes_per_pixel(v->colours > 256 ? 3 : 1, false),
                       added_bytes(decoded_bytes(most_keys(b, v->chars), node, 1), decoded_bytes(longest, 3, 1))};
}

// Qt: "/* XPM" and the rest of that line (of up to 199 bytes), then the values string; sides
// up to 32767, up to 15 characters a pixel. It decodes 8 bits up to 256 colours, else 32,
// maps every key it meets, and splits a colour string into a list of its words.
std::optional<declared_size> qt_xpm(const bytes& b)
{
  if (!b.has(0, 6) || std::memcmp(b.data, "/* XPM", 6) != 0)
    return std::nullopt;
  const auto* newline = static_cast<const unsigned char*>(std::memchr(b.data, '\n', std::min<std::size_t>(b.size, 199)));
  std::size_t at = newline ? std::size_t(newline - b.data) + 1 : std::min<std::size_t>(b.size, 199);
  const auto text = next_string(b, at);
  const auto v = text ? values_of(b, *text) : std::nullopt;
  if (!v || v->width > 32767 || v->height > 32767 || v->chars > 15)
    return std::nullopt;
  std::uint64_t longest = text->length();
  for (auto more = next_string(b, at); more; more = next_string(b, at))
    longest = std::max(longest, more->length());
  return declared_size{std::uint64_t(v->width), std::uint64_t(v->height),
                       v->colours > 256 ? least_bytes_per_pixel : peak_bytes_per_pixel(1, false),
                       added_bytes(decoded_bytes(most_keys(b, v->chars), 64, 1), decoded_bytes(longest, 48, 1))};
}
}

// FreeImage's reading, counting no less than Qt's; data FreeImage would read past is not sized.
std::optional<declared_size> xpm_size(const bytes& b)
{
  bool reads_past = false;
  const auto freeimage = freeimage_xpm(b, reads_past);
  return reads_past ? std::nullopt : covering(freeimage, qt_xpm(b));
}
}
