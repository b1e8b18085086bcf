// PNG data in memory for image_unified, for every store.
#include "orv/fpng.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <cstring>
#include <new>
#include <vector>

namespace orv
{
namespace
{
// The encoder takes rows without gaps: stores whose rows are padded are packed first.
template <typename Impl>
const unsigned char* packed_rows(const Impl& store, int channels, std::vector<unsigned char>& buffer)
{
  using traits = image_store_traits<Impl>;
  const int width = traits::width(store);
  const int height = traits::height(store);
  const std::size_t row = std::size_t(width) * channels;
  // When the stride equals width * channels, the store's own memory is returned and buffer stays
  // empty. Any other stride is copied row by row into buffer, and the returned pointer then lives
  // only as long as buffer.
  if (traits::stride(store) == std::ptrdiff_t(row))
    return traits::scan_line(store, 0);
  buffer.resize(row * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(buffer.data() + row * y, traits::scan_line(store, y), row);
  return buffer.data();
}

memory_plain<char> to_block(const std::vector<unsigned char>& bytes)
{
  // An empty vector gives an empty block with no allocation; otherwise memory_plain receives the
  // malloc'd copy and its size.
  if (bytes.empty())
    return {};
  char* data = static_cast<char*>(std::malloc(bytes.size()));
  if (!data)
    throw std::bad_alloc();
  std::memcpy(data, bytes.data(), bytes.size());
  return memory_plain<char>(data, std::int64_t(bytes.size()));
}

// Channels asked of the decoder: the plain stores' own, ARGB32 for the QImage-backed one.
template <int N>
int decoded_channels(const image_simple<N>&)
{
  // For image_simple<1> this is 1, which load_from_memory_fpng refuses, so that store never loads
  // PNG data.
  return N;
}

int decoded_channels(const image_crossbreed&)
{
  return 4;
}

int decoded_channels(const image_freeimage&)
{
  return 4;
}

// A new store of the decoded size, filled from the decoded rows, takes the old one's place.
// False, with the store unchanged, when the new pixels can't be had.
template <int N>
bool take_pixels(image_simple<N>& store, int width, int height, const std::vector<unsigned char>& pixels)
{
  image_simple<N> fresh(width, height, false);
  // A decoded size that doesn't equal the store's pixel count times N is refused before anything
  // is copied.
  if (pixels.size() != std::size_t(fresh.count) * N)
    return false;
  std::memcpy(fresh.data, pixels.data(), pixels.size());
  store.swap_pixels(fresh);
  return true;
}

bool take_pixels(image_crossbreed& store, int width, int height, const std::vector<unsigned char>& pixels)
{
  image_crossbreed fresh(width, height, pixel_argb(0xFFFFFFFFu));
  const std::size_t row = std::size_t(width) * 4;
  // The new image starts opaque white, and rows are copied through line(y) to follow its own row
  // layout. A null image or a size mismatch leaves the old store in place.
  if (fresh.isNull() || pixels.size() != row * height)
    return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(fresh.line(y), pixels.data() + row * y, row);
  store.swap_pixels(fresh);
  return true;
}

// A new 32-bit bitmap without profile or transforms replaces bitmap, profile and transforms.
bool take_pixels(image_freeimage& store, int width, int height, const std::vector<unsigned char>& pixels)
{
  image_freeimage fresh(width, height, false);
  const std::size_t row = std::size_t(width) * 4;
  // allocate_32 gives no bitmap for sizes of zero or less, so this check catches a failed
  // allocation as well as an empty decode.
  if (fresh.width() != width || fresh.height() != height || pixels.size() != row * height)
    return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(fresh.data_row(y), pixels.data() + row * y, row);
  store = std::move(fresh);
  return true;
}
}

template <typename Impl>
memory_plain<char> image_unified<Impl>::save_to_memory_fpng() const
{
  using traits = image_store_traits<Impl>;
  // Only 3- and 4-channel stores with a positive size are encoded; anything else gives an empty
  // block.
  const int channels = traits::bytes_per_pixel(*this);
  const int width = traits::width(*this);
  const int height = traits::height(*this);
  if ((channels != 3 && channels != 4) || width <= 0 || height <= 0)
    return {};
  std::vector<unsigned char> packed;
  const unsigned char* rows = packed_rows<Impl>(*this, channels, packed);
  std::vector<unsigned char> png;
  fpng::fpng_encode_image_to_memory(rows, unsigned(width), unsigned(height), unsigned(channels), png, 0);
  return to_block(png);
}

template <typename Impl>
bool image_unified<Impl>::load_from_memory_fpng(const memory_plain<char>& block)
{
  const int channels = decoded_channels(static_cast<const Impl&>(*this));
  // block.size must fit the decoder's unsigned length, so blocks above 0xFFFFFFFF bytes are
  // refused; the channel check turns away image_simple<1>.
  if (!block.data || block.size <= 0 || block.size > 0xFFFFFFFF || (channels != 3 && channels != 4))
    return false;
  std::vector<unsigned char> pixels;
  unsigned width = 0, height = 0, in_file = 0;
  // A nonzero result is a failed decode. On success width and height are filled, in_file gets the
  // file's own channel count, and pixels holds tightly packed rows of `channels` bytes per pixel.
  if (fpng::fpng_decode_memory(block.data, unsigned(block.size), pixels, width, height, in_file, unsigned(channels)))
    return false;
  return take_pixels(static_cast<Impl&>(*this), int(width), int(height), pixels);
}

// These explicit instantiations cover the five store types, because the member templates are
// defined only in this file.
template memory_plain<char> image_unified<image_simple<1>>::save_to_memory_fpng() const;
template memory_plain<char> image_unified<image_simple<3>>::save_to_memory_fpng() const;
template memory_plain<char> image_unified<image_simple<4>>::save_to_memory_fpng() const;
template memory_plain<char> image_unified<image_crossbreed>::save_to_memory_fpng() const;
template memory_plain<char> image_unified<image_freeimage>::save_to_memory_fpng() const;
template bool image_unified<image_simple<1>>::load_from_memory_fpng(const memory_plain<char>&);
template bool image_unified<image_simple<3>>::load_from_memory_fpng(const memory_plain<char>&);
template bool image_unified<image_simple<4>>::load_from_memory_fpng(const memory_plain<char>&);
template bool image_unified<image_crossbreed>::load_from_memory_fpng(const memory_plain<char>&);
template bool image_unified<image_freeimage>::load_from_memory_fpng(const memory_plain<char>&);
}
