// Box blur, transparent-adjacent blur and shrink from transparent: the public entries, their
// dispatchers and the kernel frames, for every store that has them.
#include "orv/image_filter.h"

#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_filter_lines.h"
#include "orv/image_freeimage.h"
#include "orv/image_threaded_process.h"
#include "orv/memory_advice.h"
#include "orv/scope_timer.h"
#include "orv/simd_availability.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace orv
{
namespace
{
using detail::pixel_plane;
using detail::value_kind;

// Messages thrown by the public entries when the pixel size has no kernel for that operation.
constexpr const char* box_bpp_text = "ERROR: box blur currently only available for a bpp of 1 or 4.";
constexpr const char* adjacent_bpp_text = "ERROR: blur_transparent_adjacent currently only available for a bpp of 4.";
constexpr const char* shrink_bpp_text = "ERROR: shrink_from_transparent currently only available for a bpp of 1.";

// The vector groups of one kernel width (or their scalar references). A null entry means the
// width has no such groups and the plain function computes everything.
struct vector_lines
{
  simd_width width;
  // Each entry takes the source plane, the destination plane, the radius, the first line and the
  // number of lines from it. The exception is box_rows_bpp4, which takes the inclusive last line
  // and is always handed a whole band.
  void (*box_columns)(const pixel_plane&, const pixel_plane&, int, int, int);
  void (*box_rows_bpp1)(const pixel_plane&, const pixel_plane&, int, int, int);
  void (*box_rows_bpp4)(const pixel_plane&, const pixel_plane&, int, int, int);
  void (*adjacent_rows_bpp4)(const pixel_plane&, const pixel_plane&, int, int, int);
  void (*adjacent_columns_bpp4)(const pixel_plane&, const pixel_plane&, int, int, int);
  void (*shrink_rows)(const pixel_plane&, const pixel_plane&, int, int, int);
  void (*shrink_columns)(const pixel_plane&, const pixel_plane&, int, int, int);
};

// Scalar stand-ins for the vector groups, same arguments.
void box_columns_rounded(const pixel_plane& s, const pixel_plane& d, int r, int first, int count)
{
  // Turns the group count into the inclusive last line the scalar code expects. For example, first
  // 32 with count 32 gives last 63. The result is computed with value_kind::rounded.
  detail::box_columns(s, d, r, first, first + count - 1, value_kind::rounded);
}
void box_rows_bpp1_rounded(const pixel_plane& s, const pixel_plane& d, int r, int first, int count)
{
  detail::box_rows(s, d, r, first, first + count - 1, 1, value_kind::rounded);
}
void box_rows_bpp4_rounded(const pixel_plane& s, const pixel_plane& d, int r, int first, int last)
{
  // Takes `last` directly, matching the box_rows_bpp4 slot, which box_rows_band calls with the
  // band's last row.
  detail::box_rows(s, d, r, first, last, 4, value_kind::rounded);
}
void adjacent_rows_rounded(const pixel_plane& s, const pixel_plane& d, int r, int first, int count)
{
  detail::transparent_adjacent_rows_bpp4(s, d, r, first, first + count - 1, value_kind::rounded);
}
void adjacent_columns_rounded(const pixel_plane& s, const pixel_plane& d, int r, int first, int count)
{
  detail::transparent_adjacent_columns_bpp4(s, d, r, first, first + count - 1, value_kind::rounded);
}

// The SSE2 table leaves the one-byte box rows, the adjacent rows and both shrink passes null.
// Those lines are then computed entirely by the scalar functions in the band helpers.
constexpr vector_lines sse2_lines{simd_width::sse2, detail::box_columns_sse2, nullptr, detail::box_rows_bpp4_sse2,
                                  nullptr, detail::transparent_adjacent_columns_bpp4_sse2, nullptr, nullptr};
constexpr vector_lines avx2_lines{simd_width::avx2,
                                  detail::box_columns_avx2,
                                  detail::box_rows_bpp1_avx2,
                                  detail::box_rows_bpp4_avx2,
                                  detail::transparent_adjacent_rows_bpp4_avx2,
                                  detail::transparent_adjacent_columns_bpp4_avx2,
                                  detail::shrink_rows_avx2,
                                  detail::shrink_columns_avx2};
// Reference tables have the same shape as the vector tables but compute the grouped lines in
// scalar code with value_kind::rounded. The leftover lines keep the kind chosen in the band
// helpers. Shrink is null in both tables, so a shrink reference is scalar throughout.
constexpr vector_lines sse2_reference{
    simd_width::sse2, box_columns_rounded, nullptr, box_rows_bpp4_rounded, nullptr, adjacent_columns_rounded,
    nullptr,          nullptr};
constexpr vector_lines avx2_reference{simd_width::avx2,     box_columns_rounded,   box_rows_bpp1_rounded,
                                      box_rows_bpp4_rounded, adjacent_rows_rounded, adjacent_columns_rounded,
                                      nullptr,               nullptr};

// Any width other than avx2 gets the SSE2 table.
const vector_lines& lines_for(simd_width width)
{
  return width == simd_width::avx2 ? avx2_lines : sse2_lines;
}

const vector_lines& reference_for(simd_width width)
{
  return width == simd_width::avx2 ? avx2_reference : sse2_reference;
}

// Which lines of a band fall into vector groups (first `count` lines of the band).
int grouped_columns(simd_width width, int band_width)
{
  // Group widths are counted in pixels: 32 for AVX2 and 16 for SSE2. The band width is rounded
  // down to a multiple of the group width. For example, a band 100 wide under AVX2 gives 96
  // grouped and 4 scalar, and a band 20 wide gives 0.
  const int group = width == simd_width::avx2 ? 32 : 16;
  return band_width >= group ? group * (band_width / group) : 0;
}

int groups_from(int first, int last_start)
{
  // Counts the lines covered by 8-line groups starting at first, first + 8, and so on, while the
  // start is still at most last_start. For example, first 0 with last_start 16 gives 24 (groups at
  // 0, 8 and 16), and first 3 with last_start 16 gives 16 (groups at 3 and 11).
  return first > last_start ? 0 : 8 * ((last_start - first) / 8 + 1);
}

// Box blur, 256-bit row pass: groups of 8 rows start at most at 8 * floor((last - 7) / 8).
int box_grouped_rows(int first, int last)
{
  // The guard is needed because integer division truncates toward zero. Without it, last 3 would
  // give (3 - 7) / 8 = 0, a group start of 0, and 8 grouped rows past the band's end. For example,
  // first 0 with last 20 gives a last start of 8, so rows 0..15 are grouped and 16..20 are scalar.
  return last < 7 ? 0 : groups_from(first, 8 * ((last - 7) / 8));
}

// Transparent-adjacent blur, 256-bit row pass: groups start at most at 8 * floor(last / 8) - 8.
int adjacent_grouped_rows(int first, int last)
{
  // For example, first 0 with last 20 gives a last start of 8 and 16 grouped rows. Last 15 gives a
  // last start of 0 and only rows 0..7 grouped. Last 7 gives -8 and no groups.
  return groups_from(first, 8 * (last / 8) - 8);
}

int blocks_of_eight(int first, int last)
{
  // Counts the band's lines rounded down to a multiple of 8. For example, first 5 with last 24 is
  // 20 lines, giving 16 in blocks and rows 21..24 scalar.
  return 8 * ((last - first + 1) / 8);
}

// Runs `lines(first, last)` over the row (or column) bands of the whole of `banded`.
template <typename Impl, int count = 0>
void run_pass(image_unified<Impl>& banded, bool by_columns, const std::function<void(int, int)>& lines)
{
  using traits = image_store_traits<Impl>;
  // QRect right() and bottom() are inclusive, so `lines` receives inclusive first and last lines
  // of each band.
  const QRect all(0, 0, traits::width(banded), traits::height(banded));
  // The image argument of the task is ignored. The band helpers write through planes captured by
  // `lines`, and `banded` only supplies the size and band split.
  image_threaded_process<Impl, count>(
      banded, all,
      [&lines, by_columns](image_unified<Impl>&, QRect band) {
        if (by_columns)
          lines(band.left(), band.right());
        else
          lines(band.top(), band.bottom());
      },
      by_columns);
}

// A scratch image of the image's size; a store that could not allocate it throws.
template <typename Impl>
struct scratch_image : image_unified<Impl>
{
  // A store whose width or height differs from the request is treated as a failed allocation. This
  // way, a pass never writes into a smaller buffer.
  scratch_image(int width, int height) : image_unified<Impl>(width, height, false)
  {
    using traits = image_store_traits<Impl>;
    if (traits::width(*this) != width || traits::height(*this) != height)
      throw std::bad_alloc();
    // The byte count is formed in size_t so that a large stride times a large height cannot
    // overflow int.
    detail::prefer_huge_pages(traits::scan_line(*this, 0), std::size_t(traits::stride(*this)) * std::size_t(height));
  }
};

// Exchanges whole stores: pixels and, for FreeImage, profile and transforms.
template <int N>
void swap_stores(image_simple<N>& a, image_simple<N>& b)
{
  // The simple and crossbreed stores exchange pixels through swap_pixels. The FreeImage store is
  // exchanged whole with std::swap.
  a.swap_pixels(b);
}

void swap_stores(image_crossbreed& a, image_crossbreed& b)
{
  a.swap_pixels(b);
}

void swap_stores(image_freeimage& a, image_freeimage& b)
{
  std::swap(a, b);
}

// Exchanges whole image objects: store, metadata and flags.
template <typename Impl>
void swap_images(image_unified<Impl>& a, image_unified<Impl>& b)
{
  // The cast restricts the store swap to the Impl part; the metadata fields are then exchanged one
  // by one.
  swap_stores(static_cast<Impl&>(a), static_cast<Impl&>(b));
  std::swap(a.exif, b.exif);
  std::swap(a.is_jpeg, b.is_jpeg);
  std::swap(a.is_tiff, b.is_tiff);
  std::swap(a.is_raw, b.is_raw);
}

template <typename Impl>
void check_bytes(const image_unified<Impl>& img, int bytes, const char* function)
{
  // Any expected size other than 1 is reported with the "==4" text.
  const int have = image_store_traits<Impl>::bytes_per_pixel(img);
  const char* expression = bytes == 1 ? "img.bytes_per_pixel()==1" : "img.bytes_per_pixel()==4";
  assert_throw(have == bytes, __FILE__, __LINE__, function, expression);
}

// A radius equal to largest_filter_radius is still accepted; only larger ones throw, with the
// operation and the limit in the message.
void check_radius(int radius, const char* operation)
{
  if (radius > largest_filter_radius)
    throw exception(std::string("ERROR: ") + operation + " currently only available for a radius of at most " +
                    std::to_string(largest_filter_radius) + ".");
}

template <typename Impl>
int width_of(const image_unified<Impl>& img)
{
  return image_store_traits<Impl>::width(img);
}

template <typename Impl>
int height_of(const image_unified<Impl>& img)
{
  return image_store_traits<Impl>::height(img);
}

// ---- box blur

void box_rows_band(const vector_lines& v, int bytes, const pixel_plane& src, const pixel_plane& dst, int radius,
                   int first, int last)
{
  // Four-byte rows always go through the table entry for the whole band. One-byte rows use vector
  // groups only where the table has them, and the rest is scalar with value_kind::truncated.
  if (bytes == 4) {
    v.box_rows_bpp4(src, dst, radius, first, last);
    return;
  }
  const int grouped = v.box_rows_bpp1 ? box_grouped_rows(first, last) : 0;
  if (grouped > 0)
    v.box_rows_bpp1(src, dst, radius, first, grouped);
  // Runs the scalar pass only when lines remain after the groups. When the groups cover the band,
  // first + grouped is last + 1.
  if (first + grouped <= last)
    detail::box_rows(src, dst, radius, first + grouped, last, 1, value_kind::truncated);
}

void box_columns_band(const vector_lines& v, int bytes, const pixel_plane& src, const pixel_plane& dst, int radius,
                      int first, int last)
{
  // Group counts are in pixels, but the column functions take byte columns, so first and grouped
  // are scaled by bytes. For example, 4 bytes, SSE2, and band 0..99 give 96 grouped pixels. That
  // is bytes 0 onward for 384 bytes, with scalar bytes 384..399.
  const int grouped = grouped_columns(v.width, last - first + 1);
  if (grouped > 0)
    v.box_columns(src, dst, radius, bytes * first, bytes * grouped);
  if (first + grouped <= last)
    detail::box_columns(src, dst, radius, bytes * (first + grouped), bytes * (last + 1) - 1,
                        bytes == 1 ? value_kind::truncated : value_kind::divided);
}

template <typename Impl>
void box_kernel(image_unified<Impl>& img, int radius, bool rows, bool columns, int bytes, const vector_lines& v)
{
  // Returns before any check, copy or allocation when neither pass is wanted.
  if (!rows && !columns)
    return;
  // The checks run before make_own and the scratch allocation, so a rejected call leaves the
  // image's store untouched.
  check_bytes(img, bytes, __PRETTY_FUNCTION__);
  check_radius(radius, "box blur");
  scope_timer timer(bytes == 1 ? "blur_box_bpp1 total blur" : "blur_box_bpp4 total blur");
  timer.enabled = false;
  // The image must own its pixels before the column pass writes into it in place.
  detail::make_own(img);
  scratch_image<Impl> scratch(width_of(img), height_of(img));
  timer.step("init");
  // Pixels flow from img to scratch through the rows, then back from scratch to img through the
  // columns. When a pass is skipped, a swap stands in for it, so the result always ends in img.
  if (rows) {
    // Planes are taken inside each branch because the swap in the other branch changes which
    // buffer each image holds.
    const pixel_plane src = detail::plane_of<Impl>(img), dst = detail::plane_of<Impl>(scratch);
    const auto lines = [&](int first, int last) { box_rows_band(v, bytes, src, dst, radius, first, last); };
    if (bytes == 4)
      run_pass<Impl, 1>(scratch, false, lines); // one task: the row pass of 4-byte pixels
    else
      run_pass<Impl>(scratch, false, lines);
  } else {
    swap_images<Impl>(img, scratch);
  }
  timer.step("rows");
  // After a row pass, scratch holds the row result. After the swap at 273, it holds the original
  // pixels.
  if (columns) {
    const pixel_plane src = detail::plane_of<Impl>(scratch), dst = detail::plane_of<Impl>(img);
    run_pass<Impl>(scratch, true,
                   [&](int first, int last) { box_columns_band(v, bytes, src, dst, radius, first, last); });
  } else {
    swap_images<Impl>(img, scratch);
  }
  timer.step("columns");
}

// ---- transparent-adjacent blur

void adjacent_rows_band(const vector_lines& v, int bytes, const pixel_plane& src, const pixel_plane& dst, int radius,
                        int first, int last)
{
  // One-byte rows are always scalar. Four-byte rows use vector groups only in a table with
  // adjacent_rows_bpp4, and the rest is truncated.
  if (bytes == 1) {
    detail::transparent_adjacent_rows_bpp1(src, dst, radius, first, last);
    return;
  }
  const int grouped = v.adjacent_rows_bpp4 ? adjacent_grouped_rows(first, last) : 0;
  if (grouped > 0)
    v.adjacent_rows_bpp4(src, dst, radius, first, grouped);
  if (first + grouped <= last)
    detail::transparent_adjacent_rows_bpp4(src, dst, radius, first + grouped, last, value_kind::truncated);
}

void adjacent_columns_band(const vector_lines& v, int bytes, const pixel_plane& src, const pixel_plane& dst,
                           int radius, int first, int last)
{
  if (bytes == 1) {
    detail::transparent_adjacent_columns_bpp1(src, dst, radius, first, last);
    return;
  }
  // Unlike the box blur, the adjacent column functions receive pixel columns, not byte columns, so
  // first and grouped are passed unscaled.
  const int grouped = grouped_columns(v.width, last - first + 1);
  if (grouped > 0)
    v.adjacent_columns_bpp4(src, dst, radius, first, grouped);
  if (first + grouped <= last)
    detail::transparent_adjacent_columns_bpp4(src, dst, radius, first + grouped, last, value_kind::truncated);
}

template <typename Impl>
void adjacent_kernel(image_unified<Impl>& img, int radius, int bytes, const vector_lines& v)
{
  // Both passes always run. The rows go from img into t and the columns from t back into img, so
  // no swap is needed.
  check_bytes(img, bytes, __PRETTY_FUNCTION__);
  check_radius(radius, "blur_transparent_adjacent");
  const int w = width_of(img), h = height_of(img);
  scope_timer timer(bytes == 1 ? "blur_transparent_adjacent_bpp1 total blur"
                               : "blur_transparent_adjacent_bpp4 total blur");
  timer.enabled = false;
  // The byte total is formed in 64 bits so that large images cannot overflow int.
  timer.bytes = std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(bytes);
  detail::make_own(img);
  scratch_image<Impl> t(w, h);
  timer.step("init");
  const pixel_plane image = detail::plane_of<Impl>(img), temporary = detail::plane_of<Impl>(t);
  run_pass<Impl>(t, false,
                 [&](int first, int last) { adjacent_rows_band(v, bytes, image, temporary, radius, first, last); });
  timer.step("rows");
  run_pass<Impl>(t, true,
                 [&](int first, int last) { adjacent_columns_band(v, bytes, temporary, image, radius, first, last); });
  timer.step("columns");
}

// ---- shrink from transparent

template <typename Impl>
void shrink_kernel(image_unified<Impl>& img, int radius, const vector_lines& v)
{
  // Only one-byte images are shrunk, and largest_filter_radius is not applied here.
  check_bytes(img, 1, __PRETTY_FUNCTION__);
  const int w = width_of(img), h = height_of(img);
  // Any radius of at least the larger side erodes alike; the limit keeps the window
  // counts (2 * radius + 1 positions) within 32 bits.
  radius = std::min(radius, std::max(w, h));
  // Because radius is already clamped to the larger side, this throws only for an image with a
  // side of at least 2^30. For example, a 5000 by 3000 image with radius 1e9 is clamped to 5000
  // and passes.
  if (radius >= (1 << 30))
    throw exception("ERROR: shrink_from_transparent currently only available for a radius below 1073741824.");
  scope_timer timer("shrink_from_transparent_bpp1 total shrink");
  timer.enabled = false;
  timer.bytes = std::uint64_t(w) * std::uint64_t(h);
  detail::make_own(img);
  scratch_image<Impl> mask(w, h);
  timer.step("init");
  const pixel_plane image = detail::plane_of<Impl>(img), m = detail::plane_of<Impl>(mask);
  // The rows go from the image into the mask, and the columns from the mask back into the image.
  // Only avx2_lines has shrink entries, so every other table leaves both passes to the scalar
  // functions.
  run_pass<Impl>(mask, false, [&](int first, int last) {
    const int blocks = v.shrink_rows ? blocks_of_eight(first, last) : 0;
    if (blocks > 0)
      v.shrink_rows(image, m, radius, first, blocks);
    if (first + blocks <= last)
      detail::shrink_rows(image, m, radius, first + blocks, last);
  });
  timer.step("rows");
  run_pass<Impl>(mask, true, [&](int first, int last) {
    const int blocks = v.shrink_columns ? blocks_of_eight(first, last) : 0;
    if (blocks > 0)
      v.shrink_columns(m, image, radius, first, blocks);
    if (first + blocks <= last)
      detail::shrink_columns(m, image, radius, first + blocks, last);
  });
  timer.step("columns");
}

// Stores with kernels for one byte per pixel (the transparent-adjacent blur and shrink), and
// for four.
template <typename Impl>
constexpr bool has_bpp1_kernels =
    std::is_same<Impl, image_simple<1>>::value || std::is_same<Impl, image_freeimage>::value;
// image_crossbreed appears here but not in the one-byte set. A one-byte crossbreed image therefore
// skips the adjacent blur and shrink in the public entries.
template <typename Impl>
constexpr bool has_bpp4_kernels = !std::is_same<Impl, image_simple<1>>::value;
}

// The non-const QImage bits() detaches a shared image into a private copy. A null result for a
// non-null image means that copy could not be allocated, which is reported as bad_alloc.
void detail::make_own(image_crossbreed& img)
{
  if (!img.isNull() && img.bits() == nullptr)
    throw std::bad_alloc();
}

// AVX2 is preferred. SSE4.1 support selects the SSE2 tables, and a processor with neither makes
// the operation throw with its name in the message.
simd_width choose_simd_width(bool avx2, bool sse4_1, const char* operation)
{
  if (avx2)
    return simd_width::avx2;
  if (sse4_1)
    return simd_width::sse2;
  throw exception(std::string("ERROR: ") + operation + " needs a processor with SSE4.1 or AVX2.");
}

simd_width choose_simd_width(const char* operation)
{
  const simd_availability& simd = simd_availability::instance();
  return choose_simd_width(simd.avx2, simd.sse4_1, operation);
}

// ---- dispatchers

template <typename Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns)
{
  // A radius of zero or less returns before the processor check, leaving the image untouched.
  // Otherwise, the table is chosen from the running processor.
  const int bytes = image_store_traits<Impl>::bytes_per_pixel(img);
  assert_throw(bytes == 1 || bytes == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__,
               "img.bytes_per_pixel()==1||img.bytes_per_pixel()==4");
  if (radius <= 0)
    return;
  box_kernel(img, radius, rows, columns, 1, lines_for(choose_simd_width("box blur")));
}

