#include "orv/decode_limit.h"

#include "orv/decode_helper.h"
#include "orv/decode_helper_protocol.h"
#include "orv/decode_job_qimage.h"
#include "orv/decoder_messages.h"
#include "orv/image_header_size.h"
#include "orv/image_size/reader.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QImageReader>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace orv
{
namespace
{
constexpr std::uint64_t megabyte = 1000000;

std::uint64_t megabytes(std::uint64_t bytes)
{
  return bytes / megabyte + (bytes % megabyte != 0);
}

QSize clamped_size(std::uint64_t width, std::uint64_t height)
{
  constexpr std::uint64_t most = std::numeric_limits<int>::max();
  return QSize(int(std::min(width, most)), int(std::min(height, most)));
}

// The size a handler that decodes at reduced size decodes at to show the picture in `area`: of
// the two its orientation may give (read by the decoder), the larger. Empty when the handler
// decodes at full size or no area is asked for.
QSize reduced_size(QImageReader& reader, QSize full, QSize area)
{
  if (!area.isValid() || !reader.supportsOption(QImageIOHandler::ScaledSize))
    return QSize();
  const QSize as_stored = shown_decode_size(full, false, area), turned = shown_decode_size(full, true, area);
  const auto pixels = [](QSize s) { return std::uint64_t(s.width()) * std::uint64_t(s.height()); };
  return pixels(as_stored) >= pixels(turned) ? as_stored : turned;
}

// What the size check found: why the decode is refused (empty when it fits), and what it counted.
struct size_check
{
  std::string refusal;
  std::uint64_t picture_bytes = 0; // the full picture as declared
  std::uint64_t work = 0;
};

// Qt's formats whose files we size by our own reading, for all their decoders decode.
std::optional<header_format> own_header_format(const QByteArray& qt_format)
{
  static const std::pair<const char*, header_format> formats[] = {
    {"tiff", header_format::tiff}, {"tif", header_format::tiff}, {"bmp", header_format::bmp},
    {"pbm", header_format::pnm},   {"pgm", header_format::pnm},  {"ppm", header_format::pnm},
    {"gif", header_format::gif},   {"tga", header_format::tga},  {"wbmp", header_format::wbmp},
    {"xbm", header_format::xbm},   {"xpm", header_format::xpm},  {"jpeg", header_format::jpeg},
    {"jpg", header_format::jpeg},  {"png", header_format::png},   {"ico", header_format::ico},
    {"cur", header_format::ico},   {"webp", header_format::webp},
  };
  for (const auto& [name, format] : formats)
    if (qt_format == name)
      return format;
  return std::nullopt;
}

std::optional<declared_size> declared(header_format format, const void* data, qint64 size)
{
  return read_declared_size(format, static_cast<const unsigned char*>(data), std::size_t(size));
}

// What `read` makes of the whole of the reader's file (mapped where it can be) or device; the
// device's position is left where it was. Empty for a sequential device.
template <typename Read>
auto read_whole(QImageReader& reader, Read&& read) -> std::optional<decltype(read(nullptr, 0))>
{
  QIODevice* device = reader.device();
  if (!device || device->isSequential())
    return std::nullopt;
  auto* file = qobject_cast<QFileDevice*>(device);
  if (uchar* mapped = file ? file->map(0, file->size()) : nullptr) {
    const auto result = read(mapped, file->size());
    file->unmap(mapped);
    return result;
  }
  const qint64 at = device->pos();
  device->seek(0);
  const QByteArray bytes = device->readAll();
  device->seek(at);
  return read(bytes.constData(), bytes.size());
}

// The format's own fields; empty for a sequential device or data of no size.
std::optional<declared_size> own_size(QImageReader& reader, header_format format)
{
  const auto size = read_whole(reader, [format](const void* data, qint64 size) { return declared(format, data, size); });
  return size ? *size : std::nullopt;
}

// The full size against decode_limit_bytes, then the size decoded against `limit`; the
// decoder's own bytes (a JPEG's coefficients, a TIFF's strip) count at either size.
size_check own_check(QImageReader& reader, header_format format, std::uint64_t limit, QSize shown_in)
{
  const auto size = own_size(reader, format);
  if (!size)
    return {decode_size_unreadable};
  const auto refusal_at = [&size](std::uint64_t width, std::uint64_t height, std::uint64_t most) {
    return decode_limit_refusal_with_buffers(width, height, size->bytes_per_pixel, size->decoder_bytes, most);
  };
  size_check check{refusal_at(size->width, size->height, decode_limit_bytes),
                   decoded_bytes(size->width, size->height, size->bytes_per_pixel), size->decode_work};
  if (!check.refusal.empty())
    return check;
  const QSize reduced = reduced_size(reader, clamped_size(size->width, size->height), shown_in);
  check.refusal = reduced.isValid()
                    ? refusal_at(std::uint64_t(reduced.width()), std::uint64_t(reduced.height()), limit)
                    : refusal_at(size->width, size->height, limit);
  if (check.refusal.empty())
    check.refusal = decode_work_refusal(size->decode_work);
  return check;
}

size_check check_of(QImageReader& reader, std::uint64_t limit, QSize shown_in)
{
  if (const auto format = own_header_format(reader.format()))
    return own_check(reader, *format, limit, shown_in);
  return {decode_format_unsized};
}

qimage_job_options job_options(QImageReader& reader, const std::string& subject, const read_options& options)
{
  return {reader.format(),
          reader.autoTransform(),
          options.shown_in,
          QImage::Format(options.convert_to),
          Qt::ImageConversionFlags(options.convert_flags),
          subject};
}

// The decode in this process, for the benchmarks: the same job on the file's bytes.
QImage decoded_here(QImageReader& reader, const qimage_job_options& job)
{
  std::string refusal;
  auto image = read_whole(reader, [&](const void* data, qint64 size) {
    return qimage_job(static_cast<const unsigned char*>(data), std::size_t(size), job, refusal);
  });
  if (!refusal.empty())
    report_not_decoded(job.subject, refusal);
  return image ? *image : QImage();
}

// The reader's file by its descriptor; a device of another kind by a copy of its bytes.
std::unique_ptr<decode_helper_run> helper_run_for(QIODevice& device)
{
  auto* file = qobject_cast<QFileDevice*>(&device);
  if (file && file->handle() >= 0)
    return std::make_unique<decode_helper_run>(file->handle(), std::uint64_t(file->size()));
  const qint64 at = device.pos();
  device.seek(0);
  const QByteArray bytes = device.readAll();
  device.seek(at);
  return std::make_unique<decode_helper_run>(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                             std::size_t(bytes.size()));
}

QImage decoded_in_helper(QImageReader& reader, const qimage_job_options& job, const size_check& check,
                         std::uint64_t limit)
{
  QIODevice* device = reader.device();
  if (!device || device->isSequential())
    return QImage();
  const std::unique_ptr<decode_helper_run> run = helper_run_for(*device);
  const std::uint64_t input = std::uint64_t(device->size());
  std::string why = run->run("qimage", qimage_job_arguments(job),
                             decode_limits_for(limit, input, check.picture_bytes, check.work));
  QImage image = why.empty() ? qimage_of_reply(*run, why) : QImage();
  if (!why.empty())
    report_not_decoded(job.subject, why);
  return image;
}
}

std::uint64_t decoded_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel)
{
  std::uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, bytes_per_pixel, &bytes))
    return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

