#include "orv/decode_job_freeimage.h"

#include "orv/decode_helper.h"
#include "orv/decode_helper_protocol.h"
#include "orv/decode_limit.h"
#include "orv/decoder_messages.h"
#include "orv/image_header_size.h"

#include <FreeImage.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace orv
{
namespace
{
// Owns a FreeImage memory stream over bytes that outlive it.
class memory_stream
{
public:
  memory_stream(const unsigned char* data, std::size_t size)
    : stream(FreeImage_OpenMemory(const_cast<BYTE*>(data), DWORD(size)))
  {
  }
  ~memory_stream() { FreeImage_CloseMemory(stream); }
  memory_stream(const memory_stream&) = delete;
  memory_stream& operator=(const memory_stream&) = delete;

  FIMEMORY* stream;
};

int load_flags(FREE_IMAGE_FORMAT fif)
{
  return fif == FIF_JPEG ? JPEG_ACCURATE : 0;
}

bool supported_depth(unsigned bits)
{
  const unsigned b = bits & ~7u;
  return b == 8 || b == 16 || b == 24 || b == 32 || b == 48 || b == 64 || b == 96 || b == 128;
}

unsigned short to_16(float v)
{
  if (!(v > 0.0f))
    return 0; // also not a number
  return v >= 1.0f ? 65535 : static_cast<unsigned short>(std::lround(v * 65535.0f));
}

// Float RGB(A) to RGBA16; missing alpha becomes opaque.
FIBITMAP* float_to_rgba16(FIBITMAP* source, int channels)
{
  const unsigned w = FreeImage_GetWidth(source), h = FreeImage_GetHeight(source);
  FIBITMAP* out = FreeImage_AllocateT(FIT_RGBA16, int(w), int(h), 64);
  for (unsigned y = 0; out && y < h; ++y) {
    const auto* in = reinterpret_cast<const float*>(FreeImage_GetScanLine(source, int(y)));
    auto* px = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(out, int(y)));
    for (unsigned x = 0; x < w; ++x, in += channels) {
      px[x].red = to_16(in[0]);
      px[x].green = to_16(in[1]);
      px[x].blue = to_16(in[2]);
      px[x].alpha = channels == 4 ? to_16(in[3]) : 0xFFFF;
    }
  }
  return out;
}

// FreeImage 3.18's TIFF plugin holds libtiff's pointer to the colour profile while it reads the
// EXIF directory, which frees it, then copies the profile from the freed memory. Its writer
// never writes that directory's tags and the store reads none of FreeImage's, so the plugin gets
// the data with the directory's tag renamed (34665 to 34664), one libtiff keeps and FreeImage
// ignores. The same bytes when there is none.
std::vector<unsigned char> with_exif_directory_hidden(const unsigned char* data, std::size_t size)
{
  std::vector<unsigned char> hidden;
  const std::vector<std::size_t> pointers = tiff_exif_pointers(data, size);
  if (pointers.empty())
    return hidden;
  hidden.assign(data, data + size);
  const bool little = size >= 2 && data[0] == 'I' && data[1] == 'I';
  for (const std::size_t entry : pointers)
    hidden[entry + (little ? 0 : 1)] = 0x68;
  return hidden;
}

FIBITMAP* load_from_memory(FREE_IMAGE_FORMAT fif, const unsigned char* data, std::size_t size)
{
  const std::vector<unsigned char> hidden = fif == FIF_TIFF ? with_exif_directory_hidden(data, size)
                                                            : std::vector<unsigned char>();
  memory_stream memory(hidden.empty() ? data : hidden.data(), size);
  return FreeImage_LoadFromMemory(fif, memory.stream, load_flags(fif));
}

// Appends to, and reads back from, the hand-over's bytes: little-endian numbers, counted strings.
void put(std::string& out, std::uint64_t value, int bytes)
{
  for (int k = 0; k < bytes; ++k)
    out += char(value >> (8 * k));
}

void put_bytes(std::string& out, const void* data, std::uint32_t length)
{
  put(out, length, 4);
  out.append(static_cast<const char*>(data), length);
}

struct reader
{
  const unsigned char* at;
  std::size_t left;
  bool ok = true;

  std::uint64_t number(int bytes)
  {
    std::uint64_t value = 0;
    if (left < std::size_t(bytes))
      return ok = false, 0;
    for (int k = 0; k < bytes; ++k)
      value |= std::uint64_t(at[k]) << (8 * k);
    at += bytes;
    left -= std::size_t(bytes);
    return value;
  }
  // Null (and not ok) when fewer bytes are left.
  const unsigned char* bytes(std::uint64_t length)
  {
    if (length > left)
      return ok = false, nullptr;
    const unsigned char* start = at;
    at += length;
    left -= std::size_t(length);
    return start;
  }
};

// The palette's entries for a depth the store does not take; none for others (they have none).
std::uint64_t palette_entries(FIBITMAP* bitmap)
{
  return FreeImage_GetPalette(bitmap) ? FreeImage_GetColorsUsed(bitmap) : 0;
}

std::string text_of(const char* text)
{
  return text ? std::string(text) : std::string();
}

// Every metadata tag of every model: the model, key, description, id, type, count, value.
std::string metadata_of(FIBITMAP* bitmap)
{
  std::string out;
  for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model) {
    // FreeImage 3.18 hands out the end of an empty model's map as its first tag.
    if (FreeImage_GetMetadataCount(FREE_IMAGE_MDMODEL(model), bitmap) == 0)
      continue;
    FITAG* tag = nullptr;
    FIMETADATA* walk = FreeImage_FindFirstMetadata(FREE_IMAGE_MDMODEL(model), bitmap, &tag);
    for (bool more = walk != nullptr; more; more = FreeImage_FindNextMetadata(walk, &tag)) {
      if (!tag)
        continue;
      const std::string key = text_of(FreeImage_GetTagKey(tag)), about = text_of(FreeImage_GetTagDescription(tag));
      put(out, std::uint64_t(model), 1);
      put_bytes(out, key.data(), std::uint32_t(key.size()));
      put_bytes(out, about.data(), std::uint32_t(about.size()));
      put(out, FreeImage_GetTagID(tag), 2);
      put(out, FreeImage_GetTagType(tag), 2);
      put(out, FreeImage_GetTagCount(tag), 4);
      put_bytes(out, FreeImage_GetTagValue(tag), FreeImage_GetTagValue(tag) ? FreeImage_GetTagLength(tag) : 0);
    }
    if (walk)
      FreeImage_FindCloseMetadata(walk);
  }
  return out;
}

