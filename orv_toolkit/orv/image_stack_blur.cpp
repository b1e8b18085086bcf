// The stack blur of image_unified: a tent of radius r along the rows, then along the
// columns, with running sums and a quotient table in place of divisions. The rows pass
// leaves its rounded results (0..255 per byte) in the image itself, so the only working
// memory is the table and the windows.
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_pixel_rows.h"
#include "orv/image_unified.h"
#include "orv/scope_timer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace orv
{
namespace
{
// The four bytes of a pixel (blue, green, red, alpha) summed side by side.
using channels = std::int32_t __attribute__((vector_size(16)));

// Weighted sums reach 255 * (r + 1)^2, which must stay a signed 32-bit int.
constexpr int largest_radius = 2900;

// Rows and columns are blurred in batches side by side, so that every step touches one
// short run of memory per batch and the lanes' sums are independent work.
// Columns take wide batches: each row step then reads one long run instead of touching a
// new page for a few pixels.
constexpr int row_batch = 8, column_batch = 256, lane_batch = column_batch;

using pixel_bytes = std::uint8_t __attribute__((vector_size(4)));

channels unpack(std::uint32_t w)
{
  pixel_bytes b;
  std::memcpy(&b, &w, 4);
  return __builtin_convertvector(b, channels);
}

// The quotient table: entry i holds i / (r + 1)^2, for every weighted sum a window can reach.
struct blur_table
{
  int r;
  int div; // window length 2r + 1
  std::unique_ptr<int[]> quotient;

  explicit blur_table(int r) : r(r), div(2 * r + 1)
  {
    const int divsum = ((2 * r + 2) >> 1) * ((2 * r + 2) >> 1);
    const std::uint32_t length = std::uint32_t(divsum) << 8;
    quotient.reset(new int[length]);
    for (std::uint32_t i = 0; i < length; ++i)
      quotient[i] = int(i / std::uint32_t(divsum));
  }

  std::uint32_t packed(channels s) const
  {
    return std::uint32_t(quotient[s[3]]) << 24 | std::uint32_t(quotient[s[2]]) << 16 |
           std::uint32_t(quotient[s[1]]) << 8 | std::uint32_t(quotient[s[0]]);
  }
};

// A run of lanes (rows or columns) blurred side by side, in place: pixel k of lane c is
// base[c * lane_step + k * step]. Each lane keeps three running sums per channel: the
// weighted sum of its window, the entries after the centre (in) and those up to and
// including it (out). The lanes move in step, so they share the ring position; ring entry
// j of lane c is ring[j * lanes + c]. A window reads up to r + 1 pixels ahead of the one it
// writes; the only pixel read after being written feeds the window beyond the lane's end.
struct lane_run
{
  std::uint32_t* base;
  std::ptrdiff_t lane_step, step;
  int length, lanes;

  std::uint32_t& at(int c, int k) const { return base[c * lane_step + k * step]; }
};

void blur_lanes(const blur_table& t, const lane_run& run, channels* ring)
{
  const int r = t.r, div = t.div, n = run.lanes, last = run.length - 1;
  channels sum[lane_batch], in[lane_batch], out[lane_batch];
  for (int c = 0; c < n; ++c)
    sum[c] = in[c] = out[c] = channels{};
  for (int i = -r; i <= r; ++i)
    for (int c = 0; c < n; ++c) {
      const channels v = unpack(run.at(c, std::min(last, std::max(i, 0))));
      ring[(i + r) * n + c] = v;
      sum[c] += v * (r + 1 - (i < 0 ? -i : i));
      (i > 0 ? in[c] : out[c]) += v;
    }
  int sp = r;
  for (int k = 0; k <= last; ++k) {
    const int far = std::min(k + r + 1, last);
    channels* oldest = ring + std::ptrdiff_t(sp - r + div >= div ? sp - r : sp - r + div) * n;
    sp = sp + 1 == div ? 0 : sp + 1;
    const channels* centre = ring + std::ptrdiff_t(sp) * n;
    for (int c = 0; c < n; ++c) {
      run.at(c, k) = t.packed(sum[c]);
      sum[c] -= out[c];
      out[c] -= oldest[c];
      oldest[c] = unpack(run.at(c, far));
      in[c] += oldest[c];
      sum[c] += in[c];
      out[c] += centre[c];
      in[c] -= centre[c];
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
  const blur_table t(radius);
  std::unique_ptr<channels[]> ring(new channels[std::size_t(t.div) * lane_batch]);
  detail::detach_pixels(*this);
  std::uint32_t* const first = detail::row_of<std::uint32_t>(*this, 0);
  const std::ptrdiff_t line = traits::stride(*this) / 4;
  for (int y = 0; y < h; y += row_batch)
    blur_lanes(t, {first + y * line, line, 1, w, std::min(row_batch, h - y)}, ring.get());
  for (int x = 0; x < w; x += column_batch)
    blur_lanes(t, {first + x, 1, line, h, std::min(column_batch, w - x)}, ring.get());
}

template void image_unified<image_simple<1>>::blur(int);
template void image_unified<image_simple<3>>::blur(int);
template void image_unified<image_simple<4>>::blur(int);
template void image_unified<image_crossbreed>::blur(int);
template void image_unified<image_freeimage>::blur(int);
}
