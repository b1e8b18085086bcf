// Nearest-neighbour and bilinear scaling of image_unified, for every store.
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_geometry_support.h"
#include "orv/scope_timer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <memory>
#include <vector>

namespace orv
{
namespace
{
template <typename Impl>
using traits = image_store_traits<Impl>;

// A new image of the source's kind, pixels not set: 32-bit for every store, except that an
// 8-bit QImage keeps its format (and colour table).
template <typename Impl>
image_unified<Impl> new_like(const image_unified<Impl>&, int width, int height)
{
  return image_unified<Impl>(width, height, false);
}

image_unified<image_crossbreed> new_like(const image_unified<image_crossbreed>& source, int width, int height)
{
  if (source.bytes_per_pixel() != 1)
    return image_unified<image_crossbreed>(width, height, false);
  QImage same(width, height, source.format());
  same.setColorTable(source.colorTable());
  if (same.isNull() && width > 0 && height > 0)
    image_crossbreed::show_out_of_memory(width, height);
  image_unified<image_crossbreed> result;
  static_cast<image_crossbreed&>(result) = same;
  return result;
}

// FreeImage: a 32-bit bitmap of zeroes, converted to the source's pixel size.
image_unified<image_freeimage> new_like(const image_unified<image_freeimage>& source, int width, int height)
{
  image_unified<image_freeimage> result(width, height, false);
  if (source.bytes_per_pixel() != 4)
    result.set_bytes_per_pixel(source.bytes_per_pixel());
  return result;
}

// The result of scaled_bilinear before any pass: defined even when no pass runs.
template <typename Impl>
image_unified<Impl> bilinear_start(const image_unified<Impl>& source, int width, int height)
{
  image_unified<Impl> result(width, height, false);
  if (!detail::has_pixels(source)) {
    const typename traits<Impl>::pixel_type zero{};
    detail::fill_bands(result, &zero, int(sizeof zero));
  }
  return result;
}

image_unified<image_crossbreed> bilinear_start(const image_unified<image_crossbreed>& source, int width, int height)
{
  image_unified<image_crossbreed> result = new_like(source, width, height);
  result.QImage::fill(source.bytes_per_pixel() == 1 ? 0xFFu : 0xFFFFFFFFu);
  return result;
}

image_unified<image_freeimage> bilinear_start(const image_unified<image_freeimage>& source, int width, int height)
{
  return new_like(source, width, height);
}

template <typename P>
void gather(const unsigned char* in, unsigned char* out, const std::vector<int>& columns)
{
  const P* source = reinterpret_cast<const P*>(in);
  P* destination = reinterpret_cast<P*>(out);
  for (std::size_t x = 0; x < columns.size(); ++x)
    destination[x] = source[columns[x]];
}

// Rows [top, bottom] of `result` from the row and column tables; a row that
// repeats the previous source row is copied from the row above.
template <typename Impl>
void gather_rows(const Impl& source, Impl& result, const std::vector<int>& columns, const std::vector<int>& rows,
                 int top, int bottom, int bytes)
{
  int previous = -1;
  for (int y = top; y <= bottom; ++y) {
    const int sy = rows[std::size_t(y)];
    unsigned char* out = traits<Impl>::scan_line(result, y);
    if (sy == previous)
      std::memcpy(out, traits<Impl>::scan_line(result, y - 1), columns.size() * std::size_t(bytes));
    else if (bytes == 4)
      gather<std::uint32_t>(traits<Impl>::scan_line(source, sy), out, columns);
    else
      gather<unsigned char>(traits<Impl>::scan_line(source, sy), out, columns);
    previous = sy;
  }
}

// trunc(v) when it lies in 0 ... size - 1, else -1 (also for values no int can hold).
int inside_or_none(float v, int size)
{
  return v > -1.0f && v < float(size) ? int(v) : -1;
}

// The viewport pass of scaled_and_translated_fast on a zero-filled result.
template <typename Impl>
void sample_viewport(const Impl& source, image_unified<Impl>& result, int tx, int ty, float s, int bytes)
{
  const int sw = traits<Impl>::width(source), sh = traits<Impl>::height(source);
  std::vector<int> columns(std::size_t(traits<Impl>::width(result)));
  for (std::size_t x = 0; x < columns.size(); ++x)
    columns[x] = inside_or_none(float(x) * s + float(tx), sw);
  image_threaded_process<Impl>(result, detail::whole(result), [&](image_unified<Impl>& r, QRect band) {
    for (int y = band.top(); y <= band.bottom(); ++y) {
      const int sy = inside_or_none(float(y) * s + float(ty), sh);
      if (sy < 0)
        continue;
      const unsigned char* in = traits<Impl>::scan_line(source, sy);
      unsigned char* out = traits<Impl>::scan_line(r, y);
      for (std::size_t x = 0; x < columns.size(); ++x)
        if (columns[x] >= 0)
          std::memcpy(out + x * std::size_t(bytes), in + std::ptrdiff_t(columns[x]) * bytes, std::size_t(bytes));
    }
  });
}

// Source positions and 8-bit weights of the bilinear method along one axis.
struct bilinear_axis
{
  std::vector<int> index;
  std::vector<int> weight;