// One tag read back into `bitmap`; false when the bytes are no tag.
bool restore_tag(reader& in, FIBITMAP* bitmap)
{
  const auto model = int(in.number(1));
  const std::uint64_t key_length = in.number(4);
  const auto* key = in.bytes(key_length);
  const std::uint64_t about_length = in.number(4);
  const auto* about = in.bytes(about_length);
  const auto id = WORD(in.number(2));
  const auto type = in.number(2);
  const auto count = DWORD(in.number(4));
  const std::uint64_t length = in.number(4);
  const auto* value = in.bytes(length);
  if (!in.ok || model > FIMD_EXIF_RAW || type > FIDT_IFD8)
    return false;
  FITAG* tag = FreeImage_CreateTag();
  const std::string key_text(reinterpret_cast<const char*>(key), key_length),
    about_text(reinterpret_cast<const char*>(about), about_length);
  bool ok = tag && FreeImage_SetTagKey(tag, key_text.c_str()) && FreeImage_SetTagID(tag, id) &&
            FreeImage_SetTagType(tag, FREE_IMAGE_MDTYPE(type)) && FreeImage_SetTagCount(tag, count) &&
            FreeImage_SetTagLength(tag, DWORD(length));
  if (ok && about_length > 0)
    ok = FreeImage_SetTagDescription(tag, about_text.c_str());
  if (ok && length > 0)
    ok = FreeImage_SetTagValue(tag, value);
  if (ok)
    FreeImage_SetMetadata(FREE_IMAGE_MDMODEL(model), bitmap, key_text.c_str(), tag);
  if (tag)
    FreeImage_DeleteTag(tag);
  return ok;
}