template <typename Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns)
{
  assert_throw(image_store_traits<Impl>::bytes_per_pixel(img) == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__,
               "img.bytes_per_pixel()==4");
  if (radius <= 0)
    return;
  box_kernel(img, radius, rows, columns, 4, lines_for(choose_simd_width("box blur")));
}

template <typename Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius)
{
  assert_throw(image_store_traits<Impl>::bytes_per_pixel(img) == 1, __FILE__, __LINE__, __PRETTY_FUNCTION__,
               "img.bytes_per_pixel()==1");
  if (radius <= 0)
    return;
  adjacent_kernel(img, radius, 1, lines_for(choose_simd_width("blur_transparent_adjacent")));
}

template <typename Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius)
{
  assert_throw(image_store_traits<Impl>::bytes_per_pixel(img) == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__,
               "img.bytes_per_pixel()==4");
  if (radius <= 0)
    return;
  adjacent_kernel(img, radius, 4, lines_for(choose_simd_width("blur_transparent_adjacent")));
}

template <typename Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius)
{
  assert_throw(image_store_traits<Impl>::bytes_per_pixel(img) == 1, __FILE__, __LINE__, __PRETTY_FUNCTION__,
               "img.bytes_per_pixel()==1");
  if (radius <= 0)
    return;
  shrink_kernel(img, radius, lines_for(choose_simd_width("shrink_from_transparent")));
}

