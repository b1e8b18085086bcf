/*
 * Decodes pictures with Qt's image readers from bytes in memory and, in the decoder helper, hands
 * the result to the program through an output file descriptor. qimage_job reads with a fixed
 * format, optionally at the size the picture is shown at, into memory a target offers, then
 * converts the pixel type. qimage_job_reply turns the options into a job, writes pixels, colour
 * table, ICC profile and texts to the output in that order, and replies "ok image" followed by
 * eleven numbers. qimage_of_reply parses and bounds-checks those numbers, maps the output and
 * rebuilds a QImage over it. Qt messages are capped and forwarded, and plugins load once per
 * process.
 */
#include "orv/decode_job_qimage.h"

#include "orv/decode_helper.h"
#include "orv/decode_helper_protocol.h"
#include "orv/decode_limit.h"
#include "orv/decoder_messages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QImageReader>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

namespace orv
{
namespace
{
// Qt's fast scaling rounds each side of the scaled rectangle to the nearest pixel and gives a
// null image when a side rounds to 0.
QSize scaled_by(QSize source, double factor)
{
  // Example: 4000x3000 at factor 0.2 gives 800x600, while 3x2 at factor 0.1 rounds to 0x0, which
  // is returned as QSize(0, 0).
  const QSize size(qRound(source.width() * factor), qRound(source.height() * factor));
  return size.isEmpty() ? QSize(0, 0) : size;
}

// Decoding at the size a picture is shown at lets a reader that can (libjpeg) skip most of the
// work; the reader's orientation decides which side meets the area.
void decode_at_shown_size(QImageReader& reader, QSize area)
{
  const QSize stored = reader.size();
  // reader.size() is the stored size, before any rotation, so a quarter turn has the area compared
  // against the transposed size.
  const QSize decoded =
    shown_decode_size(stored, reader.transformation() & QImageIOHandler::TransformationRotate90, area);
  // A scaled size is only set when it is smaller than the stored one, so a picture that already
  // fits is decoded whole.
  if (decoded != stored)
    reader.setScaledSize(decoded);
}

// Qt's readers reuse an image of the size and format they decode to; a turned or scaled
// picture is another image.
QImage offered(QImageReader& reader, const qimage_job_options& options, const qimage_target& target)
{
  // A turned or scaled decode gives an image of another size than reader.size(), so offering
  // memory of that size would not be reused.
  const bool turned = options.auto_transform && reader.transformation() != QImageIOHandler::TransformationNone;
  if (!target || turned || reader.scaledSize().isValid())
    return QImage();
  const QSize size = reader.size();
  const QImage::Format format = reader.imageFormat();
  // An unknown size or pixel type means no memory is offered.
  return size.isValid() && format != QImage::Format_Invalid ? target(size, format) : QImage();
}

// RGB32 to (A)RGB32 is what Qt does in place to an image of its own: every pixel's alpha set.
// An image in memory it was given is done so here rather than copied.
void convert(QImage& image, QImage::Format format, Qt::ImageConversionFlags flags)
{
  const bool alpha_only = image.format() == QImage::Format_RGB32 &&
                          (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied);
  // Only RGB32 to ARGB32 or its premultiplied form is done in place; every other conversion, or a
  // failed reinterpretation, goes through convertTo.
  if (!alpha_only || !image.reinterpretAsFormat(format))
    return image.convertTo(format, flags);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      row[x] |= 0xFF000000u;
  }
}

QImage read(QImageReader& reader, const qimage_job_options& options, const qimage_target& target, std::string& refusal)
{
  if (!reader.canRead()) {
    refusal = decoder_failure(reader.errorString().toStdString());
    return QImage();
  }
  // An invalid shown_in means the picture is decoded at full size.
  if (options.shown_in.isValid())
    decode_at_shown_size(reader, options.shown_in);
  QImage image = offered(reader, options, target);
  // When `image` was offered over the target's memory, the reader decodes straight into it.
  if (!reader.read(&image)) {
    refusal = decoder_failure(reader.errorString().toStdString());
    return QImage();
  }
  // Conversion happens only when a pixel type was asked for and differs from the decoded one.
  if (options.convert_to != QImage::Format_Invalid && !image.isNull() && image.format() != options.convert_to)
    convert(image, options.convert_to, options.convert_flags);
  if (image.isNull()) {
    // Qt gives a null image where it can't allocate the converted one: a failure, never "no picture".
    errno = ENOMEM;
    refusal = "out of memory for the converted picture";
  }
  return image;
}

void put(std::string& out, const QByteArray& bytes)
{
  // The length goes first as four little-endian bytes, so "dpi" becomes 03 00 00 00 followed by
  // the three letters.
  const auto length = quint32(bytes.size());
  for (int k = 0; k < 4; ++k)
    out += char(length >> (8 * k));
  out.append(bytes.constData(), std::size_t(bytes.size()));
}

// The image's texts as counted UTF-8 keys and values.
std::string texts_of(const QImage& image)
{
  std::string out;
  for (const QString& key : image.textKeys()) {
    put(out, key.toUtf8());
    put(out, image.text(key).toUtf8());
  }
  return out;
}

// A counted string from `at`; null (and `at` unchanged) when the bytes end first.
const char* take(const unsigned char*& at, const unsigned char* end, quint32& length)
{
  if (end - at < 4)
    return nullptr;
  length = quint32(at[0]) | quint32(at[1]) << 8 | quint32(at[2]) << 16 | quint32(at[3]) << 24;
  // Widened to 64 bits, so the bytes left after the length prefix are compared without overflow.
  if (std::uint64_t(end - at - 4) < length)
    return nullptr;
  const auto* text = reinterpret_cast<const char*>(at + 4);
  at += 4 + length;
  return text;
}

bool restore_texts(QImage& image, const unsigned char* at, const unsigned char* end)
{
  while (at < end) {
    quint32 key_length = 0, value_length = 0;
    const char* key = take(at, end, key_length);
    const char* value = key ? take(at, end, value_length) : nullptr;
    // A key whose value is cut short fails the whole restore; an empty range restores nothing and
    // succeeds.
    if (!value)
      return false;
    image.setText(QString::fromUtf8(key, int(key_length)), QString::fromUtf8(value, int(value_length)));
  }
  return true;
}

// Offsets are sent shifted by this, so an offset of -5 travels as 2147483643 and stays unsigned.
constexpr std::uint64_t bias = std::uint64_t(1) << 31; // offsets may be negative

struct image_header
{
  std::uint64_t format, width, height, bytes_per_line, colours, icc_bytes, text_bytes, dpm_x, dpm_y, offset_x,
    offset_y;
};

bool header_of(const std::vector<std::string>& words, image_header& h)
{
  // The eleven numbers after "image", in the order written() puts them in the reply.
  return parse_numbered_words(words, "image",
                              {&h.format, &h.width, &h.height, &h.bytes_per_line, &h.colours, &h.icc_bytes,
                               &h.text_bytes, &h.dpm_x, &h.dpm_y, &h.offset_x, &h.offset_y});
}

bool believable(const image_header& h)
{
  // Each value that rebuilt() casts to int is checked to fit one first; format 0 is
  // Format_Invalid.
  if (h.format == 0 || h.format >= QImage::NImageFormats || h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF ||
      h.height > 0x7FFFFFFF || h.bytes_per_line > 0x7FFFFFFF || h.icc_bytes > 0x7FFFFFF || h.dpm_x > 0x7FFFFFFF ||
      h.dpm_y > 0x7FFFFFFF || h.text_bytes > decode_limit_bytes || h.offset_x >= 2 * bias || h.offset_y >= 2 * bias)
    return false;
  const auto format = QImage::Format(h.format);
  const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                       format == QImage::Format_MonoLSB;
  const std::uint64_t bits = QImage::toPixelFormat(format).bitsPerPixel();
  // Only indexed formats carry colours, up to 256. Each line must hold its pixels: a Mono image 10
  // pixels wide needs (10 + 7) / 8 = 2 bytes.
  return (indexed ? h.colours <= 256 : h.colours == 0) && bits > 0 && h.bytes_per_line >= (h.width * bits + 7) / 8 &&
         decoded_bytes(h.bytes_per_line, h.height, 1) <= 4 * decode_limit_bytes;
}

// The output memory as an image a reader decodes into, held while this lives (an image over
// it must not outlive it).
class output_image
{
public:
  explicit output_image(int fd) : fd(fd) {}