// The types and depths freeimage_finished leaves: freeimage_normalised's, and the palette
// depths the store does not take.
bool kept_type(FREE_IMAGE_TYPE type, unsigned bits, std::uint64_t palette)
{
  if (type == FIT_BITMAP && (bits == 1 || bits == 4))
    return palette <= (1u << bits);
  return palette == 0 && ((type == FIT_BITMAP && bits == 32) || (type == FIT_RGBA16 && bits == 64) ||
                          (type == FIT_INT16 && bits == 16) || (type == FIT_INT32 && bits == 32) ||
                          (type == FIT_COMPLEX && bits == 128));
}

struct picture_header
{
  std::uint64_t type, bits, width, height, pitch, red, green, blue, dpm_x, dpm_y, icc_flags, icc_bytes, metadata_bytes,
    palette, transparency, transparent, background; // background: 0 for none, else 1 + BGRA
};

// The reply's numbers after "ok picture"; false when one is missing or no number.
bool header_of(const std::vector<std::string>& words, picture_header& h)
{
  return parse_numbered_words(words, "picture",
                              {&h.type, &h.bits, &h.width, &h.height, &h.pitch, &h.red, &h.green, &h.blue, &h.dpm_x,
                               &h.dpm_y, &h.icc_flags, &h.icc_bytes, &h.metadata_bytes, &h.palette, &h.transparency,
                               &h.transparent, &h.background});
}

// The bitmap's rows are those handed over, `pitch` apart, where they lie.
freeimage_decoded rebuilt(const picture_header& h, const std::shared_ptr<unsigned char>& output, std::uint64_t length)
{
  freeimage_decoded result;
  reader in{output.get(), std::size_t(length)};
  const unsigned char* rows = in.bytes(h.pitch * h.height);
  const unsigned char* icc = in.bytes(h.icc_bytes);
  reader metadata{in.bytes(h.metadata_bytes), std::size_t(h.metadata_bytes)};
  const unsigned char* palette = in.bytes(h.palette * sizeof(RGBQUAD));
  const unsigned char* transparency = in.bytes(h.transparency);
  FIBITMAP* bitmap = in.ok ? FreeImage_ConvertFromRawBitsEx(FALSE, const_cast<BYTE*>(rows), FREE_IMAGE_TYPE(h.type),
                                                            int(h.width), int(h.height), int(h.pitch), unsigned(h.bits),
                                                            unsigned(h.red), unsigned(h.green), unsigned(h.blue))
                           : nullptr;
  bool ok = bitmap && h.pitch >= FreeImage_GetLine(bitmap) && h.palette <= FreeImage_GetColorsUsed(bitmap);
  if (ok && h.palette > 0)
    std::memcpy(FreeImage_GetPalette(bitmap), palette, std::size_t(h.palette) * sizeof(RGBQUAD));
  if (ok && h.transparency > 0)
    FreeImage_SetTransparencyTable(bitmap, const_cast<BYTE*>(transparency), int(h.transparency));
  while (ok && metadata.left > 0)
    ok = restore_tag(metadata, bitmap);
  if (ok && h.icc_bytes > 0) {
    FIICCPROFILE* profile = FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(icc), long(h.icc_bytes));
    ok = profile != nullptr;
    if (ok)
      profile->flags = WORD(h.icc_flags);
  }
  if (!ok) {
    FreeImage_Unload(bitmap);
    return result;
  }
  FreeImage_SetDotsPerMeterX(bitmap, unsigned(h.dpm_x));
  FreeImage_SetDotsPerMeterY(bitmap, unsigned(h.dpm_y));
  FreeImage_SetTransparent(bitmap, h.transparent != 0);
  if (h.background != 0) {
    RGBQUAD colour;
    std::memcpy(&colour, &h.background, sizeof colour); // little-endian: the low four bytes
    FreeImage_SetBackgroundColor(bitmap, &colour);
  }
  result.bitmap = bitmap;
  result.pixel_memory = output;
  return result;
}

