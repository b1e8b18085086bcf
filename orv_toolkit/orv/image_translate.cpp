// Fill, translation and 8-bit plane packing of image_unified, for every store.
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_geometry_support.h"
#include "orv/scope_timer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orv
{
namespace
{
using plane = image_unified<image_simple<1>>;

// Gives width times height times bytes per pixel in 64 bits, with negative factors counted as 0.
// Here it only feeds the timer's byte figure.
template <typename Impl>
std::uint64_t byte_count(const Impl& image)
{
  using traits = image_store_traits<Impl>;
  return std::uint64_t(std::max(0, traits::width(image))) * std::uint64_t(std::max(0, traits::height(image))) *
         std::uint64_t(std::max(0, traits::bytes_per_pixel(image)));
}

// The store of `result` replaces that of `image`: moved, so a FreeImage bitmap arrives
// without the profile and transforms of the image it replaces; QImages are swapped.
template <typename Impl>
void take_over(Impl& image, Impl& result)
{
  image = std::move(result);
}

void take_over(image_crossbreed& image, image_crossbreed& result)
{
  image.swap_pixels(result);
}

bool same_size(const plane& p, int width, int height)
{
  return p.width == width && p.height == height;
}

// Copies the rows of `source` that land in rows [top, bottom] of `result` after the shift.
template <typename Impl>
void copy_shifted_rows(const Impl& source, Impl& result, std::int64_t dx, std::int64_t dy, int top, int bottom)
{
  using traits = image_store_traits<Impl>;
  // Rows are copied as whole store pixels of this size.
  constexpr int bytes = int(sizeof(typename traits::pixel_type));
  // Gives the pixels per row that stay inside after the horizontal shift. Width 100 with dx -30
  // leaves 70; a shift of the whole width or more copies nothing and leaves the fill.
  const std::int64_t n = std::int64_t(traits::width(source)) - (dx < 0 ? -dx : dx);
  if (n <= 0)
    return;
  // Destination rows are limited to the band and to rows whose source row y - dy exists. Height
  // 50, dy 10 and band 0-31 copy rows 10-31 from source rows 0-21.
  const std::int64_t first = std::max<std::int64_t>(top, dy);
  const std::int64_t last = std::min<std::int64_t>(bottom, traits::height(source) - 1 + dy);
  // A positive dx writes from pixel dx of the result, reading from pixel 0 of the source; a
  // negative dx writes at 0, reading from pixel -dx. The 64-bit parameters keep the negation and
  // the offsets out of int overflow.
  for (std::int64_t y = first; y <= last; ++y)
    std::memcpy(traits::scan_line(result, int(y)) + std::max<std::int64_t>(0, dx) * bytes,
                traits::scan_line(source, int(y - dy)) + std::max<std::int64_t>(0, -dx) * bytes,
                std::size_t(n * bytes));
}
}

template <typename Impl>
void image_unified<Impl>::fill(store_pixel value)
{
  // The store's pixel size is checked against store_pixel before writing, because the value is
  // written at that stride.
  detail::require_bytes(*this, "fill", int(sizeof value));
  detail::fill_bands(*this, &value, int(sizeof value));
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::translated(int dx, int dy, store_pixel value) const
{
  using traits = image_store_traits<Impl>;
  // This return comes before the size check, so (0, 0) copies any store.
  if (dx == 0 && dy == 0)
    return *this;
  detail::require_bytes(*this, "translated", int(sizeof value));
  const int w = traits::width(*this), h = traits::height(*this);
  // The result is allocated unfilled and then filled with `value` before the copy. Uncovered
  // pixels keep `value` and the shifted rows overwrite the rest; the reverse order would wipe the
  // content.
  image_unified result(w, h, false);
  // A store not made at w x h is returned as it is, unfilled and unshifted.
  if (!detail::made_at(result, w, h))
    return result;
  detail::fill_bands(result, &value, int(sizeof value));
  const Impl& source = *this;
  // Each band copies only its own rows, so the bands write disjoint parts of the result.
  image_threaded_process<Impl>(result, detail::whole(result), [&source, dx, dy](image_unified& r, QRect band) {
    copy_shifted_rows<Impl>(source, r, dx, dy, band.top(), band.bottom());
  });
  return result;
}

template <typename Impl>
void image_unified<Impl>::pack(const plane& red, const plane& green)
{
  using traits = image_store_traits<Impl>;
  scope_timer timer("pack");
  timer.bytes = byte_count<Impl>(*this);
  // The red plane sets the size, so red always passes the size check below.
  const int w = red.width, h = red.height;
  // Made with fill on, so blue, alpha, and green from a skipped plane keep the filled value.
  image_unified result(w, h, true);
  if (!detail::made_at(result, w, h))
    return;
  const plane* r = same_size(red, w, h) ? &red : nullptr;
  const plane* g = same_size(green, w, h) ? &green : nullptr;
  image_threaded_process<Impl>(result, detail::whole(result), [r, g](image_unified& img, QRect band) {
    for (int y = band.top(); y <= band.bottom(); ++y) {
      unsigned char* out = traits::scan_line(img, y);
      const std::ptrdiff_t row = std::ptrdiff_t(y) * band.width();
      for (int x = 0; x < band.width(); ++x) {
        if (r)
          out[4 * x + 2] = r->data[row + x];
        if (g)
          out[4 * x + 1] = g->data[row + x];
      }
    }
  });
  // The result replaces the store only after every band is done. An allocation that fails above
  // returns first and leaves the image unchanged.
  take_over(static_cast<Impl&>(*this), static_cast<Impl&>(result));
  detail::forget_file(*this);
}

template <typename Impl>
void image_unified<Impl>::unpack_rg(plane& red, plane& green) const
{
  using traits = image_store_traits<Impl>;
  scope_timer timer("unpack_rg");
  timer.bytes = byte_count<Impl>(*this);
  // A store without pixels leaves both planes untouched.
  const int bytes = traits::bytes_per_pixel(*this);
  if (bytes < 1)
    return;
  detail::require_bytes(*this, "unpack_rg", 1, 4);
  const int w = traits::width(*this), h = traits::height(*this);
  // Planes already of the image's size are reused. New planes are not filled, because every byte
  // of red is written and green is either written or zeroed below.
  if (!same_size(red, w, h))
    red = plane(w, h, false);
  if (!same_size(green, w, h))
    green = plane(w, h, false);
  const Impl& source = *this;
  unsigned char* const r = red.data;
  unsigned char* const g = green.data;
  image_threaded_process(detail::whole(source), [&source, r, g, bytes, w](QRect band) {
    for (int y = band.top(); y <= band.bottom(); ++y) {
      const unsigned char* in = traits::scan_line(source, y);
      const std::ptrdiff_t row = std::ptrdiff_t(y) * w;
      // An 8-bit row goes to red unchanged; green is zeroed once, after all bands are done.
      if (bytes == 1) {
        std::memcpy(r + row, in, std::size_t(w));
        continue;
      }
      for (int x = 0; x < w; ++x) {
        r[row + x] = in[4 * x + 2];
        g[row + x] = in[4 * x + 1];
      }
    }
  });
  if (bytes == 1)
    green.fill(pixel<1>{{0}});
}

// Fill and translated are compiled for all five stores. Pack and unpack_rg are compiled only for
// the 4-byte plain store and the two stores with pixel_argb.
template void image_unified<image_simple<1>>::fill(pixel<1>);
template void image_unified<image_simple<3>>::fill(pixel<3>);
template void image_unified<image_simple<4>>::fill(pixel<4>);
template void image_unified<image_crossbreed>::fill(pixel_argb);
template void image_unified<image_freeimage>::fill(pixel_argb);
template image_unified<image_simple<1>> image_unified<image_simple<1>>::translated(int, int, pixel<1>) const;
template image_unified<image_simple<3>> image_unified<image_simple<3>>::translated(int, int, pixel<3>) const;
template image_unified<image_simple<4>> image_unified<image_simple<4>>::translated(int, int, pixel<4>) const;
template image_unified<image_crossbreed> image_unified<image_crossbreed>::translated(int, int, pixel_argb) const;
template image_unified<image_freeimage> image_unified<image_freeimage>::translated(int, int, pixel_argb) const;
template void image_unified<image_simple<4>>::pack(const plane&, const plane&);
template void image_unified<image_crossbreed>::pack(const plane&, const plane&);
template void image_unified<image_freeimage>::pack(const plane&, const plane&);
template void image_unified<image_simple<4>>::unpack_rg(plane&, plane&) const;
template void image_unified<image_crossbreed>::unpack_rg(plane&, plane&) const;
template void image_unified<image_freeimage>::unpack_rg(plane&, plane&) const;
}