  QImage image(QSize size, QImage::Format format)
  {
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    // Lines are padded to 32 bits: 10 pixels at 24 bits are 30 bytes, rounded up to 32.
    const std::uint64_t line = (std::uint64_t(size.width()) * std::uint64_t(bits) + 31) / 32 * 4;
    const std::uint64_t bytes = line * std::uint64_t(size.height());
    // A null image leaves the reader to decode into memory of its own.
    if (bits == 0 || line > 0x7FFFFFFF || bytes > 4 * decode_limit_bytes || !memory.make(fd, bytes))
      return QImage();
    return QImage(memory.bytes(), size.width(), size.height(), int(line), format);
  }
  const unsigned char* pixels() const { return memory.bytes(); }
  bool hand_over() { return memory.hand_over(); }

private:
  int fd;
  output_pixels memory;
};

void release_output(void* output)
{
  // The cleanup for rebuilt()'s image: deleting the heap-held copy drops that image's share of the
  // output memory.
  delete static_cast<std::shared_ptr<unsigned char>*>(output);
}

// The picture in the handed-over memory, with its colours, profile, texts and resolution.
QImage rebuilt(const image_header& h, const std::shared_ptr<unsigned char>& output)
{
  // The handed-over memory holds pixels, then the colour table at 4 bytes a colour, then the ICC
  // profile, then the texts, as written() lays them out.
  const std::uint64_t pixels = h.bytes_per_line * h.height;
  const unsigned char* after = output.get() + pixels;
  QImage image(output.get(), int(h.width), int(h.height), int(h.bytes_per_line), QImage::Format(h.format),
               release_output, new std::shared_ptr<unsigned char>(output));
  if (image.isNull())
    return image;
  QVector<QRgb> colours(int(h.colours));
  std::memcpy(colours.data(), after, std::size_t(h.colours) * 4);
  if (!colours.isEmpty())
    image.setColorTable(colours);
  after += h.colours * 4;
  if (h.icc_bytes > 0)
    image.setColorSpace(QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(after), int(h.icc_bytes))));
  after += h.icc_bytes;
  // Malformed text records make the whole picture refused.
  if (!restore_texts(image, after, after + h.text_bytes))
    return QImage();
  image.setDotsPerMeterX(int(h.dpm_x));
  image.setDotsPerMeterY(int(h.dpm_y));
  image.setOffset(QPoint(int(std::int64_t(h.offset_x) - std::int64_t(bias)), int(std::int64_t(h.offset_y) - std::int64_t(bias))));
  return image;
}