// The background colour as the header carries it: 0 for none, else 2^32 and the colour's bytes.
std::uint64_t background_of(FIBITMAP* bitmap)
{
  RGBQUAD colour{};
  if (!FreeImage_GetBackgroundColor(bitmap, &colour))
    return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, &colour, sizeof bytes);
  return (std::uint64_t(1) << 32) | bytes;
}

// The bitmap's transparency flag. FreeImage tells a 32-bit bitmap's transparency from its
// alpha alone, reading every pixel to say so (2 ms for 1200 x 800 here): nothing to hand over.
bool transparency_flag(FIBITMAP* bitmap)
{
  return !(FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 32) &&
         FreeImage_IsTransparent(bitmap);
}

std::string header_words(FIBITMAP* bitmap, std::size_t icc_bytes, unsigned icc_flags, std::size_t metadata_bytes)
{
  std::string words = "ok picture";
  for (const std::uint64_t value :
       {std::uint64_t(FreeImage_GetImageType(bitmap)), std::uint64_t(FreeImage_GetBPP(bitmap)),
        std::uint64_t(FreeImage_GetWidth(bitmap)), std::uint64_t(FreeImage_GetHeight(bitmap)),
        std::uint64_t(FreeImage_GetPitch(bitmap)), std::uint64_t(FreeImage_GetRedMask(bitmap)),
        std::uint64_t(FreeImage_GetGreenMask(bitmap)), std::uint64_t(FreeImage_GetBlueMask(bitmap)),
        std::uint64_t(FreeImage_GetDotsPerMeterX(bitmap)), std::uint64_t(FreeImage_GetDotsPerMeterY(bitmap)),
        std::uint64_t(icc_flags), std::uint64_t(icc_bytes), std::uint64_t(metadata_bytes), palette_entries(bitmap),
        std::uint64_t(FreeImage_GetTransparencyCount(bitmap)), std::uint64_t(transparency_flag(bitmap) ? 1 : 0),
        background_of(bitmap)})
    words += ' ' + std::to_string(value);
  return words;
}

// The bitmap's rows (unless they are there already), profile and metadata into `fd`; the reply
// line, "no ..." when a write fails.
std::string written(FIBITMAP* bitmap, int fd, bool rows_written = false)
{
  const std::uint64_t pitch = FreeImage_GetPitch(bitmap), height = FreeImage_GetHeight(bitmap);
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap);
  const std::size_t icc_bytes = icc && icc->data ? std::size_t(icc->size) : 0;
  const std::string metadata = metadata_of(bitmap);
  const std::uint64_t palette_bytes = palette_entries(bitmap) * sizeof(RGBQUAD),
                      transparency = FreeImage_GetTransparencyCount(bitmap);
  const std::uint64_t at_palette = pitch * height + icc_bytes + metadata.size();
  bool ok = ftruncate(fd, off_t(at_palette + palette_bytes + transparency)) == 0;
  // Its scan lines lie one after the other, `pitch` apart: one block.
  ok = ok && (rows_written || write_all_at(fd, FreeImage_GetBits(bitmap), std::size_t(pitch * height), 0));
  ok = ok && write_all_at(fd, static_cast<const unsigned char*>(icc_bytes ? icc->data : nullptr), icc_bytes,
                          pitch * height);
  ok = ok && write_all_at(fd, reinterpret_cast<const unsigned char*>(metadata.data()), metadata.size(),
                          pitch * height + icc_bytes);
  ok = ok && write_all_at(fd, reinterpret_cast<const unsigned char*>(FreeImage_GetPalette(bitmap)),
                          std::size_t(palette_bytes), at_palette);
  ok = ok && write_all_at(fd, FreeImage_GetTransparencyTable(bitmap), std::size_t(transparency),
                          at_palette + palette_bytes);
  if (!ok)
    return "no the picture can't be handed over";
  return header_words(bitmap, icc_bytes, icc ? icc->flags : 0, metadata.size());
}

