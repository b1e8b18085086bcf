#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv
{
// LibRaw's noise settings taken from the load flags of a camera RAW file. An empty value
// keeps LibRaw's default.
struct raw_flag_settings_t
{
  bool half_size = false;            // 0x4: half-size output
  std::optional<int> fbdd_noiserd;   // 0x10 -> 0, else 0x20 -> 1, else 0x40 -> 2
  std::optional<float> threshold;    // 0x80 -> 100, else 0x100 -> 150, else 0x200 -> 180
};

raw_flag_settings_t raw_flag_settings(int flags);

// Where the decoder puts the pixels: the top row first, `pitch` (> 0) bytes from one row to
// the next; each row holds width x 3 16-bit samples (red, green, blue). The pitch times the
// height must stay below 2^31; the target is only asked for when width x 6 bytes, rounded
// up to a multiple of 4, times the height do.
struct raw_target
{
  unsigned char* first_row = nullptr;
  std::ptrdiff_t pitch = 0;
};

// Asked once the decoded size is known (width and height above 0); a target with no
// first row abandons the decode.
using raw_target_provider = std::function<raw_target(int width, int height)>;

struct raw_decode_result
{
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> icc_profile; // the file's own profile, when it has one
};

// Decodes camera RAW data held in memory into linear 16-bit RGB, as FreeImage's RAW
// plugin does for its default load (camera white balance, camera matrix, AHD, no auto
// brightening), with the flag settings above. Flags asking for a preview (0x1), 8-bit
// display output (0x2) or unprocessed data (0x8) are refused, and so is data whose declared
// photosites, or whose picture once stretched by its pixel aspect, pass
// orv::decode_limit_bytes at 8 bytes a pixel, before LibRaw unpacks it. Any thread may call it;
// decodes run one at a time, since the LibRaw build we link is not thread-safe.
raw_decode_result decode_raw(const unsigned char* data, std::size_t size, int flags, const raw_target_provider& target);

// Why LibRaw must not be given `data`: in the TIFF structure its parser follows (the chain
// of image directories, SubIFDs, the EXIF and GPS directories, the maker note's directory)
// an entry's data lies outside the data, or a count is one LibRaw 0.20 reads into a fixed
// array of another size. Empty when the walk finds nothing, and for data LibRaw does not
// parse as a TIFF from its first byte.
std::string libraw_structure_refusal(const unsigned char* data, std::size_t size);

// The lock every LibRaw call runs under, for calls into other libraries that reach LibRaw
// themselves (FreeImage's file type detection). Not held while calling decode_raw, which
// takes it itself.
std::unique_lock<std::mutex> lock_libraw();
}
