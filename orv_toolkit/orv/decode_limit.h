#pragma once
// How much memory a decode may ask for. Every decoder reads the size a file declares and
// refuses, before it allocates, an image whose decoded pixels pass a limit: a few hundred
// bytes of header must never ask for gigabytes.
#include <QSize>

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

// The most work a decode may do beside one pass over the image: 8 billion units, about 2 s of
// decoder time here (Debian 12 on 8 shared x86-64 cores). A unit is a quarter of a
// nanosecond: a loop step measured at t ns counts 4 t units. A JPEG's scans count a unit a byte
// of the coefficients each passes over (about 4 GB a second for refinement scans of one
// end-of-band run): 61 empty scans of 8000 x 8000 grey, 7.9 billion units, take 1.5 s in
// FreeImage and 2.0 s in Qt. Other loops (a picture's rows, kept JPEG segments, JPEG 2000
// packet headers, GIF comment tags, TIFF strips) count by their measured cost a step; the table
// beside the readers (image_size/DECODERS.md, "Time") lists them with their figures.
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

// How read_within_limit reads, beside the reader's own settings (its format, whether it turns
// the picture upright).
struct read_options
{
  QSize shown_in;     // valid: decoded at the size it is shown at in this area (shown_size), where
                      // the reader can decode at reduced size
  int convert_to = 0;    // a QImage::Format other than Format_Invalid: converted to it, in place where Qt can
  int convert_flags = 0; // the conversion's Qt::ImageConversionFlags
};

// The refusal for what `reader` is about to decode: the size it decodes at (the reduced size
// when `shown_in` is valid and its handler decodes at reduced size) against `limit`, its full
// size against decode_limit_bytes. A format we size by our own reading (read_declared_size)
// counts at that size, with the decoder's own buffers at either size; any other format is
// refused. Data our reading can't size is refused too, and a file whose decoder would pass
// over more than decode_work_limit_bytes. Empty when it fits. Reads no more than the format's
// own fields: no decoder sees the data.
std::string decode_limit_refusal(QImageReader& reader, std::uint64_t limit = decode_limit_bytes, QSize shown_in = {});

// The same for what Qt's JPEG reader reads to tell the size (the markers up to the first scan,
// which libjpeg keeps in a list it walks to append each): call it before asking the reader
// for the size or the transformation. Empty when that reading fits.
std::string jpeg_header_refusal(QImageReader& reader);

// The line on standard error for a file that is not decoded: "<subject> is not decoded: <why>",
// written at once, whole.
void report_not_decoded(const std::string& subject, const std::string& why);

// Why a step of this program's own, beside its decodes, can't be made for memory (the copy of a
// decoded picture, ExifTool's reply, a thread's state): "this program ran out of memory", then
// `what` ("for the decoded picture of 48 MB"), then the user's address-space limit where one is
// set ("under the address-space limit of 1024 MB (ulimit -v)"). Never the decoder's memory, which
// its own refusals name.
std::string own_memory_refusal(const std::string& what = {});

// report_not_decoded's line with own_memory_refusal's reason. Never throws: where that line
// can't be made, the same words go to standard error through stdio, piece by piece.
void report_own_memory_ran_out(const std::string& subject) noexcept;
void report_own_memory_ran_out(const QString& subject) noexcept;

// Where the user sets an address-space limit (ulimit -v), malloc makes at most two arenas from
// now on: glibc reserves 64 MB of address space for each arena it makes for a thread that
// allocates beside others, and sixteen threads loading at once took a gigabyte of a 1 GB limit
// that way, leaving their own small allocations none (ExifTool's reply, Qt's reader, whose lock a
// failed allocation inside it can leave held for good). Blocks of 128 KB and more are mapped
// and given back when freed, so that a picture that fits in a fresh process fits after others.
// The program calls it at its start, the stores' loads and the thumbnail road too; it costs a
// getrlimit.
void fit_malloc_to_address_space_limit();

// Under the user's address-space limit: the room this program keeps free beside the large
// blocks of its own it takes (the copy of a decoded picture), for its small allocations, and
// what must be free before Qt's image reader makes its handler (it holds a lock of its own
// meanwhile, and an allocation that fails inside leaves that lock held for good).
constexpr std::uint64_t own_allocations_room_bytes = std::uint64_t(16) << 20;

// True where the user sets no address-space limit, and where `bytes` more of it can be mapped
// with `room` staying free beside: what this process maps now (VmSize) against the limit. Makes
// no allocation of its own.
bool address_space_fits(std::uint64_t bytes, std::uint64_t room = own_allocations_room_bytes);

// Runs a decode step; an allocation it can't make (std::bad_alloc) ends it as a refusal, with
// report_own_memory_ran_out's line, instead of ending the program. False when it ended so.
template <typename Step>
bool within_memory(const std::string& subject, Step&& step)
{
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    report_own_memory_ran_out(subject);
    return false;
  }
}

// Reads through `reader` unless decode_limit_refusal refuses: then the image is null and a
// line on standard error names the file and the reason ("<path> is not decoded: ..."). The
// decoder runs in the decoder helper (decode_helper.h) under limits sized from what the check
// counted: a decode that crashes, runs out of memory or passes a limit gives a null image and
// such a line too. Data no reader takes, or a file that can't be opened, gives a null image and
// such a line with Qt's reason or the system's (its errno on opening the file by its own name).
// Where this program's own memory runs out, the line names it (own_memory_refusal); Qt's reader
// is not asked where address_space_fits finds no room.
QImage read_within_limit(QImageReader& reader, std::uint64_t limit = decode_limit_bytes, const read_options& options = {});

// The same for a file, Qt guessing the format as QImage(path) does.
QImage read_within_limit(const QString& path, std::uint64_t limit = decode_limit_bytes, const read_options& options = {});
}