// A decoded 24- or 32-bit bitmap as freeimage_finished keeps it, its rows written into the output
// as they are turned (and converted): no bitmap of its own beside it, and no copy after. The
// same as there: a 32-bit bitmap is kept as it is; a 24-bit one converted to 32 bits as
// FreeImage_ConvertTo32Bits does (its metadata but the animation's, and its resolution, go with
// it), with its profile. Empty when it is of another kind, or the output can't be had.
std::string handed_over_turned(FIBITMAP* decoded, int fd)
{
  const unsigned bits = FreeImage_GetBPP(decoded), width = FreeImage_GetWidth(decoded),
                 height = FreeImage_GetHeight(decoded);
  if (FreeImage_GetImageType(decoded) != FIT_BITMAP || (bits != 24 && bits != 32))
    return {};
  const unsigned pitch = width * 4;
  output_pixels rows(fd, std::uint64_t(pitch) * height);
  if (!rows.bytes())
    return {};
  const bool converted = bits == 24;
  const unsigned red = converted ? FI_RGBA_RED_MASK : FreeImage_GetRedMask(decoded),
                 green = converted ? FI_RGBA_GREEN_MASK : FreeImage_GetGreenMask(decoded),
                 blue = converted ? FI_RGBA_BLUE_MASK : FreeImage_GetBlueMask(decoded);
  FreeImage_ConvertToRawBits(rows.bytes(), decoded, int(pitch), 32, red, green, blue, TRUE);
  // Handed over now, its memory given back: nothing below reads the rows' pixels.
  if (!rows.hand_over())
    return "no the picture can't be handed over";
  if (!converted)
    return written(decoded, fd, true);
  FIBITMAP* kept = FreeImage_ConvertFromRawBitsEx(FALSE, rows.bytes(), FIT_BITMAP, int(width), int(height), int(pitch),
                                                  32, red, green, blue, FALSE);
  if (!kept)
    return "no the picture can't be handed over";
  FreeImage_CloneMetadata(kept, decoded);
  if (const FIICCPROFILE* icc = FreeImage_GetICCProfile(decoded); icc && icc->data && icc->size)
    FreeImage_CreateICCProfile(kept, icc->data, long(icc->size));
  std::string reply = written(kept, fd, true);
  FreeImage_Unload(kept);
  return reply;
}
}

FIBITMAP* freeimage_normalised(FIBITMAP* bitmap)
{
  switch (FreeImage_GetImageType(bitmap)) {
  case FIT_RGBF: return float_to_rgba16(bitmap, 3);
  case FIT_RGBAF: return float_to_rgba16(bitmap, 4);
  case FIT_UINT16:
  case FIT_UINT32:
  case FIT_FLOAT:
  case FIT_DOUBLE: {
    FIBITMAP* standard = FreeImage_ConvertToStandardType(bitmap, TRUE);
    FIBITMAP* out = standard ? FreeImage_ConvertTo32Bits(standard) : nullptr;
    if (standard)
      FreeImage_Unload(standard);
    return out;
  }
  case FIT_BITMAP: return FreeImage_GetBPP(bitmap) == 32 ? bitmap : FreeImage_ConvertTo32Bits(bitmap);
  case FIT_RGB16: return FreeImage_ConvertToRGBA16(bitmap);
  default: return bitmap;
  }
}

freeimage_decoded freeimage_job(int fif, const unsigned char* data, std::size_t size)
{
  return freeimage_finished(load_from_memory(FREE_IMAGE_FORMAT(fif), data, size));
}

freeimage_decoded freeimage_finished(FIBITMAP* decoded)
{
  freeimage_decoded result;
  if (!decoded)
    return result;
  FreeImage_FlipVertical(decoded);
  const unsigned bits = FreeImage_GetBPP(decoded);
  if (!supported_depth(bits)) {
    result.bitmap = decoded; // kept as decoded: the store says it can't load it and keeps it
    result.unsupported = true;
    result.unsupported_bits = bits & ~7u;
    return result;
  }
  result.bitmap = freeimage_normalised(decoded);
  if (result.bitmap != decoded) {
    // The store embeds the decoder's profile in what it keeps.
    if (const FIICCPROFILE* icc = FreeImage_GetICCProfile(decoded); result.bitmap && icc && icc->data && icc->size)
      FreeImage_CreateICCProfile(result.bitmap, icc->data, long(icc->size));
    FreeImage_Unload(decoded);
  }
  return result;
}