// ---- public entries

template <typename Impl>
void image_unified<Impl>::blur_box(int radius, bool rows, bool columns)
{
  // The radius test comes first, so even an unsupported pixel size returns quietly when the radius
  // is zero or less.
  if (radius <= 0)
    return;
  if constexpr (std::is_same<Impl, image_simple<1>>::value) {
    blur_box_bpp1(*this, radius, rows, columns);
  } else {
    const int bytes = image_store_traits<Impl>::bytes_per_pixel(*this);
    // A one-byte image of any store other than image_simple<1> is left unchanged without an error.
    // Sizes other than 1 and 4 throw.
    if (bytes == 4)
      blur_box_bpp4(*this, radius, rows, columns);
    else if (bytes != 1)
      throw exception(box_bpp_text);
  }
}

template <typename Impl>
void image_unified<Impl>::blur_transparent_adjacent(int radius)
{
  if (radius <= 0)
    return;
  const int bytes = image_store_traits<Impl>::bytes_per_pixel(*this);
  // A four-byte image_simple<1> has no four-byte kernel and is left unchanged.
  if (bytes == 4) {
    if constexpr (has_bpp4_kernels<Impl>)
      blur_transparent_adjacent_bpp4(*this, radius);
  } else if (bytes == 1) {
    // The QImage-backed store has no one-byte kernel: its 8-bit images stay as they are.
    if constexpr (has_bpp1_kernels<Impl>)
      blur_transparent_adjacent_bpp1(*this, radius);
  } else {
    throw exception(adjacent_bpp_text);
  }
}