// The pixels (unless the decode put them there already), colours, profile and texts into `fd`;
// the reply line, "no ..." when a write fails.
std::string written(const QImage& image, int fd, const unsigned char* in_place)
{
  const auto pixels = std::uint64_t(image.sizeInBytes());
  const QVector<QRgb> colours = image.colorTable();
  const QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
  const std::string texts = texts_of(image);
  const std::uint64_t colour_bytes = std::uint64_t(colours.size()) * 4;
  std::uint64_t at = 0;
  // The output is first sized to the whole result, pixels included, even where they are already in
  // place.
  bool ok = ftruncate(fd, off_t(pixels + colour_bytes + std::uint64_t(icc.size()) + texts.size())) == 0;
  const auto write = [&](const void* bytes, std::uint64_t length) {
    // After one failed write the later ones are skipped, but `at` still moves on.
    ok = ok && write_all_at(fd, static_cast<const unsigned char*>(bytes), std::size_t(length), at);
    at += length;
  };
  // Pixels decoded into the output already lie at offset 0 and are not written again.
  if (image.constBits() == in_place)
    at += pixels;
  else
    write(image.constBits(), pixels);
  write(colours.constData(), colour_bytes);
  write(icc.constData(), std::uint64_t(icc.size()));
  write(texts.data(), texts.size());
  if (!ok)
    return "no the picture can't be handed over";
  // The numbers follow image_header's field order, which header_of expects.
  std::string reply = "ok image";
  for (const std::uint64_t value :
       {std::uint64_t(image.format()), std::uint64_t(image.width()), std::uint64_t(image.height()),
        std::uint64_t(image.bytesPerLine()), std::uint64_t(colours.size()), std::uint64_t(icc.size()),
        std::uint64_t(texts.size()), std::uint64_t(image.dotsPerMeterX()), std::uint64_t(image.dotsPerMeterY()),
        std::uint64_t(std::int64_t(image.offset().x()) + std::int64_t(bias)),
        std::uint64_t(std::int64_t(image.offset().y()) + std::int64_t(bias))})
    reply += ' ' + std::to_string(value);
  return reply;
}

