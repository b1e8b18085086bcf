#pragma once
#include "orv/pixel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace orv
{
class image_crossbreed;
class image_freeimage;
template <typename Impl>
class image_unified;

namespace detail
{
// Copies the pixels of a FreeImage-backed image into a new plain block of `bytes` bytes
// per pixel (see the image_simple constructor); throws orv::exception when it can't.
void* copy_from_freeimage(const image_freeimage& source, int bytes, int& width, int& height, std::int64_t& count,
                          unsigned char*& data);
// Allocates a pixel block of width x height pixels of `bytes_per_pixel` bytes plus 32 bytes
// of slack; sets `count` to the pixel count (computed in 64 bits) and `data` to the first
// 16-byte boundary after the start of the block. A count of 0 allocates nothing (null).
// Throws std::bad_alloc (std::bad_array_new_length for sizes that cannot be expressed).
void* allocate_pixel_block(int width, int height, int bytes_per_pixel, std::int64_t& count, unsigned char*& data);
void free_pixel_block(void* block);

inline int clamp_index(int v, int size)
{
  return v < 0 ? 0 : (v >= size ? size - 1 : v);
}
}

template <typename Impl>
struct image_store_traits;

// A plain pixel store: rows of `width` pixels of N channels follow each other without
// padding, the first pixel 16-byte aligned, at least 16 bytes of slack behind the last.
// A store with no pixels has no block. Several threads may write disjoint pixels at once;
// everything else needs exclusive use.
template <int N, typename T = unsigned char>
class image_simple
{
public:
  using pixel_type = pixel<N, T>;

  image_simple() = default;

  // `fill`: N = 1 becomes 0, N = 4 opaque black 0xFF000000, N = 3 black.
  image_simple(int width, int height, bool fill) : width(width), height(height)
  {
    block = detail::allocate_pixel_block(width, height, N * sizeof(T), count, data);
    if (fill)
      fill_black();
  }

  image_simple(const image_simple& other) : width(other.width), height(other.height)
  {
    block = detail::allocate_pixel_block(width, height, N * sizeof(T), count, data);
    copy_pixels_from(other);
  }

  image_simple(image_simple&& other) noexcept { swap_pixels(other); }

  // From a FreeImage-backed image: N = 1 the grey mean of a 32- or 64-bit bitmap (8-bit
  // rows as they are), N = 3 a 24-bit bitmap with red first, N = 4 the 32-bit words.
  explicit image_simple(const image_freeimage& source)
  {
    block = detail::copy_from_freeimage(source, N * sizeof(T), width, height, count, data);
  }

  image_simple& operator=(const image_simple& other)
  {
    if (this != &other)
      image_simple(other).swap_pixels(*this);
    return *this;
  }

  image_simple& operator=(image_simple&& other) noexcept
  {
    image_simple(std::move(other)).swap_pixels(*this);
    return *this;
  }

  ~image_simple() { detail::free_pixel_block(block); }

  static constexpr int bytes_per_pixel() { return N * sizeof(T); }

  // The pixel at the position clamped into the image; the store must have pixels.
  pixel_type& get(int x, int y) { return pixels()[offset(x, y)]; }
  const pixel_type& get(int x, int y) const { return pixels()[offset(x, y)]; }

  // A QImage-backed copy whose pixels are the store's 32-bit words (4-byte store only);
  // empty EXIF map, false flags.
  image_unified<image_crossbreed> to_crossbreed() const;

  // Bilinear sample of a 3-byte store; each weighted term is rounded on its own.
  pixel<3, unsigned char> get_bilinear(float x, float y) const;

  void swap_pixels(image_simple& other) noexcept
  {
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(block, other.block);
    std::swap(data, other.data);
    std::swap(count, other.count);
  }

  int width = 0;
  int height = 0;
  void* block = nullptr;
  unsigned char* data = nullptr;
  std::int64_t count = 0;

private:
  pixel_type* pixels() const { return reinterpret_cast<pixel_type*>(data); }

  std::ptrdiff_t offset(int x, int y) const
  {
    return std::ptrdiff_t(detail::clamp_index(y, height)) * width + detail::clamp_index(x, width);
  }

  void copy_pixels_from(const image_simple& other)
  {
    if (count > 0)
      std::memcpy(data, other.data, std::size_t(count) * N * sizeof(T));
  }

  void fill_black()
  {
    if (N == 4 && sizeof(T) == 1) {
      for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(data + i * 4, &black_argb, 4);
    } else if (count > 0) {
      std::memset(data, 0, std::size_t(count) * N * sizeof(T));
    }
  }

  static constexpr pixel_argb black_argb = 0xFF000000u;
};

namespace detail
{
// R(v) of the bilinear sample: the single-precision product, widened, rounded half up.
inline int round_term(float product)
{
  return int(double(product) + 0.5);
}

// A whole-numbered position as the index of its first bilinear neighbour among `size`
// pixels, limited to -1 ... size - 1 (beyond, both neighbours are the same edge pixel
// anyway), so that a position far outside still fits an int.
inline int neighbour_index(float whole, int size)
{
  return int(std::max(-1.0, std::min(double(whole), double(size - 1))));
}

inline unsigned char blend(unsigned char a, unsigned char b, float weight_b)
{
  const int sum = round_term(a * (1.0f - weight_b)) + round_term(b * weight_b);
  return static_cast<unsigned char>(sum > 255 ? 255 : sum);
}
}

template <int N, typename T>
pixel<3, unsigned char> image_simple<N, T>::get_bilinear(float x, float y) const
{
  static_assert(N == 3 && sizeof(T) == 1, "bilinear sample of the 3-byte store only");
  pixel<3, unsigned char> result{};
  if (!std::isfinite(x) || !std::isfinite(y))
    return result; // no neighbours to weigh: black, as the other stores' bilinear rotation gives
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = detail::neighbour_index(fx, width);
  const int iy = detail::neighbour_index(fy, height);
  const float dx = x - fx;
  const float dy = y - fy;
  const pixel_type& p00 = get(ix, iy);
  const pixel_type& p01 = get(ix, iy + 1);
  const pixel_type& p10 = get(ix + 1, iy);
  const pixel_type& p11 = get(ix + 1, iy + 1);
  for (int k = 0; k < 3; ++k) {
    const unsigned char a = detail::blend(p00[k], p01[k], dy);
    const unsigned char b = detail::blend(p10[k], p11[k], dy);
    result[k] = detail::blend(a, b, dx);
  }
  return result;
}

// How the generic image operations reach a plain store.
template <int N, typename T>
struct image_store_traits<image_simple<N, T>>
{
  using store = image_simple<N, T>;
  using pixel_type = typename store::pixel_type;

  static int width(const store& s) { return s.width; }
  static int height(const store& s) { return s.height; }
  static int bytes_per_pixel(const store&) { return store::bytes_per_pixel(); }
  // Address of scan line `line`; line == height gives the address one past the last.
  static unsigned char* scan_line(const store& s, int line)
  {
    return s.data + std::ptrdiff_t(line) * s.width * store::bytes_per_pixel();
  }
  static std::ptrdiff_t stride(const store& s) { return std::ptrdiff_t(s.width) * store::bytes_per_pixel(); }
};

// A position in a store's pixel memory. Where rows carry no padding, the offset from the
// first pixel gives the position: x = offset mod width, y = offset div width.
template <typename Impl>
struct unified_pixel_iterator
{
  using pixel_type = typename image_store_traits<Impl>::pixel_type;

  pixel_type* current = nullptr;
  pixel_type* first = nullptr;
  int width = 0;

  int x() const { return int((current - first) % width); }
  int y() const { return int((current - first) / width); }
  pixel_type& operator*() const { return *current; }
  unified_pixel_iterator& operator++()
  {
    ++current;
    return *this;
  }
  unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(current); }
  bool operator==(const unified_pixel_iterator& o) const { return current == o.current; }
  bool operator!=(const unified_pixel_iterator& o) const { return current != o.current; }
};

template <typename P>
struct image_access;

// A non-owning view of a 32-bit image whose rows are `width` pixels apart.
template <>
struct image_access<pixel_argb>
{
  pixel_argb* data = nullptr;
  int width = 0;
  int height = 0;
  int reserved = 0; // every view the toolkit builds sets it to 0
};

using image_access_argb32 = image_access<pixel_argb>;
}