template <typename Impl>
void image_unified<Impl>::shrink_from_transparent(int radius)
{
  if (radius <= 0)
    return;
  // The size check throws even for stores that have no shrink kernel.
  if (image_store_traits<Impl>::bytes_per_pixel(*this) != 1)
    throw exception(shrink_bpp_text);
  // The QImage-backed store has no kernel: its 8-bit images stay as they are.
  if constexpr (has_bpp1_kernels<Impl>)
    shrink_from_transparent_bpp1(*this, radius);
}

// ---- named kernels and references

void blur_box_bpp1_sse2(image_unified<image_simple<1>>& img, int radius, bool rows, bool columns)
{
  // The named kernels fix the table regardless of the running processor. They skip the radius test
  // and choose_simd_width, but box_kernel still checks the pixel size and radius.
  box_kernel(img, radius, rows, columns, 1, sse2_lines);
}
void blur_box_bpp1_avx2(image_unified<image_simple<1>>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 1, avx2_lines);
}
void blur_box_bpp4_sse2_simple4(image_unified<image_simple<4>>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 4, sse2_lines);
}
void blur_box_bpp4_avx2_simple4(image_unified<image_simple<4>>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 4, avx2_lines);
}
void blur_box_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 4, sse2_lines);
}
void blur_box_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 4, avx2_lines);
}