std::uint64_t added_bytes(std::uint64_t a, std::uint64_t b)
{
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::string decode_work_refusal(std::uint64_t work_bytes)
{
  if (work_bytes <= decode_work_limit_bytes)
    return {};
  return "its decode would pass over " + std::to_string(megabytes(work_bytes)) + " MB, more than the limit of " +
         std::to_string(megabytes(decode_work_limit_bytes)) + " MB";
}

std::string decode_limit_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                 std::uint64_t limit)
{
  const std::uint64_t bytes = decoded_bytes(width, height, bytes_per_pixel);
  if (bytes <= limit)
    return {};
  return "it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
         std::to_string(megabytes(bytes)) + " MB decoded, more than the limit of " +
         std::to_string(megabytes(limit)) + " MB";
}

std::string decode_limit_refusal_with_buffers(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                              std::uint64_t decoder_bytes, std::uint64_t limit)
{
  const std::uint64_t image = decoded_bytes(width, height, bytes_per_pixel);
  if (decoder_bytes == 0 || added_bytes(image, decoder_bytes) <= limit)
    return decode_limit_refusal(width, height, bytes_per_pixel, limit);
  return "it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
         std::to_string(megabytes(image)) + " MB decoded and " + std::to_string(megabytes(decoder_bytes)) +
         " MB of decoder buffers, more than the limit of " + std::to_string(megabytes(limit)) + " MB";
}

std::string decode_limit_refusal(QImageReader& reader, std::uint64_t limit, QSize shown_in)
{
  return check_of(reader, limit, shown_in).refusal;
}

std::string jpeg_header_refusal(QImageReader& reader)
{
  const auto work = read_whole(reader, [](const void* data, qint64 size) {
    return image_size::jpeg_header_work(image_size::bytes{static_cast<const unsigned char*>(data), std::size_t(size)});
  });
  return work ? decode_work_refusal(*work) : decode_size_unreadable;
}

void report_not_decoded(const std::string& subject, const std::string& why)
{
  try {
    // In one write, so that it stays whole among what other threads write meanwhile.
    std::cerr << subject + " is not decoded: " + why + '\n' << std::flush;
  } catch (const std::bad_alloc&) {
    std::cerr << subject << " is not decoded: " << why << std::endl; // no memory for the line
  }
}

