// The parts of the RAW decoder both sides share: the flags' settings and the peak count. No
// LibRaw here: the program reaches LibRaw only through the helper program.
#include "orv/raw_decoder.h"

#include "orv/decode_helper_protocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>

namespace orv
{
namespace
{
// LibRaw 0.20's X-Trans interpolation buffer (LIBRAW_AHD_TILE squared, 94 bytes each).
constexpr std::uint64_t xtrans_tile_bytes = 94 * 512 * 512;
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
  const std::uint64_t full = pixels(d.width, d.height), picture = pixels(d.picture_width, d.picture_height);
  const bool denoise = settings.threshold.value_or(0) > 0;
  // A mosaic is gathered at half size for a half-size load or a wavelet denoise.
  const bool gathered = d.mosaic && (settings.half_size || denoise);
  const std::uint64_t image = gathered ? pixels((d.width + 1) / 2, (d.height + 1) / 2) : full;
  const std::uint64_t worked = settings.half_size ? image : full;
  const bool interpolated = d.mosaic && !settings.half_size;
  // Each block in the order LibRaw makes it: the photosites (a 16-bit sample each, up to four for
  // a file that is not a mosaic), the image it works on (four 16-bit samples a pixel).
  std::uint64_t bytes = pixels(d.raw_width, d.raw_height) * (d.mosaic ? 2 : 8) + 8 * image;
  if (denoise) // the wavelet denoise's three floats a pixel
    bytes += 12 * image;
  if (gathered && interpolated) // the image spread back to full size
    bytes += 8 * full;
  if (interpolated && settings.fbdd_noiserd.value_or(0) > 0) // FBDD's three doubles, then two floats, a pixel
    bytes += 24 * full + 8 * full;
  if (interpolated) // X-Trans's tile buffer; AHD's, one a thread, are the team's own (raw_decode_limits)
    bytes += xtrans_tile_bytes;
  if (picture != worked) // the image stretched by the pixel aspect
    bytes += 8 * picture;
  return bytes;
}

std::uint64_t openmp_stack_bytes()
{
  // libgomp's reading (GCC 12's env.c): spaces, a decimal number, spaces, then one of B, K, M or G
  // in either case (K where none) and spaces; a variable it can't read counts as unset.
  const auto read = [](const char* name) -> std::optional<std::uint64_t> {
    const char* text = std::getenv(name);
    if (!text)
      return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*text)))
      ++text;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = *text ? std::strtoull(text, &end, 10) : 0;
    if (!*text || errno != 0 || end == text)
      return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end)))
      ++end;
    int shift = 10;
    if (*end) {
      switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b': shift = 0; break;
      case 'k': shift = 10; break;
      case 'm': shift = 20; break;
      case 'g': shift = 30; break;
      default: return std::nullopt;
      }
      for (++end; std::isspace(static_cast<unsigned char>(*end));)
        ++end;
      if (*end)
        return std::nullopt;
    }
    const std::uint64_t bytes = std::uint64_t(value) << shift;
    return bytes >> shift == value ? std::optional<std::uint64_t>(bytes) : std::nullopt;
  };
  const std::optional<std::uint64_t> asked = read("OMP_STACKSIZE");
  return asked ? *asked : read("GOMP_STACKSIZE").value_or(0);
}

std::uint64_t raw_decode_thread_bytes()
{
  return std::max(thread_stack_bytes(), openmp_stack_bytes()) + 26 * 512 * 512;
}
}