void blur_transparent_adjacent_bpp1_sse2_simple1(image_unified<image_simple<1>>& img, int radius)
{
  adjacent_kernel(img, radius, 1, sse2_lines);
}
void blur_transparent_adjacent_bpp1_avx2_simple1(image_unified<image_simple<1>>& img, int radius)
{
  adjacent_kernel(img, radius, 1, avx2_lines);
}
void blur_transparent_adjacent_bpp4_sse2_simple4(image_unified<image_simple<4>>& img, int radius)
{
  adjacent_kernel(img, radius, 4, sse2_lines);
}
void blur_transparent_adjacent_bpp4_avx2_simple4(image_unified<image_simple<4>>& img, int radius)
{
  adjacent_kernel(img, radius, 4, avx2_lines);
}
void blur_transparent_adjacent_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& img, int radius)
{
  adjacent_kernel(img, radius, 4, sse2_lines);
}
void blur_transparent_adjacent_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& img, int radius)
{
  adjacent_kernel(img, radius, 4, avx2_lines);
}

void blur_box_bpp4_sse2_freeimage(image_unified<image_freeimage>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 4, sse2_lines);
}
void blur_box_bpp4_avx2_freeimage(image_unified<image_freeimage>& img, int radius, bool rows, bool columns)
{
  box_kernel(img, radius, rows, columns, 4, avx2_lines);
}
void blur_transparent_adjacent_bpp1_sse2_freeimage(image_unified<image_freeimage>& img, int radius)
{
  adjacent_kernel(img, radius, 1, sse2_lines);
}
void blur_transparent_adjacent_bpp1_avx2_freeimage(image_unified<image_freeimage>& img, int radius)
{
  adjacent_kernel(img, radius, 1, avx2_lines);
}
void blur_transparent_adjacent_bpp4_sse2_freeimage(image_unified<image_freeimage>& img, int radius)
{
  adjacent_kernel(img, radius, 4, sse2_lines);
}
void blur_transparent_adjacent_bpp4_avx2_freeimage(image_unified<image_freeimage>& img, int radius)
{
  adjacent_kernel(img, radius, 4, avx2_lines);
}
void shrink_from_transparent_bpp1_sse2_freeimage(image_unified<image_freeimage>& img, int radius)
{
  shrink_kernel(img, radius, sse2_lines);
}
void shrink_from_transparent_bpp1_avx2_freeimage(image_unified<image_freeimage>& img, int radius)
{
  shrink_kernel(img, radius, avx2_lines);
}