bool address_space_fits(std::uint64_t bytes, std::uint64_t room)
{
  const std::uint64_t limit = address_space_limit();
  if (limit == 0)
    return true;
  const std::uint64_t mapped = held_bytes("VmSize"); // never 0 where it can be read
  return mapped != 0 && mapped <= limit && added_bytes(bytes, room) <= limit - mapped;
}

void fit_malloc_to_address_space_limit()
{
  static std::atomic<bool> fitted{false};
  if (fitted.load(std::memory_order_relaxed) || address_space_limit() == 0 || fitted.exchange(true))
    return;
  mallopt(M_ARENA_MAX, 2);
  // glibc raises its mmap threshold to the size of each mapped block freed, so that the next
  // picture lands on the heap, which keeps it once freed; held at its default, every block of
  // that size is mapped and given back.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

std::string own_memory_refusal(const std::string& what)
{
  std::string why = "this program ran out of memory";
  if (!what.empty())
    why += ' ' + what;
  if (address_space_limit() != 0)
    why += " under " + address_space_limit_named();
  return why;
}

namespace
{
// report_own_memory_ran_out's line, written without allocating.
void report_without_memory(const char* subject) noexcept
{
  const std::uint64_t limit = address_space_limit();
  if (limit != 0)
    std::fprintf(stderr,
                 "%s is not decoded: this program ran out of memory under the address-space limit of %llu MB "
                 "(ulimit -v)\n",
                 subject, static_cast<unsigned long long>(limit >> 20));
  else
    std::fprintf(stderr, "%s is not decoded: this program ran out of memory\n", subject);
}

// `text` in UTF-8 into `out` of `size` bytes, ended by a NUL and cut short at a character where it
// does not fit; allocates nothing.
void utf8_into(const QString& text, char* out, std::size_t size)
{
  std::size_t at = 0;
  for (int i = 0; i < text.size(); ++i) {
    char32_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
    const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (at + length >= size)
      break;
    static const unsigned char lead[] = {0, 0x00, 0xC0, 0xE0, 0xF0}; // by length
    out[at++] = char(lead[length] | (c >> (6 * (length - 1))));
    for (std::size_t k = length - 1; k-- > 0;)
      out[at++] = char(0x80u | ((c >> (6 * k)) & 0x3Fu));
  }
  out[at] = '\0';
}
}

void report_own_memory_ran_out(const std::string& subject) noexcept
{
  try {
    report_not_decoded(subject, own_memory_refusal());
  } catch (...) {
    report_without_memory(subject.c_str());
  }
}

void report_own_memory_ran_out(const QString& subject) noexcept
{
  std::string name;
  try {
    name = subject.toStdString();
  } catch (...) {
    // No memory for the name either: written from this frame.
    char encoded[4096];
    utf8_into(subject, encoded, sizeof encoded);
    return report_without_memory(encoded);
  }
  report_own_memory_ran_out(name);
}

namespace
{
// Why no reader takes the data: a file that can't be opened in the system's words (its errno),
// else Qt's ("Unsupported image format").
std::string unreadable_reason(QImageReader& reader)
{
  const auto* file = qobject_cast<const QFileDevice*>(reader.device());
  if (reader.error() != QImageReader::FileNotFoundError || !file || file->error() == QFileDevice::NoError)
    return reader.errorString().toStdString();
  // Where the file does not open, Qt's reader tries its name with each format's suffix added, and
  // its device keeps the last try's error ("No such file or directory" for a file this user may
  // not read): the file's own reason is that of opening it by its own name.
  QFile own(reader.fileName());
  if (!reader.fileName().isEmpty() && !own.open(QIODevice::ReadOnly))
    return own.errorString().toStdString();
  return file->errorString().toStdString();
}
}

QImage read_within_limit(QImageReader& reader, std::uint64_t limit, const read_options& options)
{
  fit_malloc_to_address_space_limit();
  std::string name;
  try {
    name = reader.fileName().isEmpty() ? std::string("Image") : reader.fileName().toStdString();
  } catch (const std::bad_alloc&) {
    report_own_memory_ran_out(reader.fileName());
    return QImage();
  }
  QImage image;
  within_memory(name, [&] {
    // Qt's reader makes its handler under a lock of its own, which an allocation that fails inside
    // would leave held, and every later read waiting for it: it is asked only with room to spare.
    if (!address_space_fits(0))
      return report_not_decoded(name, own_memory_refusal());
    // Tells the format by the handlers' quick look at the first bytes; nothing is decoded here.
    if (!reader.canRead())
      return report_not_decoded(name, unreadable_reason(reader));
    const size_check check = check_of(reader, limit, options.shown_in);
    if (!check.refusal.empty())
      return report_not_decoded(name, check.refusal);
    const qimage_job_options job = job_options(reader, name, options);
    image = decodes_in_process() ? decoded_here(reader, job) : decoded_in_helper(reader, job, check, limit);
  });
  return image;
}

QImage read_within_limit(const QString& path, std::uint64_t limit, const read_options& options)
{
  QImageReader reader(path);
  return read_within_limit(reader, limit, options);
}
}
