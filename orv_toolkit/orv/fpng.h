#pragma once
#include <vector>

// A small PNG codec over libspng with the function shapes of the fpng library.
// Pixels are 8-bit RGB (3 channels) or RGBA (4 channels), rows packed without gaps.
namespace fpng
{
enum
{
  // Careful mode: zlib's default level with adaptive filters (smaller, slower).
  // Without it the fast mode is used: zlib level 1 with one cheap filter.
  FPNG_ENCODE_SLOWER = 1
};

enum
{
  FPNG_DECODE_SUCCESS = 0,
  FPNG_DECODE_INVALID_ARG,
  FPNG_DECODE_FAILED,
  FPNG_DECODE_TOO_LARGE // the decoded pixels would pass orv::decode_limit_bytes
};

// Sides of 1 to this many pixels, at most 2^32 - 1 pixels in all.
constexpr unsigned FPNG_MAX_SUPPORTED_DIM = 0x1000000;

// Encodes into `out` (replaced). False, with `out` empty, for an unsupported size or channel
// count or an encoder failure.
bool fpng_encode_image_to_memory(const void* pixels, unsigned w, unsigned h, unsigned channels,
                                 std::vector<unsigned char>& out, unsigned flags = 0);

// Encodes into the file at `path` (bytes, as the file system has them). The file is replaced
// only when the whole PNG was written; on any failure the target stays as it was and false
// is returned.
bool fpng_encode_image_to_file(const char* path, const void* pixels, unsigned w, unsigned h, unsigned channels,
                               unsigned flags = 0);

// Decodes any PNG into `desired_channels` (3 or 4) 8-bit channels. Returns
// FPNG_DECODE_SUCCESS (0) or an error; on failure w = h = 0 and `out` is empty. An image
// whose decoded pixels pass orv::decode_limit_bytes gives FPNG_DECODE_TOO_LARGE before
// anything is allocated.
// `channels_in_file` is 1 (grey), 2 (grey and alpha), 3 (colour or palette) or 4 (RGBA).
int fpng_decode_memory(const void* data, unsigned size, std::vector<unsigned char>& out, unsigned& w, unsigned& h,
                       unsigned& channels_in_file, unsigned desired_channels);
}
