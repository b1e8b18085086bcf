// The stack blur of image_unified: a tent of radius r along the rows, then along the
// columns, with running sums and a quotient table in place of divisions.
#include "orv/image_crossbreed.h"
#include "orv/image_pixel_rows.h"
#include "orv/image_unified.h"
#include "orv/scope_timer.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orv
{
namespace
{
// The four bytes of a pixel (blue, green, red, alpha) summed side by side.
using channels = std::int32_t __attribute__((vector_size(16)));

// Weighted sums reach 255 * (r + 1)^2, which must stay a signed 32-bit int.
constexpr int largest_radius = 2900;

// Columns are blurred in strips so that every row step reads and writes one short run.
constexpr int strip_columns = 16;

channels unpack(std::uint32_t w)
{
  return channels{std::int32_t(w & 255), std::int32_t(w >> 8 & 255), std::int32_t(w >> 16 & 255),
                  std::int32_t(w >> 24)};
}

// One running window: weighted sum, the entries after the centre (in) and those up to and
// including it (out), and the ring of the window's 2r + 1 entries.
struct window
{
  channels sum{}, in{}, out{};

  void start(int r, const channels* ring)
  {
    sum = in = out = channels{};
    for (int i = -r; i <= r; ++i) {
      const channels c = ring[i + r];
      sum += c * (r + 1 - (i < 0 ? -i : i));
      if (i > 0)
        in += c;
      else
        out += c;
    }
  }

  // Drops the oldest entry, takes `next` in its place and moves the centre on by one.
  void advance(channels* ring, int& sp, int r, int div, channels next)
  {
    sum -= out;
    int oldest = sp - r + div;
    if (oldest >= div)
      oldest -= div;
    out -= ring[oldest];
    ring[oldest] = next;
    in += next;
    sum += in;
    if (++sp == div)
      sp = 0;
    out += ring[sp];
    in -= ring[sp];
  }
};

struct blur_tables
{
  int r;
  int div;
  std::unique_ptr<int[]> quotient; // entry i: i / (r + 1)^2
  std::unique_ptr<int[]> edge;     // far-edge index per column, then per row

  blur_tables(int r, int longest) : r(r), div(2 * r + 1)
  {
    const int divsum = ((2 * r + 2) >> 1) * ((2 * r + 2) >> 1);
    const std::uint32_t length = std::uint32_t(divsum) << 8;
    quotient.reset(new int[length]);
    edge.reset(new int[std::size_t(longest)]);
    for (std::uint32_t i = 0; i < length; ++i)
      quotient[i] = int(i / std::uint32_t(divsum));
  }

  channels divided(channels s) const
  {
    return channels{quotient[s[0]], quotient[s[1]], quotient[s[2]], quotient[s[3]]};
  }

  std::uint32_t packed(channels s) const
  {
    return std::uint32_t(quotient[s[3]]) << 24 | std::uint32_t(quotient[s[2]]) << 16 |
           std::uint32_t(quotient[s[1]]) << 8 | std::uint32_t(quotient[s[0]]);
  }
};

void blur_row(const blur_tables& t, const std::uint32_t* pixels, int w, channels* plane, channels* ring)
{
  const int r = t.r;
  for (int i = -r; i <= r; ++i)
    ring[i + r] = unpack(pixels[std::min(w - 1, std::max(i, 0))]);
  window win;
  win.start(r, ring);
  int sp = r;
  for (int x = 0; x < w; ++x) {
    plane[x] = t.divided(win.sum);
    win.advance(ring, sp, r, t.div, unpack(pixels[t.edge[x]]));
  }
}

// Columns [x0, x0 + n) of the planes, written back as pixels through `row`.
template <typename Row>
void blur_strip(const blur_tables& t, const channels* plane, int w, int h, int x0, int n, channels* rings, Row row)
{
  const int r = t.r;
  window win[strip_columns];
  int sp[strip_columns];
  for (int c = 0; c < n; ++c) {
    channels* ring = rings + std::ptrdiff_t(c) * t.div;
    for (int i = -r; i <= r; ++i)
      ring[i + r] = plane[std::ptrdiff_t(std::min(h - 1, std::max(i, 0))) * w + x0 + c];
    win[c].start(r, ring);
    sp[c] = r;
  }
  for (int y = 0; y < h; ++y) {
    std::uint32_t* out = row(y) + x0;
    const channels* next = plane + std::ptrdiff_t(t.edge[y]) * w + x0;
    for (int c = 0; c < n; ++c) {
      out[c] = t.packed(win[c].sum);
      win[c].advance(rings + std::ptrdiff_t(c) * t.div, sp[c], r, t.div, next[c]);
    }
  }
}
}

template <typename Impl>
void image_unified<Impl>::blur(int radius)
{
  using traits = image_store_traits<Impl>;
  scope_timer timer("blur");
  if (radius < 1)
    return;
  if (radius > largest_radius)
    throw exception("ERROR: stack blur currently only available for a radius of up to 2900.");
  detail::require_bytes_per_pixel(*this, 4, "stack blur");
  if (detail::store_pixel_bytes<Impl>() != 4)
    throw exception("ERROR: stack blur currently only available for a bpp of 4.");
  const int w = traits::width(*this), h = traits::height(*this);
  if (w <= 0 || h <= 0)
    return;
  blur_tables t(radius, std::max(w, h));
  std::unique_ptr<channels[]> plane(new channels[std::size_t(w) * std::size_t(h)]);
  std::unique_ptr<channels[]> rings(new channels[std::size_t(t.div) * strip_columns]);
  detail::detach_pixels(*this);
  for (int x = 0; x < w; ++x)
    t.edge[x] = std::min(x + radius + 1, w - 1);
  for (int y = 0; y < h; ++y)
    blur_row(t, detail::row_of<std::uint32_t>(*this, y), w, plane.get() + std::ptrdiff_t(y) * w, rings.get());
  for (int y = 0; y < h; ++y)
    t.edge[y] = std::min(y + radius + 1, h - 1);
  const auto row = [this](int y) { return detail::row_of<std::uint32_t>(*this, y); };
  for (int x0 = 0; x0 < w; x0 += strip_columns)
    blur_strip(t, plane.get(), w, h, x0, std::min(strip_columns, w - x0), rings.get(), row);
}

template void image_unified<image_simple<1>>::blur(int);
template void image_unified<image_simple<3>>::blur(int);
template void image_unified<image_simple<4>>::blur(int);
template void image_unified<image_crossbreed>::blur(int);
}
