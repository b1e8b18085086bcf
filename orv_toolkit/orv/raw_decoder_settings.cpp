// The parts of the RAW decoder both sides share: the flags' settings and the peak count. No
// LibRaw here: the program reaches LibRaw only through the helper program.
#include "orv/raw_decoder.h"

#include <algorithm>
#include <thread>

namespace orv
{
namespace
{
// LibRaw 0.20's LIBRAW_AHD_TILE.
constexpr std::uint64_t libraw_ahd_tile = 512;
constexpr std::uint64_t ahd_tile_bytes = 26 * libraw_ahd_tile * libraw_ahd_tile;
constexpr std::uint64_t xtrans_tile_bytes = 94 * libraw_ahd_tile * libraw_ahd_tile;

// Debian's LibRaw runs its AHD tiles in OpenMP's default team, a thread a core.
std::uint64_t openmp_threads()
{
  return std::max(1u, std::thread::hardware_concurrency());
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

}