void shrink_from_transparent_bpp1_sse2_simple1(image_unified<image_simple<1>>& img, int radius)
{
  shrink_kernel(img, radius, sse2_lines);
}
void shrink_from_transparent_bpp1_avx2_simple1(image_unified<image_simple<1>>& img, int radius)
{
  shrink_kernel(img, radius, avx2_lines);
}

template <typename Impl>
void blur_box_reference(image_unified<Impl>& img, int radius, bool rows, bool columns, simd_width width)
{
  // The byte count comes from the store type, not the image. An image of another size is then
  // rejected by check_bytes in box_kernel.
  const int bytes = std::is_same<Impl, image_simple<1>>::value ? 1 : 4;
  box_kernel(img, radius, rows, columns, bytes, reference_for(width));
}

template <typename Impl>
void blur_transparent_adjacent_reference(image_unified<Impl>& img, int radius, simd_width width)
{
  // Uses the image's own pixel size. For one-byte images, the band helpers never consult the
  // table, so the reference matches the plain kernel.
  adjacent_kernel(img, radius, image_store_traits<Impl>::bytes_per_pixel(img), reference_for(width));
}

template <typename Impl>
void shrink_from_transparent_reference(image_unified<Impl>& img, int radius)
{
  // Always uses the SSE2 reference table, whose shrink entries are null, so the whole shrink runs
  // in the scalar functions.
  shrink_kernel(img, radius, sse2_reference);
}