  // The weights as the column blend reads them: each one 4 times.
  std::vector<std::int16_t> weights4() const
  {
    std::vector<std::int16_t> w4(weight.size() * 4);
    for (std::size_t i = 0; i < w4.size(); ++i)
      w4[i] = static_cast<std::int16_t>(weight[i / 4]);
    return w4;
  }
};

// Float positions without offset: p = i * (source / destination).
bilinear_axis float_axis(int source, int destination)
{
  bilinear_axis a{std::vector<int>(std::size_t(destination)), std::vector<int>(std::size_t(destination))};
  const float ratio = float(source) / float(destination);
  for (int i = 0; i < destination; ++i) {
    const float p = float(i) * ratio;
    const int whole = int(p);
    a.weight[std::size_t(i)] = int((p - float(whole)) * 256.0f);
    a.index[std::size_t(i)] = std::min(whole, source - 1);
  }
  return a;
}

// Fixed point with 10 fraction bits and an offset of 480 units back.
bilinear_axis fixed_axis(int source, int destination)
{
  bilinear_axis a{std::vector<int>(std::size_t(destination)), std::vector<int>(std::size_t(destination))};
  const float step = float(source * 1024.0 / destination);
  const int offset = destination / source - 480;
  for (int i = 0; i < destination; ++i) {
    const int u = std::max(0, int(float(i) * step) + offset);
    a.index[std::size_t(i)] = std::min(u >> 10, source - 1);
    a.weight[std::size_t(i)] = (u & 1023) >> 2;
  }
  return a;
}

// Rows [top, bottom] of the bilinear result: each source row pair is blended into one row
// (with a copy of its last pixel behind it), then the columns of that row.
template <typename Impl>
void bilinear_rows(const Impl& source, Impl& result, const bilinear_axis& xs, const bilinear_axis& ys, int top,
                   int bottom, int bytes)
{
  const int sw = traits<Impl>::width(source), sh = traits<Impl>::height(source);
  std::vector<unsigned char> row(std::size_t(sw + 1) * std::size_t(bytes));
  const std::vector<std::int16_t> weights = xs.weights4();
  for (int y = top; y <= bottom; ++y) {
    const int iy = ys.index[std::size_t(y)];
    const int below = iy < sh - 1 ? iy + 1 : iy;
    detail::blend_rows(traits<Impl>::scan_line(source, iy), traits<Impl>::scan_line(source, below),
                       ys.weight[std::size_t(y)], row.data(), sw * bytes);
    std::memcpy(row.data() + std::ptrdiff_t(sw) * bytes, row.data() + std::ptrdiff_t(sw - 1) * bytes,
                std::size_t(bytes));
    detail::blend_columns(row.data(), xs.index.data(), weights.data(), traits<Impl>::scan_line(result, y),
                          int(xs.index.size()), bytes);
  }
}

// Runs `work(first row, end row)` on the pixel-range harness, whatever the row padding.
template <typename Impl>
void for_each_row_run(image_unified<Impl>& image, const std::function<void(int, int)>& work)
{
  using iterator = unified_pixel_iterator<Impl>;
  const std::ptrdiff_t stride = traits<Impl>::stride(image);
  image_threaded_process<Impl>(image, [&work, stride](image_unified<Impl>&, iterator begin, iterator end, unsigned) {
    const auto* first = reinterpret_cast<const unsigned char*>(begin.first);
    work(int((begin.bytes() - first) / stride), int((end.bytes() - first) / stride));
  });
}

// scaled_fast of the plain and QImage-backed stores.
template <typename Impl>
image_unified<Impl> nearest_scaled(const image_unified<Impl>& source, int width, int height)
{
  if (!detail::has_pixels(source))
    return source;
  detail::require_bytes(source, "scaled_fast", 1, 4);
  const int w = width >= 2 ? width : 1, h = height >= 2 ? height : 1;
  const int sw = traits<Impl>::width(source), sh = traits<Impl>::height(source);
  const float rx = float(sw) / float(w), ry = float(sh) / float(h);
  std::vector<int> columns(static_cast<std::size_t>(w)), rows(static_cast<std::size_t>(h));
  for (int x = 0; x < w; ++x)
    columns[std::size_t(x)] = detail::clamp_index(int(float(x) * rx), sw);
  for (int y = 0; y < h; ++y)
    rows[std::size_t(y)] = detail::clamp_index(int(float(y) * ry), sh);
  image_unified<Impl> result = new_like(source, w, h);
  if (!detail::made_at(result, w, h))
    return result;
  const int bytes = traits<Impl>::bytes_per_pixel(source);
  image_threaded_process<Impl>(result, detail::whole(result), [&](image_unified<Impl>& r, QRect band) {
    gather_rows<Impl>(source, r, columns, rows, band.top(), band.bottom(), bytes);
  });
  return result;
}

// FreeImage: bitmaps of 2 pixels or less come back as copies, sizes below 1 mean 10, 8-bit
// positions are rounded to the nearest pixel, 32-bit ones are 10-bit fixed point; the
// pixel-range harness runs the rows.
image_unified<image_freeimage> nearest_scaled(const image_unified<image_freeimage>& source, int width, int height)
{
  const int sw = source.width(), sh = source.height();
  if (sw <= 2 || sh <= 2)
    return source;
  detail::require_bytes(source, "scaled_fast", 1, 4);
  const int bytes = source.bytes_per_pixel();
  const int w = width >= 1 ? width : 10, h = height >= 1 ? height : 10;
  const auto table = [bytes](int count, int size, int target) {
    std::vector<int> t(static_cast<std::size_t>(count));
    const float ratio = float(size) / float(target);
    const std::int64_t step = std::int64_t(size) * 1024 / target;
    for (int i = 0; i < count; ++i)
      t[std::size_t(i)] = detail::clamp_index(
        bytes == 1 ? int(double(float(i) * ratio) + 0.5) : int((std::int64_t(i) * step + 512) / 1024), size);
    return t;
  };
  const std::vector<int> columns = table(w, sw, w), rows = table(h, sh, h);
  image_unified<image_freeimage> result = new_like(source, w, h);
  if (!detail::made_at(result, w, h) || result.bytes_per_pixel() != bytes)
    return image_unified<image_freeimage>();
  for_each_row_run(result, [&](int first, int end) {
    gather_rows<image_freeimage>(source, result, columns, rows, first, end - 1, bytes);
  });
  return result;
}

// scaled_and_translated_fast of the plain and QImage-backed stores.
template <typename Impl>
image_unified<Impl> viewport_of(const image_unified<Impl>& source, int tx, int ty, int width, int height, float s,
                                bool)
{
  using pixel_type = typename traits<Impl>::pixel_type;
  constexpr int bytes = int(sizeof(pixel_type));
  detail::require_bytes(source, "scaled_and_translated_fast", bytes);
  const int w = width > 0 ? width : 2, h = height > 0 ? height : 2;
  image_unified<Impl> result(w, h, false);
  if (!detail::made_at(result, w, h))
    return result;
  const pixel_type zero{};
  detail::fill_bands(result, &zero, bytes);
  sample_viewport<Impl>(source, result, tx, ty, s, bytes);
  return result;
}

// The smallest whole offset that maps viewport position `centre` to source pixel `middle`:
// trunc(centre * s + offset) == middle. Limited to what an int holds.
int centring_offset(int middle, int centre, float s)
{
  const float v = std::ceil(float(middle) - float(centre) * s);
  return v >= 2147483520.0f ? 2147483520 : (v <= -2147483520.0f ? -2147483520 : int(v));
}

// FreeImage: a stopwatch, sizes below 1 mean 10, sources narrower or lower than 3 give
// opaque black, 8- and 32-bit sources only. `centred` puts the source's centre pixel
// (width / 2, height / 2) on the viewport's (W / 2, H / 2) at every scale.
image_unified<image_freeimage> viewport_of(const image_unified<image_freeimage>& source, int tx, int ty, int width,
                                           int height, float s, bool centred)
{
  const int sw = source.width(), sh = source.height(), bytes = source.bytes_per_pixel();
  scope_timer timer("orv::image_unified<orv::image_freeimage> orv::image_unified<orv::image_freeimage>::"
                    "scaled_and_translated_fast(int, int, int, int, float, bool) const [Impl = orv::image_freeimage] " +
                    std::to_string(width) + "x" + std::to_string(height));
  timer.bytes = std::uint64_t(std::max(width, sw)) * std::uint64_t(std::max(height, sh)) * std::uint64_t(bytes);
  const int w = width > 0 ? width : 10, h = height > 0 ? height : 10;
  if (sw < 3 || sh < 3)
    return image_unified<image_freeimage>(w, h, true);
  if (bytes != 1 && bytes != 4)
    throw exception("ERROR: only 1 and 4 BPP supported");
  if (centred) {
    tx = centring_offset(sw / 2, w / 2, s);
    ty = centring_offset(sh / 2, h / 2, s);
  }
  image_unified<image_freeimage> result = new_like(source, w, h);
  if (!detail::made_at(result, w, h) || result.bytes_per_pixel() != bytes)
    return image_unified<image_freeimage>();
  sample_viewport<image_freeimage>(source, result, tx, ty, s, bytes);
  return result;
}

template <typename Impl>
void bilinear_method(const Impl& source, image_unified<Impl>& result, int bytes)
{
  const int sw = traits<Impl>::width(source), sh = traits<Impl>::height(source);
  const int w = traits<Impl>::width(result), h = traits<Impl>::height(result);
  scope_timer timer("upscaling");
  timer.bytes = std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(bytes);
  if (bytes == 4) {
    const bilinear_axis xs = float_axis(sw, w), ys = float_axis(sh, h);
    image_threaded_process<Impl>(result, detail::whole(result), [&](image_unified<Impl>& r, QRect band) {
      bilinear_rows<Impl>(source, r, xs, ys, band.top(), band.bottom(), 4);
    });
    return;
  }
  const bilinear_axis xs = fixed_axis(sw, w), ys = fixed_axis(sh, h);
  for_each_row_run(result, [&](int first, int end) {
    if (first < end)
      bilinear_rows<Impl>(source, result, xs, ys, first, end - 1, 1);
  });
}

// The source rows that destination row `s` of the column average reads: [first, last].
std::pair<int, int> rows_read(const detail::average_step& s)
{
  return {s.carry >= 0 ? s.carry : s.first, s.tail >= 0 ? s.tail : s.last - 1};
}

// Exact area average in two separable passes: each source row is averaged across into a
// row of T (result width), then T's columns are averaged down into the result. The passes
// run together per band of result rows, and T lives only as a ring of the few rows that one
// result row reads, so T never travels through memory; every value is the same as with a
// whole T.
template <typename Impl>
void area_method(const Impl& source, image_unified<Impl>& result, int bytes)
{
  const int sw = traits<Impl>::width(source), sh = traits<Impl>::height(source);
  const int w = traits<Impl>::width(result), h = traits<Impl>::height(result);
  const detail::average_plan across = detail::make_average_plan(sw, w);
  const detail::average_plan down = detail::make_average_plan(sh, h);
  int ring_rows = 1;
  for (const auto& step : down.steps)
    ring_rows = std::max(ring_rows, rows_read(step).second - rows_read(step).first + 1);
  const std::size_t t_stride = std::size_t(w) * std::size_t(bytes);
  image_threaded_process<Impl>(result, detail::whole(result), [&](image_unified<Impl>& r, QRect band) {
    const std::unique_ptr<unsigned char[]> ring(new unsigned char[t_stride * std::size_t(ring_rows)]);
    std::vector<const unsigned char*> t_rows(static_cast<std::size_t>(sh));
    int made = -1; // the last row of T made in this band
    for (int j = band.top(); j <= band.bottom(); ++j) {
      const detail::average_step& step = down.steps[std::size_t(j)];
      const auto [first, last] = rows_read(step);
      for (int y = std::max(first, made + 1); y <= last; ++y) {
        unsigned char* row = ring.get() + std::size_t(y % ring_rows) * t_stride;
        detail::average_row(traits<Impl>::scan_line(source, y), row, across, bytes);
        t_rows[std::size_t(y)] = row;
      }
      made = std::max(made, last);
      detail::average_rows(t_rows.data(), 0, step, down.scale, traits<Impl>::scan_line(r, j), int(t_stride));
    }
  });
}
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::scaled_fast(int width, int height) const
{
  return nearest_scaled(*this, width, height);
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::scaled_and_translated_fast(int tx, int ty, int width, int height, float s,
                                                                    bool centred) const
{
  return viewport_of(*this, tx, ty, width, height, s, centred);
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::scaled_bilinear(int width, int height) const
{
  const int bpp = traits<Impl>::bytes_per_pixel(*this);
  if (detail::has_pixels(*this))
    orv_assert(bpp==1||bpp==4);
  const int w = width > 0 ? width : 10, h = height > 0 ? height : 10;
  image_unified result = bilinear_start(*this, w, h);
  if (!detail::has_pixels(*this) || !detail::made_at(result, w, h))
    return result;
  if (traits<Impl>::width(*this) < w || traits<Impl>::height(*this) < h)
    bilinear_method<Impl>(*this, result, bpp);
  else
    area_method<Impl>(*this, result, bpp);
  return result;
}

#define ORV_SCALE_INSTANCES(Impl)                                                                            \
  template image_unified<Impl> image_unified<Impl>::scaled_fast(int, int) const;                            \
  template image_unified<Impl> image_unified<Impl>::scaled_and_translated_fast(int, int, int, int, float, bool) \
    const;                                                                                                   \
  template image_unified<Impl> image_unified<Impl>::scaled_bilinear(int, int) const;

ORV_SCALE_INSTANCES(image_simple<1>)
ORV_SCALE_INSTANCES(image_simple<4>)
ORV_SCALE_INSTANCES(image_crossbreed)
ORV_SCALE_INSTANCES(image_freeimage)
}
