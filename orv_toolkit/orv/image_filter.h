#pragma once
#include "orv/image_unified.h"

// The filter kernels behind image_unified's blur_box, blur_transparent_adjacent,
// shrink_from_transparent and shadow_artificial, and their dispatchers.
//
// Every filter has a 128-bit kernel (suffix _sse2; it needs SSE4.1) and a 256-bit one (_avx2);
// the dispatchers choose by choose_simd_width on every call. There is no scalar fallback in
// dispatch: the *_reference functions are the scalar arithmetic that tests compare with.
// Where a kernel computes several pixels in one vector group it rounds to nearest (ties to
// even), single pixels are truncated, so the two widths can differ by a few units; a reference
// given a width reproduces that width's kernel byte for byte.
//
// Kernels check on the calling thread, before any band runs, that the image has the bytes per
// pixel that they read (orv::assert_throw) and that the radius keeps the 32-bit window sums
// from overflowing (orv::exception); a scratch image that cannot be had throws std::bad_alloc.
// A QImage-backed image gets its own copy of shared pixel data before it is written.
namespace orv
{
class image_crossbreed;
class image_freeimage;

enum class simd_width
{
  sse2, // 128-bit kernels
  avx2  // 256-bit kernels
};

// The kernels a processor can run: AVX2 when offered (with the OS saving its state), else the
// 128-bit ones, which need SSE4.1; without either throws orv::exception naming `operation`.
simd_width choose_simd_width(bool avx2, bool sse4_1, const char* operation);
// The same for this processor (simd_availability).
simd_width choose_simd_width(const char* operation);

namespace detail
{
// Gives a QImage-backed image its own copy of pixel data that it shares with other QImages
// (std::bad_alloc when that cannot be had); the plain stores always own theirs.
template <int N>
void make_own(image_simple<N>&)
{
}
void make_own(image_crossbreed& img);
inline void make_own(image_freeimage&)
{
}
}

// The largest radius whose window sums, 255 * (2 * radius + 1), fit a signed 32-bit int.
constexpr int largest_filter_radius = 4210751;

// Dispatchers: assert the bytes per pixel, return for radius <= 0, run the kernel of the
// processor's width.
template <typename Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns);
template <typename Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns);
template <typename Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius);
template <typename Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius);
template <typename Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius);

// Box blur kernels: radius >= 1; `rows` and `columns` select the passes. A blur in only one
// direction leaves the image with an empty metadata map and the flags false.
void blur_box_bpp1_sse2(image_unified<image_simple<1>>& img, int radius, bool rows, bool columns);
void blur_box_bpp1_avx2(image_unified<image_simple<1>>& img, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_simple4(image_unified<image_simple<4>>& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_simple4(image_unified<image_simple<4>>& img, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& img, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_freeimage(image_unified<image_freeimage>& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_freeimage(image_unified<image_freeimage>& img, int radius, bool rows, bool columns);

// Transparent-adjacent blur kernels: radius >= 1. The one-byte ones give the same bytes at
// both widths.
void blur_transparent_adjacent_bpp1_sse2_simple1(image_unified<image_simple<1>>& img, int radius);
void blur_transparent_adjacent_bpp1_avx2_simple1(image_unified<image_simple<1>>& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_simple4(image_unified<image_simple<4>>& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_simple4(image_unified<image_simple<4>>& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& img, int radius);
// FreeImage: 8-bit bitmaps for bpp1, 32-bit ones for bpp4.
void blur_transparent_adjacent_bpp1_sse2_freeimage(image_unified<image_freeimage>& img, int radius);
void blur_transparent_adjacent_bpp1_avx2_freeimage(image_unified<image_freeimage>& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_freeimage(image_unified<image_freeimage>& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_freeimage(image_unified<image_freeimage>& img, int radius);

// Shrink-from-transparent kernels: radius >= 1; both widths give the same bytes. A radius
// beyond the larger side is computed as that side (same result).
void shrink_from_transparent_bpp1_sse2_simple1(image_unified<image_simple<1>>& img, int radius);
void shrink_from_transparent_bpp1_avx2_simple1(image_unified<image_simple<1>>& img, int radius);
void shrink_from_transparent_bpp1_sse2_freeimage(image_unified<image_freeimage>& img, int radius);
void shrink_from_transparent_bpp1_avx2_freeimage(image_unified<image_freeimage>& img, int radius);

// Artificial shadow kernels on a view of 32-bit pixels whose rows follow each other without
// gaps. Both widths use one arithmetic for every pixel, so they give the same bytes whatever
// the alignment of the buffers. Print their timings to standard output.
void shadow_artificial_sse2(image_access_argb32 image, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_spread);
void shadow_artificial_avx2(image_access_argb32 image, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_spread);

// Scalar references: the bytes the kernel of `width` for this store gives (same checks).
template <typename Impl>
void blur_box_reference(image_unified<Impl>& img, int radius, bool rows, bool columns, simd_width width);
template <typename Impl>
void blur_transparent_adjacent_reference(image_unified<Impl>& img, int radius, simd_width width);
template <typename Impl>
void shrink_from_transparent_reference(image_unified<Impl>& img, int radius);
void shadow_artificial_reference(image_access_argb32 image, float strength, float shadow_blur, float mask_blur,
                                 float mask_shift, float mask_spread);
}