// Instantiates the public entries and the box and adjacent references once for each store type.
#define ORV_FILTERS_OF_STORE(Impl)                                                   \
  template void image_unified<Impl>::blur_box(int, bool, bool);                      \
  template void image_unified<Impl>::blur_transparent_adjacent(int);                 \
  template void image_unified<Impl>::shrink_from_transparent(int);                   \
  template void blur_box_reference(image_unified<Impl>&, int, bool, bool, simd_width); \
  template void blur_transparent_adjacent_reference(image_unified<Impl>&, int, simd_width);

ORV_FILTERS_OF_STORE(image_simple<1>)
ORV_FILTERS_OF_STORE(image_simple<4>)
ORV_FILTERS_OF_STORE(image_crossbreed)
ORV_FILTERS_OF_STORE(image_freeimage)
#undef ORV_FILTERS_OF_STORE

template void blur_box_bpp1(image_unified<image_simple<1>>&, int, bool, bool);
// The dispatchers are instantiated only for the store and pixel-size pairs listed, matching the
// kernels each store has. For example, blur_box_bpp1 exists only for image_simple<1>.
template void blur_box_bpp4(image_unified<image_simple<4>>&, int, bool, bool);
template void blur_box_bpp4(image_unified<image_crossbreed>&, int, bool, bool);
template void blur_transparent_adjacent_bpp1(image_unified<image_simple<1>>&, int);
template void blur_transparent_adjacent_bpp4(image_unified<image_simple<4>>&, int);
template void blur_transparent_adjacent_bpp4(image_unified<image_crossbreed>&, int);
template void blur_box_bpp4(image_unified<image_freeimage>&, int, bool, bool);
template void blur_transparent_adjacent_bpp1(image_unified<image_freeimage>&, int);
template void blur_transparent_adjacent_bpp4(image_unified<image_freeimage>&, int);
template void shrink_from_transparent_bpp1(image_unified<image_simple<1>>&, int);
template void shrink_from_transparent_bpp1(image_unified<image_freeimage>&, int);
template void shrink_from_transparent_reference(image_unified<image_simple<1>>&, int);
template void shrink_from_transparent_reference(image_unified<image_freeimage>&, int);
}
