// LibRaw's part of the RAW decoder, run only in the helper program.
#include "decode_helper/libraw_decode.h"

#include <libraw/libraw.h>

#include <memory>
#include <new>
#include <string>

namespace orv
{
namespace
{
// LibRaw keeps its sides in 16 bits; anything larger is a broken header.
constexpr int max_side = 0xFFFF;

// FreeImage's RAW plugin: settings before the data is opened, then those of its
// linear 16-bit load, then ours from the flags.
void apply_settings(libraw_output_params_t& params, const raw_flag_settings_t& settings)
{
  params.shot_select = 0;
  params.use_camera_wb = 1;
  params.use_camera_matrix = 1;
  params.half_size = settings.half_size ? 1 : 0;
  params.output_bps = 16;
  params.gamm[0] = 1;
  params.gamm[1] = 1;
  params.no_auto_bright = 1;
  params.use_auto_wb = 1;
  params.user_qual = 3;
  if (settings.fbdd_noiserd)
    params.fbdd_noiserd = *settings.fbdd_noiserd;
  if (settings.threshold)
    params.threshold = *settings.threshold;
}

bool side_ok(int side)
{
  return side > 0 && side <= max_side;
}

// LibRaw addresses rows as row * pitch in int.
bool rows_addressable(std::ptrdiff_t pitch, int height)
{
  return pitch * height <= 0x7FFFFFFF;
}

raw_decode_result fail(std::string why)
{
  raw_decode_result result;
  result.refusal = std::move(why);
  return result;
}

struct picture_size
{
  int width = 0, height = 0;
};

// What stretch() makes of a side: rounded, kept in 16 bits; 0 when it does not fit them.
int stretched_side(double side)
{
  const double rounded = side + 0.5;
  return rounded >= 1 && rounded < max_side + 1 ? int(rounded) : 0;
}

// The size dcraw_process leaves the picture at: a mosaic halved for a half-size load, then
// stretched by the pixel aspect (a DNG's DefaultScale), widened above 1, made taller below.
// Turning it by its orientation swaps the sides, which changes nothing it allocates.
picture_size processed_size(const LibRaw& raw)
{
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  const int shrink = raw.imgdata.params.half_size && raw.imgdata.idata.filters ? 1 : 0;
  const picture_size working{(sizes.width + shrink) >> shrink, (sizes.height + shrink) >> shrink};
  const double aspect = sizes.pixel_aspect;
  if (aspect == 1)
    return working;
  if (aspect < 1)
    return {working.width, stretched_side(working.height / aspect)};
  return {stretched_side(working.width * aspect), working.height};
}

std::uint64_t megabytes(std::uint64_t bytes)
{
  return (bytes + 999999) / 1000000;
}

std::uint64_t peak_of(const LibRaw& raw, picture_size picture, const raw_flag_settings_t& settings)
{
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  const raw_dimensions dimensions{sizes.raw_width, sizes.raw_height, sizes.width, sizes.height,
                                  raw.imgdata.idata.filters != 0, picture.width, picture.height};
  return raw_decode_peak_bytes(dimensions, settings);
}

std::string size_refusal(const LibRaw& raw, picture_size picture, const raw_flag_settings_t& settings)
{
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  const std::uint64_t peak = peak_of(raw, picture, settings);
  if (peak <= raw_decode_limit_bytes)
    return {};
  return "it declares " + std::to_string(sizes.raw_width) + " x " + std::to_string(sizes.raw_height) +
         " photosites for a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
         ", " + std::to_string(megabytes(peak)) + " MB at LibRaw's peak, more than the limit of " +
         std::to_string(megabytes(raw_decode_limit_bytes)) + " MB for camera RAW";
}

raw_decode_result decode_opened(LibRaw& raw, const unsigned char* data, std::size_t size, int flags,
                                const raw_target_provider& target, const raw_unpack_check& before_unpack)
{
  const raw_flag_settings_t settings = raw_flag_settings(flags);
  apply_settings(raw.imgdata.params, settings);
  if (raw.open_buffer(const_cast<unsigned char*>(data), size) != LIBRAW_SUCCESS)
    return fail("unknown format");
  const picture_size picture = processed_size(raw);
  if (!side_ok(raw.imgdata.sizes.raw_width) || !side_ok(raw.imgdata.sizes.raw_height) || !side_ok(picture.width) ||
      !side_ok(picture.height))
    return fail("bad image size");
  if (const std::string why = size_refusal(raw, picture, settings); !why.empty())
    return fail(why);
  const std::uint64_t picture_bytes = std::uint64_t(picture.width) * std::uint64_t(picture.height) * 6;
  if (const std::string why = before_unpack ? before_unpack(peak_of(raw, picture, settings), picture_bytes) : "";
      !why.empty())
    return fail(why);
  if (raw.unpack() != LIBRAW_SUCCESS)
    return fail("can't unpack the data");
  if (raw.dcraw_process() != LIBRAW_SUCCESS)
    return fail("can't process the data");
  int width = 0, height = 0, colors = 0, bits = 0;
  raw.get_mem_image_format(&width, &height, &colors, &bits);
  if (colors != 3 || bits != 16 || !side_ok(width) || !side_ok(height))
    return fail("not a 3-colour 16-bit image");
  // Checked before the target allocates anything.
  if (!rows_addressable((std::ptrdiff_t(width) * 6 + 3) & ~std::ptrdiff_t(3), height))
    return fail("image too large");
  const raw_target out = target(width, height);
  if (!out.first_row || out.pitch < std::ptrdiff_t(width) * 6 || !rows_addressable(out.pitch, height))
    return fail("no memory for the pixels");
  if (raw.copy_mem_image(out.first_row, int(out.pitch), 0) != LIBRAW_SUCCESS)
    return fail("can't copy the pixels");
  raw_decode_result result;
  result.ok = true;
  result.width = width;
  result.height = height;
  const auto* profile = static_cast<const unsigned char*>(raw.imgdata.color.profile);
  if (profile && raw.imgdata.color.profile_length > 0)
    result.icc_profile.assign(profile, profile + raw.imgdata.color.profile_length);
  return result;
}
}

raw_decode_result decode_with_libraw(const unsigned char* data, std::size_t size, int flags,
                                     const raw_target_provider& target, const raw_unpack_check& before_unpack)
{
  try {
    // LibRaw's state is a few hundred kilobytes: on the heap, not the stack.
    auto raw = std::make_unique<LibRaw>();
    raw_decode_result result = decode_opened(*raw, data, size, flags, target, before_unpack);
    raw->recycle();
    return result;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (...) {
    // LibRaw throws its own exceptions (an allocation its memory manager could not make)
    // out of calls it does not guard.
    return fail("LibRaw gave up");
  }
}

bool libraw_opens(const unsigned char* data, std::size_t size, raw_dimensions* dimensions)
{
  try {
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_buffer(const_cast<unsigned char*>(data), size) != LIBRAW_SUCCESS)
      return false;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    if (dimensions)
      *dimensions = {sizes.raw_width, sizes.raw_height, sizes.width, sizes.height, raw->imgdata.idata.filters != 0};
    return true;
  } catch (...) {
    return false;
  }
}
}
