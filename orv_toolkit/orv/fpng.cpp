#include "orv/fpng.h"

#include "orv/decode_limit.h"
#include "orv/whole_file.h"

#include <QFile>
#include <QIODevice>

#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <new>

namespace fpng
{
namespace
{
// Deflate cannot expand data by more than this factor; a header that claims more rows than
// the block could ever inflate to is refused before anything is allocated.
constexpr std::uint64_t max_inflate_ratio = 1032;
// Ancillary chunks (text, profiles) are kept to this much memory.
constexpr std::size_t chunk_limit = std::size_t(64) << 20;

struct ctx_deleter
{
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using ctx_ptr = std::unique_ptr<spng_ctx, ctx_deleter>;

bool encodable(unsigned w, unsigned h, unsigned channels)
{
  return (channels == 3 || channels == 4) && w >= 1 && h >= 1 && w <= FPNG_MAX_SUPPORTED_DIM &&
         h <= FPNG_MAX_SUPPORTED_DIM && std::uint64_t(w) * h <= 0xFFFFFFFFu;
}

// Fast mode: level 1, the "up" filter alone and run-length matching. Measured on a noisy
// 6000 x 4000 picture against "none", "sub", "paeth" and the adaptive choice: "none" is
// 1.8 times larger, the others no smaller for their extra time, and run-length matching
// both faster and 15 % smaller than zlib's default matching at level 1.
// Careful mode: zlib's default level with libspng's adaptive filter choice.
void set_mode(spng_ctx* ctx, unsigned flags)
{
  if (flags & FPNG_ENCODE_SLOWER) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, -1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
    return;
  }
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE);
}

// Encodes through `write` (a libspng stream callback); true when the whole PNG went out.
bool encode(const void* pixels, unsigned w, unsigned h, unsigned channels, unsigned flags, spng_rw_fn* write,
            void* user)
{
  if (!pixels || !encodable(w, h, channels))
    return false;
  ctx_ptr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx)
    return false;
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  set_mode(ctx.get(), flags);
  if (spng_set_png_stream(ctx.get(), write, user) || spng_set_ihdr(ctx.get(), &ihdr))
    return false;
  const std::size_t length = std::size_t(w) * h * channels;
  return spng_encode_image(ctx.get(), pixels, length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
}

int append_to_vector(spng_ctx*, void* user, void* src, std::size_t length)
{
  auto* out = static_cast<std::vector<unsigned char>*>(user);
  const auto* bytes = static_cast<const unsigned char*>(src);
  try {
    out->insert(out->end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return SPNG_IO_ERROR;
  }
  return 0;
}

int write_to_device(spng_ctx*, void* user, void* src, std::size_t length)
{
  auto* file = static_cast<QIODevice*>(user);
  const qint64 written = file->write(static_cast<const char*>(src), qint64(length));
  return written == qint64(length) ? 0 : SPNG_IO_ERROR;
}

unsigned channels_of(std::uint8_t color_type)
{
  switch (color_type) {
  case SPNG_COLOR_TYPE_GRAYSCALE:
    return 1;
  case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
    return 2;
  case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
    return 4;
  default:
    return 3;
  }
}

// The filtered rows of a non-interlaced image (an interlaced one holds more): the least
// the compressed data must inflate to.
std::uint64_t least_inflated_size(const spng_ihdr& ihdr)
{
  const unsigned samples = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ? 1 : channels_of(ihdr.color_type);
  const std::uint64_t bits_per_row = std::uint64_t(ihdr.width) * samples * ihdr.bit_depth;
  return std::uint64_t(ihdr.height) * (1 + (bits_per_row + 7) / 8);
}

int decode(const void* data, unsigned size, std::vector<unsigned char>& out, spng_ihdr& ihdr, unsigned desired_channels)
{
  ctx_ptr ctx(spng_ctx_new(0));
  if (!ctx)
    return FPNG_DECODE_FAILED;
  spng_set_image_limits(ctx.get(), FPNG_MAX_SUPPORTED_DIM, FPNG_MAX_SUPPORTED_DIM);
  spng_set_chunk_limits(ctx.get(), chunk_limit, chunk_limit);
  if (spng_set_png_buffer(ctx.get(), data, size) || spng_get_ihdr(ctx.get(), &ihdr))
    return FPNG_DECODE_FAILED;
  if (std::uint64_t(ihdr.width) * ihdr.height > 0xFFFFFFFFu ||
      least_inflated_size(ihdr) > std::uint64_t(size) * max_inflate_ratio)
    return FPNG_DECODE_FAILED;
  // The bound above counts packed source bits: a 1-bit image still decodes to 3 or 4 bytes.
  if (!orv::decode_limit_refusal(ihdr.width, ihdr.height, desired_channels).empty())
    return FPNG_DECODE_TOO_LARGE;
  const int format = desired_channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  std::size_t length = 0;
  if (spng_decoded_image_size(ctx.get(), format, &length))
    return FPNG_DECODE_FAILED;
  out.resize(length);
  const int flags = desired_channels == 4 ? SPNG_DECODE_TRNS : 0;
  return spng_decode_image(ctx.get(), out.data(), length, format, flags) ? FPNG_DECODE_FAILED : FPNG_DECODE_SUCCESS;
}
}

bool fpng_encode_image_to_memory(const void* pixels, unsigned w, unsigned h, unsigned channels,
                                 std::vector<unsigned char>& out, unsigned flags)
{
  out.clear();
  if (!encodable(w, h, channels))
    return false;
  // Room for the raw rows up front: growing a block of tens of megabytes step by step
  // costs a third of the encode. Untouched reserved pages cost nothing.
  try {
    out.reserve(std::size_t(w) * h * channels + h + 4096);
  } catch (const std::bad_alloc&) {
  }
  if (encode(pixels, w, h, channels, flags, append_to_vector, &out))
    return true;
  std::vector<unsigned char>().swap(out);
  return false;
}

bool fpng_encode_image_to_file(const char* path, const void* pixels, unsigned w, unsigned h, unsigned channels,
                               unsigned flags)
{
  if (!path || !*path || !pixels || !encodable(w, h, channels))
    return false;
  return orv::write_whole_file(QFile::decodeName(path), [&](QIODevice& file) {
    return encode(pixels, w, h, channels, flags, write_to_device, &file);
  });
}

int fpng_decode_memory(const void* data, unsigned size, std::vector<unsigned char>& out, unsigned& w, unsigned& h,
                       unsigned& channels_in_file, unsigned desired_channels)
{
  w = h = channels_in_file = 0;
  out.clear();
  if (!data || size == 0 || (desired_channels != 3 && desired_channels != 4))
    return FPNG_DECODE_INVALID_ARG;
  std::vector<unsigned char> pixels;
  spng_ihdr ihdr{};
  int result = FPNG_DECODE_FAILED;
  try {
    result = decode(data, size, pixels, ihdr, desired_channels);
  } catch (const std::bad_alloc&) {
    result = FPNG_DECODE_FAILED;
  }
  if (result != FPNG_DECODE_SUCCESS)
    return result;
  out.swap(pixels);
  w = ihdr.width;
  h = ihdr.height;
  channels_in_file = channels_of(ihdr.color_type);
  return FPNG_DECODE_SUCCESS;
}
}