// A line the program replays as the Qt message it is (decode_helper_protocol.h).
void capped_qt_message(QtMsgType type, const QMessageLogContext&, const QString& message)
{
  // Warnings and worse count toward the decode's cap; debug and info messages do not.
  if (type != QtDebugMsg && type != QtInfoMsg) {
    const QByteArray words = message.simplified().toUtf8();
    note_decoder_message(std::string_view(words.constData(), std::size_t(words.size())));
  }
  // Fatal messages always go out; the others only while decoder_message_shown allows.
  if (type != QtFatalMsg && !decoder_message_shown())
    return;
  QByteArray line = message.toUtf8().replace('\n', decode_message_break);
  // The line is the marker, a digit for the type (QtWarningMsg is 1) and the message with its
  // newlines replaced, so it stays a single line.
  line.prepend(char('0' + int(type))).prepend(decode_message_qt).append('\n');
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
  // Flushed at once so the line reaches the program even if the process ends next.
  std::fflush(stderr);
}
}

QSize shown_size(QSize source, QSize area)
{
  if (source.isEmpty())
    return QSize(0, 0);
  // Only the longer side is fitted: 4000x3000 in an 800x600 area scales by 0.2 to 800x600. A
  // square goes by height.
  if (source.width() > source.height())
    return source.width() == area.width() ? source : scaled_by(source, double(area.width()) / source.width());
  return source.height() == area.height() ? source : scaled_by(source, double(area.height()) / source.height());
}

QSize shown_decode_size(QSize stored, bool swapped, QSize area)
{
  const QSize upright = swapped ? stored.transposed() : stored;
  const QSize shown = shown_size(upright, area);
  // Never enlarges: unless both sides shrink, the stored size stays.
  if (shown.isEmpty() || shown.width() >= upright.width() || shown.height() >= upright.height())
    return stored;
  // Back in stored orientation: stored 3000x4000 with a quarter turn is upright 4000x3000, fitting
  // 800x600, and is set as 600x800.
  return swapped ? shown.transposed() : shown;
}

QImage qimage_job(const unsigned char* data, std::size_t size, const qimage_job_options& options, std::string& refusal,
                  const qimage_target& target)
{
  // QByteArray's length is an int.
  if (size > std::size_t(std::numeric_limits<int>::max())) {
    refusal = "it is too large to read";
    return QImage();
  }
  // No copy is made, so `data` must stay alive through the read.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, options.format);
  // Only the requested format's reader is used; the bytes are not sniffed.
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(options.auto_transform);
  const decoder_message_scope messages(options.subject);
  try {
    return read(reader, options, target, refusal);
  } catch (const std::bad_alloc&) {
    refusal = "out of memory";
    return QImage();
  }
}

