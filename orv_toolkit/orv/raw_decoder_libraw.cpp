// The only file that includes LibRaw: its header clashes with FreeImage's.
#include "orv/raw_decoder.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace orv
{
namespace
{
constexpr int refused_flags = 0x1 | 0x2 | 0x8; // preview, 8-bit display, unprocessed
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

raw_decode_result fail(const char* why)
{
  std::cerr << "RAW decoding failed: " << why << std::endl;
  return {};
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

constexpr std::uint64_t ahd_tile_bytes = 26 * LIBRAW_AHD_TILE * LIBRAW_AHD_TILE;
constexpr std::uint64_t xtrans_tile_bytes = 94 * LIBRAW_AHD_TILE * LIBRAW_AHD_TILE;

// Debian's LibRaw runs its AHD tiles in OpenMP's default team, a thread a core.
std::uint64_t openmp_threads()
{
  return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t megabytes(std::uint64_t bytes)
{
  return (bytes + 999999) / 1000000;
}

std::string size_refusal(const LibRaw& raw, picture_size picture, const raw_flag_settings_t& settings)
{
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  const raw_dimensions dimensions{sizes.raw_width, sizes.raw_height, sizes.width, sizes.height,
                                  raw.imgdata.idata.filters != 0, picture.width, picture.height};
  const std::uint64_t peak = raw_decode_peak_bytes(dimensions, settings);
  if (peak <= raw_decode_limit_bytes)
    return {};
  return "it declares " + std::to_string(sizes.raw_width) + " x " + std::to_string(sizes.raw_height) +
         " photosites for a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
         ", " + std::to_string(megabytes(peak)) + " MB at LibRaw's peak, more than the limit of " +
         std::to_string(megabytes(raw_decode_limit_bytes)) + " MB for camera RAW";
}

raw_decode_result decode_locked(LibRaw& raw, const unsigned char* data, std::size_t size, int flags,
                                const raw_target_provider& target)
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
    return fail(why.c_str());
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

raw_flag_settings_t raw_flag_settings(int flags)
{
  raw_flag_settings_t s;
  s.half_size = (flags & 0x4) != 0;
  if (flags & 0x10)
    s.fbdd_noiserd = 0;
  else if (flags & 0x20)
    s.fbdd_noiserd = 1;
  else if (flags & 0x40)
    s.fbdd_noiserd = 2;
  if (flags & 0x80)
    s.threshold = 100.0f;
  else if (flags & 0x100)
    s.threshold = 150.0f;
  else if (flags & 0x200)
    s.threshold = 180.0f;
  return s;
}

std::uint64_t raw_decode_peak_bytes(const raw_dimensions& d, const raw_flag_settings_t& settings)
{
  const auto pixels = [](int w, int h) { return std::uint64_t(std::max(w, 0)) * std::uint64_t(std::max(h, 0)); };
  // The photosites stay unpacked to the end: a 16-bit sample each, up to four for a file that
  // is not a mosaic.
  const std::uint64_t sites = pixels(d.raw_width, d.raw_height) * (d.mosaic ? 2 : 8);
  const std::uint64_t full = pixels(d.width, d.height), picture = pixels(d.picture_width, d.picture_height);
  const bool denoise = settings.threshold.value_or(0) > 0;
  // A mosaic is gathered at half size for a half-size load or a wavelet denoise; the image
  // holds four 16-bit samples a pixel, the denoise three floats beside it.
  const bool gathered = d.mosaic && (settings.half_size || denoise);
  const std::uint64_t image = gathered ? pixels((d.width + 1) / 2, (d.height + 1) / 2) : full;
  const std::uint64_t worked = settings.half_size ? image : full;
  std::uint64_t beside = 8 * image + (denoise ? 12 * image : 0);
  if (gathered && !settings.half_size) // spread back to full size beside the gathered image
    beside = std::max(beside, 8 * image + 8 * full);
  if (d.mosaic && !settings.half_size && settings.fbdd_noiserd.value_or(0) > 0) // three doubles a pixel
    beside = std::max(beside, 8 * full + 24 * full);
  if (d.mosaic && !settings.half_size) // the interpolation's tiles: AHD's in each OpenMP thread, or X-Trans's
    beside = std::max(beside, 8 * full + std::max(ahd_tile_bytes * openmp_threads(), xtrans_tile_bytes));
  if (picture != worked) // the stretched image beside the one it stretches
    beside = std::max(beside, 8 * worked + 8 * picture);
  // The decoder's result, 16-bit RGB, beside the image it is copied from.
  return sites + std::max(beside, 14 * picture);
}

raw_decode_result decode_raw(const unsigned char* data, std::size_t size, int flags, const raw_target_provider& target)
{
  if (!data || size == 0)
    return fail("no data");
  if (flags & refused_flags)
    return fail("preview, display and unprocessed loads are not supported");
  if (const std::string why = libraw_structure_refusal(data, size); !why.empty())
    return fail(why.c_str());
  const auto lock = lock_libraw();
  try {
    // LibRaw's state is a few hundred kilobytes: on the heap, not the stack.
    auto raw = std::make_unique<LibRaw>();
    raw_decode_result result = decode_locked(*raw, data, size, flags, target);
    raw->recycle();
    return result;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (...) {
    // LibRaw throws its own exceptions (an allocation its memory manager could not make)
    // out of calls it does not guard; they end this decode, never the program.
    return fail("LibRaw gave up");
  }
}

// Debian's LibRaw is the build without thread safety: every call goes through this lock.
std::unique_lock<std::mutex> lock_libraw()
{
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}
}