std::string freeimage_job_reply(int fif, const unsigned char* data, std::size_t size, int output_fd)
{
  FIBITMAP* decoded = load_from_memory(FREE_IMAGE_FORMAT(fif), data, size);
  if (!decoded)
    return "no " + decoder_failure({}); // FreeImage's words are its last message
  if (std::string reply = handed_over_turned(decoded, output_fd); !reply.empty()) {
    FreeImage_Unload(decoded);
    return reply;
  }
  const freeimage_decoded result = freeimage_finished(decoded);
  if (!result.bitmap)
    return "no the decoded picture can't be converted";
  const std::string reply = written(result.bitmap, output_fd);
  FreeImage_Unload(result.bitmap);
  return reply;
}

freeimage_decoded freeimage_of_reply(decode_helper_run& run, std::string& refusal)
{
  const std::vector<std::string>& words = run.reply();
  if (words.size() == 1 && words[0] == "none")
    return {};
  picture_header h{};
  if (!header_of(words, h) || !kept_type(FREE_IMAGE_TYPE(h.type), unsigned(h.bits), h.palette) || h.width == 0 ||
      h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF || h.icc_bytes > 0x7FFFFFFF ||
      h.pitch > decode_limit_bytes || h.metadata_bytes > decode_limit_bytes || h.icc_flags > 0xFFFF ||
      h.dpm_x > 0xFFFFFFFF || h.dpm_y > 0xFFFFFFFF || h.transparency > 256 || h.transparent > 1 ||
      h.background >= (std::uint64_t(2) << 32)) {
    refusal = "the decoder's reply makes no sense";
    return {};
  }
  const std::uint64_t length =
    added_bytes(added_bytes(decoded_bytes(h.pitch, h.height, 1), added_bytes(h.icc_bytes, h.metadata_bytes)),
                added_bytes(h.palette * sizeof(RGBQUAD), h.transparency));
  if (length > 4 * decode_limit_bytes) {
    refusal = "the decoder's reply makes no sense";
    return {};
  }
  const std::shared_ptr<unsigned char> output = run.output(length, refusal);
  if (!output)
    return {};
  // The bitmap's header and tags are this program's memory: an allocation that fails there sets
  // errno, as malloc does.
  errno = 0;
  freeimage_decoded result = rebuilt(h, output, length);
  const bool out_of_memory = errno == ENOMEM;
  if (result.bitmap && !supported_depth(unsigned(h.bits))) {
    result.unsupported = true;
    result.unsupported_bits = unsigned(h.bits) & ~7u;
  }
  if (!result.bitmap)
    refusal = out_of_memory ? own_memory_refusal("for the decoded picture's bitmap")
                            : "the decoder handed over a picture that makes no sense";
  return result;
}

void freeimage_message(int fif, const char* message)
{
  note_decoder_message(message ? message : "");
  if (!decoder_message_shown())
    return;
  const char* name = fif == FIF_UNKNOWN ? nullptr : FreeImage_GetFormatFromFIF(FREE_IMAGE_FORMAT(fif));
  const std::string line = "\nFreeImage Error (fif=" + std::to_string(fif) + ", format=" + (name ? name : "Unknown") +
                           " Format): '" + (message ? message : "") + "'\n";
  std::cerr << line << std::flush;
}

void prepare_freeimage()
{
  static std::once_flag once;
  std::call_once(once, [] {
    FreeImage_Initialise(FALSE);
    // Its RAW plugin runs LibRaw in the process that asks: in its type detection on all TIFF-like
    // data and data no other plugin claims. A disabled plugin's Validate is never called (FreeImage
    // 3.18's FreeImage_ValidateFIF); camera files are told by LibRaw in the helper instead.
    FreeImage_SetPluginEnabled(FIF_RAW, FALSE);
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT fif, const char* message) { freeimage_message(int(fif), message); });
  });
}
}