std::vector<std::string> qimage_job_arguments(const qimage_job_options& options)
{
  // Seven words, in the order qimage_job_options_of reads them; an invalid shown_in has negative
  // sides, which are sent as 0.
  return {options.format.toStdString(),
          options.auto_transform ? "1" : "0",
          std::to_string(std::max(0, options.shown_in.width())),
          std::to_string(std::max(0, options.shown_in.height())),
          std::to_string(int(options.convert_to)),
          std::to_string(unsigned(options.convert_flags)),
          options.subject};
}

bool qimage_job_options_of(const std::vector<std::string>& arguments, qimage_job_options& options)
{
  std::uint64_t w = 0, h = 0, format = 0, flags = 0;
  if (arguments.size() != 7 || arguments[0].empty() || (arguments[1] != "0" && arguments[1] != "1") ||
      !parse_decimal(arguments[2], w) || !parse_decimal(arguments[3], h) || w > 0xFFFF || h > 0xFFFF ||
      !parse_decimal(arguments[4], format) || format >= QImage::NImageFormats || !parse_decimal(arguments[5], flags) ||
      flags > 0xFFFFFFFF)
    return false;
  options.format = QByteArray::fromStdString(arguments[0]);
  options.auto_transform = arguments[1] == "1";
  // A zero side means no area, and so a full-size decode.
  options.shown_in = w > 0 && h > 0 ? QSize(int(w), int(h)) : QSize();
  options.convert_to = QImage::Format(format);
  options.convert_flags = Qt::ImageConversionFlags(int(flags));
  options.subject = arguments[6];
  return true;
}

std::string qimage_job_reply(const std::vector<std::string>& arguments, const unsigned char* data, std::size_t size,
                             int output_fd)
{
  qimage_job_options options;
  if (!qimage_job_options_of(arguments, options))
    return "no unknown job";
  std::string refusal;
  output_image output(output_fd);
  const QImage image = qimage_job(data, size, options, refusal,
                                  [&output](QSize size, QImage::Format format) { return output.image(size, format); });
  if (!refusal.empty())
    return "no " + refusal;
  // A successful read with no picture and no refusal.
  if (image.isNull())
    return "ok none";
  // Decoded into the output: its pixels go over as they are.
  if (image.constBits() == output.pixels() && !output.hand_over())
    return "no the picture can't be handed over";
  return written(image, output_fd, output.pixels());
}

QImage qimage_of_reply(decode_helper_run& run, std::string& refusal)
{
  const std::vector<std::string>& words = run.reply();
  // The helper's "ok none": no picture and no refusal.
  if (words.size() == 1 && words[0] == "none")
    return QImage();
  image_header h{};
  if (!header_of(words, h) || !believable(h)) {
    refusal = "the decoder's reply makes no sense";
    return QImage();
  }
  const std::uint64_t length =
    added_bytes(h.bytes_per_line * h.height, added_bytes(h.colours * 4, added_bytes(h.icc_bytes, h.text_bytes)));
  const std::shared_ptr<unsigned char> output = run.output(length, refusal);
  if (!output)
    return QImage();
  QImage image = rebuilt(h, output);
  if (image.isNull())
    refusal = "the decoder handed over a picture that makes no sense";
  return image;
}

void prepare_qt_readers()
{
  // Once per process, so the handler is installed a single time.
  static std::once_flag once;
  std::call_once(once, [] {
    load_qt_image_plugins();
    qInstallMessageHandler(capped_qt_message);
  });
}

void load_qt_image_plugins()
{
  static std::once_flag once;
  std::call_once(once, [] {
    // Asking which format one byte is loads every plugin.
    QByteArray one(1, '\0');
    QBuffer buffer(&one);
    buffer.open(QIODevice::ReadOnly);
    // The format found is not used; the call is made only to load the plugins.
    QImageReader::imageFormat(&buffer);
  });
}
// In every process that loads pictures, as its QApplication is made.
Q_COREAPP_STARTUP_FUNCTION(load_qt_image_plugins)
}
