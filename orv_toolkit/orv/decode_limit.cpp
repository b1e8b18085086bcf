#include "orv/decode_limit.h"

#include "orv/decoder_messages.h"
#include "orv/image_header_size.h"
#include "orv/image_size/reader.h"

#include <QFileDevice>
#include <QImage>
#include <QImageReader>

#include <iostream>
#include <limits>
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

// Qt's reader scales after a full decode unless the handler decodes at reduced size itself.
// Empty when the handler decodes at full size.
QSize reduced_size(const QImageReader& reader)
{
  const QSize scaled = reader.scaledSize();
  return scaled.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize) ? scaled : QSize();
}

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
std::string own_refusal(QImageReader& reader, header_format format, std::uint64_t limit)
{
  const auto size = own_size(reader, format);
  if (!size)
    return decode_size_unreadable;
  const auto refusal_at = [&size](std::uint64_t width, std::uint64_t height, std::uint64_t most) {
    return decode_limit_refusal_with_buffers(width, height, size->bytes_per_pixel, size->decoder_bytes, most);
  };
  std::string why = refusal_at(size->width, size->height, decode_limit_bytes);
  if (!why.empty())
    return why;
  const QSize reduced = reduced_size(reader);
  why = reduced.isValid() ? refusal_at(std::uint64_t(reduced.width()), std::uint64_t(reduced.height()), limit)
                          : refusal_at(size->width, size->height, limit);
  return why.empty() ? decode_work_refusal(size->decode_work) : why;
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

std::string decode_limit_refusal(QImageReader& reader, std::uint64_t limit)
{
  if (const auto format = own_header_format(reader.format()))
    return own_refusal(reader, *format, limit);
  return decode_format_unsized;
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
  std::cerr << subject << " is not decoded: " << why << std::endl;
}

QImage read_within_limit(QImageReader& reader, std::uint64_t limit)
{
  const std::string name = reader.fileName().isEmpty() ? std::string("Image") : reader.fileName().toStdString();
  QImage image;
  const decoder_message_scope messages(name);
  within_memory(name, [&] {
    if (!reader.canRead())
      return;
    const std::string why = decode_limit_refusal(reader, limit);
    if (!why.empty())
      return report_not_decoded(name, why);
    image = reader.read();
  });
  return image;
}

QImage read_within_limit(const QString& path, std::uint64_t limit)
{
  QImageReader reader(path);
  return read_within_limit(reader, limit);
}
}
