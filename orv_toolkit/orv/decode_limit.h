#pragma once
// How much memory a decode may ask for. Every decoder reads the size a file declares and
// refuses, before it allocates, an image whose decoded pixels pass a limit: a few hundred
// bytes of header must never ask for gigabytes.
#include <cstdint>
#include <new>
#include <string>

class QImage;
class QImageReader;
class QString;

namespace orv
{
// The most one decoded image may take: 1 GB. Camera RAW has a limit of its own
// (orv::raw_decode_limit_bytes).
constexpr std::uint64_t decode_limit_bytes = 1000000000;

// The thumbnail strip decodes two files at once; together they stay within one full decode.
constexpr std::uint64_t thumbnail_decode_limit_bytes = decode_limit_bytes / 2;

// The most a decoder may pass over beside one pass over the image: a JPEG of several scans
// passes over the coefficients of the components in each scan, then over them all to make the
// pixels. Measured with libjpeg-turbo 2.1: a 6000 x 4000 progressive photo (10 scans, 0.46 GB
// of passes) decodes in about 1 s (0.7 s at a thumbnail's reduced size); a photo at the decode
// limit (77 megapixels at 4:4:4 in 10 scans) passes over 2.6 GB; scans without data pass at
// about 14 GB a second, refinement scans of one end-of-band run at about 4 GB a second. 8 GB
// keeps such a file to about 2 s. Other decoders' walks (JPEG 2000's packet headers) count at
// the bytes these scans pass over in the same time.
constexpr std::uint64_t decode_work_limit_bytes = 8 * decode_limit_bytes;

// The refusal of an image whose size can't be known before its pixels are decoded.
constexpr const char* decode_size_unreadable = "its size can't be read before decoding";

// The refusal of an image in a format whose size we do not read before decoding.
constexpr const char* decode_format_unsized = "its format is not sized before decoding";

// width x height x bytes_per_pixel without overflow: the largest 64-bit value when the
// product does not fit.
std::uint64_t decoded_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

// a + b without overflow: the largest 64-bit value when the sum does not fit.
std::uint64_t added_bytes(std::uint64_t a, std::uint64_t b);

// Why a decode that passes over `work_bytes` is refused ("its decode would pass over 64000 MB, more
// than the limit of 8000 MB"); empty within decode_work_limit_bytes.
std::string decode_work_refusal(std::uint64_t work_bytes);

// Why an image of that declared size is refused, for a message ("it declares 65000 x 65000
// pixels, 16900 MB decoded, more than the limit of 1000 MB"); empty when it fits `limit`.
std::string decode_limit_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                 std::uint64_t limit = decode_limit_bytes);

// The same for a decoder that holds `decoder_bytes` of its own beside the image (tile and
// strip buffers, coding structures): both together count ("it declares 16 x 16 pixels, 1 MB
// decoded and 1258 MB of decoder buffers, ...").
std::string decode_limit_refusal_with_buffers(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                              std::uint64_t decoder_bytes, std::uint64_t limit = decode_limit_bytes);

// The refusal for what `reader` is about to decode: the size it decodes at (the scaled size
// when its handler decodes at reduced size) against `limit`, its full size against
// decode_limit_bytes. A format we size by our own reading (read_declared_size) counts at
// that size, with the decoder's own buffers at either size; any other format is refused.
// Data our reading can't size is refused too, and a file whose decoder would pass over more
// than decode_work_limit_bytes. Empty when it fits.
std::string decode_limit_refusal(QImageReader& reader, std::uint64_t limit = decode_limit_bytes);

// The same for what Qt's JPEG reader reads to tell the size (the markers up to the first scan,
// which libjpeg keeps in a list it walks to append each): call it before asking the reader
// for the size or the transformation. Empty when that reading fits.
std::string jpeg_header_refusal(QImageReader& reader);

// The line on standard error for a file that is not decoded: "<subject> is not decoded: <why>".
void report_not_decoded(const std::string& subject, const std::string& why);

// Runs a decode step; an allocation it can't make (std::bad_alloc) ends it as a refusal, with
// report_not_decoded's line, instead of ending the program. False when it ended so.
template <typename Step>
bool within_memory(const std::string& subject, Step&& step)
{
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    report_not_decoded(subject, "out of memory");
    return false;
  }
}

// Reads through `reader` unless decode_limit_refusal refuses: then the image is null and a
// line on standard error names the file and the reason ("<path> is not decoded: ..."), as it
// does when the decode runs out of memory. An unreadable file gives a null image without a
// line, as QImageReader::read does.
QImage read_within_limit(QImageReader& reader, std::uint64_t limit = decode_limit_bytes);

// The same for a file, Qt guessing the format as QImage(path) does.
QImage read_within_limit(const QString& path, std::uint64_t limit = decode_limit_bytes);
}
