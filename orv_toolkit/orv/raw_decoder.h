#pragma once
#include "orv/decode_helper.h"

#include <cstddef>
#include <cstdint>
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

// The most a camera RAW decode may hold at once: 3.1 GB, for ordinary camera files up to
// 64 megapixels with the FreeImage store's settings (47 bytes a photosite). It stands apart from
// orv::decode_limit_bytes since LibRaw decodes one file at a time.
constexpr std::uint64_t raw_decode_limit_bytes = 3100000000;

// The sizes a camera RAW file declares, as LibRaw reads them before unpacking.
struct raw_dimensions
{
  int raw_width = 0, raw_height = 0; // the photosites LibRaw unpacks
  int width = 0, height = 0;         // its visible area
  bool mosaic = true;                // one colour a photosite (Bayer, X-Trans)
  int picture_width = 0, picture_height = 0; // the picture, halved or stretched
};

// The heap LibRaw 0.20 works in while it decodes such a file with these settings, in the decoder
// helper: every block it makes, one above another (the unpacked photosites, the image it works
// on, the wavelet denoise's, the spread to full size, FBDD's, X-Trans's tile, the stretch). The
// helper's heap is never given back, and a block freed under a later one leaves its place to
// smaller blocks only, so the heap reaches that sum (47 bytes a photosite with the store's
// settings). Not in it: what each of LibRaw's OpenMP threads holds, and the picture handed over,
// which the decode's memory cap makes room for beside it.
std::uint64_t raw_decode_peak_bytes(const raw_dimensions& dimensions, const raw_flag_settings_t& settings);

// The stack libgomp gives each thread it starts where the user sets one: OMP_STACKSIZE, else
// GOMP_STACKSIZE, read as libgomp reads them ("64M", "512 k", a number of KB); 0 where neither is
// set or libgomp would not take it.
std::uint64_t openmp_stack_bytes();

// What a thread of LibRaw's OpenMP team holds whatever the file: its stack (glibc reserves the
// stack limit, 8 MB where there is none; libgomp the stack openmp_stack_bytes names, where that is
// larger) and AHD's tile buffer of 26 x 512 x 512 bytes.
std::uint64_t raw_decode_thread_bytes();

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
  std::string refusal;                    // why it failed; empty when ok
};

// Decodes camera RAW data held in memory into linear 16-bit RGB, as FreeImage's RAW
// plugin does for its default load (camera white balance, camera matrix, AHD, no auto
// brightening), with the flag settings above. Flags asking for a preview (0x1), 8-bit
// display output (0x2) or unprocessed data (0x8) are refused, and so is data LibRaw's parser
// must not see (libraw_structure_refusal) and data whose declared sizes take LibRaw past
// raw_decode_limit_bytes (raw_decode_peak_bytes), before LibRaw unpacks it.
// LibRaw runs only in the decoder helper (decode_helper.h): first it identifies the data under
// raw_identify_limits, then it decodes it under raw_decode_limits for the photosites it
// declared. Under the user's address-space limit (ulimit -v) LibRaw's OpenMP team is fitted to
// what the limit leaves, and a file that needs more than it leaves even with one thread is
// refused before LibRaw unpacks, naming the limit. A decode whose team can't be started (the
// user's process limit: libgomp then ends the worker) is tried again with a team of one, which
// starts no thread. A decode that crashes, is killed, or passes a limit fails, with a line on
// standard error, "<subject> is not decoded: <why>" where `subject` names the data (its file),
// else "RAW decoding failed: <why>", and `refusal` set.
// Any thread may call it; decodes run one at a time (lock_libraw), so that they hold no more
// than raw_decode_limit_bytes together.
raw_decode_result decode_raw(const unsigned char* data, std::size_t size, int flags, const raw_target_provider& target,
                             const std::string& subject = {});

// Why LibRaw must not be given `data`: in the TIFF structure its parser follows (the chain
// of image directories, SubIFDs, the EXIF and GPS directories, the maker note's directory)
// an entry's data lies outside the data, or a count is one LibRaw 0.20 reads into a fixed
// array of another size. Empty when the walk finds nothing, and for data LibRaw does not
// parse as a TIFF from its first byte.
std::string libraw_structure_refusal(const unsigned char* data, std::size_t size);

// True when LibRaw, in the helper program, opens the data as a camera file: how FreeImage's
// RAW plugin tells the type, which the FreeImage store asks of TIFF-like data and data no other
// plugin claims. False too when the helper fails (crashes, passes a limit): then `refusal`
// says why, and the data is refused, not taken for another format. Does not take lock_libraw.
bool raw_identifies(const unsigned char* data, std::size_t size, std::string& refusal);

// The lock a RAW decode runs under, held while its helper runs: one decode at a time, since
// raw_decode_limit_bytes counts one. Not held while calling decode_raw, which takes it itself.
std::unique_lock<std::mutex> lock_libraw();

// The limits of identifying `size` bytes: LibRaw's parser alone, which takes milliseconds on a
// camera file.
decode_limits raw_identify_limits(std::size_t size);

// The limits of decoding `size` bytes that declare `photosites`: raw_decode_limit_bytes and
// OpenMP's team beside it, and processor time for the photosites.
decode_limits raw_decode_limits(std::size_t size, std::uint64_t photosites);
}
