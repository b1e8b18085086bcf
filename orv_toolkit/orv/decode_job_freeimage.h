#pragma once
// FreeImage's decode for the FreeImage store, as the decoder helper runs it (and a benchmark in
// its own process), and the hand-over of its result from the helper.
#include <cstddef>
#include <memory>
#include <string>

struct FIBITMAP;

namespace orv
{
class decode_helper_run;

struct freeimage_decoded
{
  FIBITMAP* bitmap = nullptr;    // owned by the caller; null when not decoded
  bool unsupported = false;      // the bitmap is of a depth the store does not take, as decoded
  unsigned unsupported_bits = 0; // that depth, rounded down to whole bytes
  // The memory the bitmap's pixels lie in, where FreeImage does not own it: it must outlive the
  // bitmap. Empty when FreeImage owns them.
  std::shared_ptr<void> pixel_memory;
};

// FreeImage's plugin `fif` on the data with the store's load flags, top row first, in the pixel
// type the store keeps (freeimage_normalised), with the plugin's profile, metadata, resolution,
// palette and transparency. No bitmap when the plugin gives none (FreeImage's message says why).
freeimage_decoded freeimage_job(int fif, const unsigned char* data, std::size_t size);

// A decoder's bitmap (bottom row first, as FreeImage keeps it) as the store keeps it: top row
// first, in freeimage_normalised's pixel type, with the decoder's profile. Takes the bitmap.
freeimage_decoded freeimage_finished(FIBITMAP* decoded);

// The bitmap in the pixel type later steps expect: 32-bit BGRA or 64-bit RGBA16 (other types
// stay). The same bitmap or a new one, which the caller then owns beside the first.
FIBITMAP* freeimage_normalised(FIBITMAP* bitmap);

// In the helper: freeimage_job's result written to `output_fd`, and the reply line.
std::string freeimage_job_reply(int fif, const unsigned char* data, std::size_t size, int output_fd);

// In the program: the result the helper handed over after a run that replied "ok", its pixels
// left in the memory they were handed over in. Empty `refusal` unless the reply or the output
// makes no sense.
freeimage_decoded freeimage_of_reply(decode_helper_run& run, std::string& refusal);

// FreeImage's messages on standard error, capped for each decode (decoder_messages.h).
void freeimage_message(int fif, const char* message);

// FreeImage's set-up for decoding: its plugins but the RAW one (LibRaw runs in the helper's
// own jobs), its messages to freeimage_message. Once a process.
void prepare_freeimage();
}
