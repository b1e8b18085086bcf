// Any bytes through every store's decode: the FreeImage store from memory and from a file, Qt's
// readers through read_within_limit on a buffer (the format told by the content, read as the
// thumbnail strip reads) and on a file (told by its suffix first) into the QImage-backed store. The decoders run in the helper
// program, so what runs here is ours: the size checks, the type detection, reading the helper's
// reply and the colour profiles. Whatever a decoder does, a decode here must end as a picture or
// a refusal line.
#include "orv/decode_helper.h"
#include "orv/decode_limit.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_header_size.h"
#include "orv/image_unified.h"
#include "orv/raw_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace
{
// The decoders' coverage stays in the helper: each store's outcome (a refusal or decoder message
// without its numbers, or what was decoded, its sides by powers of two) counts as coverage here,
// so that inputs the decoders treat differently are kept.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t outcome_counters[16384];

// Set ZT_FUZZ_OUTCOMES to see each outcome counted (checking seeds, reading a crash's input).
const bool show_outcomes = std::getenv("ZT_FUZZ_OUTCOMES") != nullptr;
FILE* const outcomes_stream = stderr; // the real one: stderr is swapped while a store decodes

void count(const std::string& store, std::string outcome)
{
  if (show_outcomes)
    std::fprintf(outcomes_stream, "%s: %s\n", store.c_str(), outcome.c_str());
  outcome.erase(std::remove_if(outcome.begin(), outcome.end(), [](char c) { return c >= '0' && c <= '9'; }),
                outcome.end());
  outcome_counters[std::hash<std::string>()(store + ':' + outcome) % sizeof outcome_counters]++;
}

int bit_length(std::uint64_t value)
{
  int bits = 0;
  for (; value; value >>= 1)
    ++bits;
  return bits;
}

std::string decoded(int width, int height, int depth)
{
  // Spelled out: digits are dropped from outcomes.
  static const char* const names[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight",
                                      "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen"};
  const auto name = [](std::uint64_t value) {
    return std::string(names[std::min<std::size_t>(std::size_t(bit_length(value)), std::size(names) - 1)]);
  };
  return "decoded " + name(std::uint64_t(width)) + " by " + name(std::uint64_t(height)) + " depth " +
         name(std::uint64_t(depth));
}

// What this process writes while one store decodes: its refusal lines, the decoders' messages
// the helper relays, Qt's warnings; kept from the fuzzer's own output, then counted line by line.
// The C stream is swapped, not descriptor 2: a sanitizer's report goes there.
class captured_output
{
public:
  captured_output()
    : memory(open_memstream(&text, &length)), old_stderr(std::exchange(stderr, memory ? memory : stderr)),
      old_err(std::cerr.rdbuf(err.rdbuf())), old_out(std::cout.rdbuf(out.rdbuf())),
      old_handler(qInstallMessageHandler(qt_message))
  {
    qt_lines().clear();
  }
  ~captured_output()
  {
    stderr = old_stderr;
    std::cerr.rdbuf(old_err);
    std::cout.rdbuf(old_out);
    qInstallMessageHandler(old_handler);
    if (memory)
      std::fclose(memory);
    std::free(text);
  }
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;

  // The first lines, each without `folder` (the temporary folder's name differs from run to run).
  void count_lines(const std::string& store, const std::string& folder) const
  {
    if (memory)
      std::fflush(memory);
    std::istringstream lines(err.str() + out.str() + qt_lines() + std::string(text ? text : "", text ? length : 0));
    int counted = 0;
    for (std::string line; counted < 32 && std::getline(lines, line); ++counted) {
      for (std::size_t at; !folder.empty() && (at = line.find(folder)) != std::string::npos;)
        line.erase(at, folder.size());
      count(store, line.substr(0, 200));
    }
  }

private:
  static std::string& qt_lines()
  {
    static std::string lines;
    return lines;
  }
  static void qt_message(QtMsgType, const QMessageLogContext&, const QString& message)
  {
    qt_lines() += message.toStdString() + '\n';
  }

  char* text = nullptr;
  std::size_t length = 0;
  FILE* memory;
  FILE* old_stderr;
  std::ostringstream err, out;
  std::streambuf* old_err;
  std::streambuf* old_out;
  QtMessageHandler old_handler;
};

QTemporaryDir* folder = nullptr;

std::string folder_name()
{
  return folder ? folder->path().toStdString() : std::string();
}

void freeimage_store(const std::string& store, const std::function<void(orv::image_freeimage&)>& load)
{
  orv::image_freeimage image;
  const captured_output output;
  load(image);
  if (image.get_bitmap())
    count(store, decoded(image.width(), image.height(), image.bytes_per_pixel()) +
                   (image.get_icc_profile_handle() ? " profile" : "") +
                   (image.get_icc_profile_transform() ? " transform" : ""));
  output.count_lines(store, folder_name());
}

void qimage_read(const std::string& store, const std::function<QImage()>& read)
{
  const captured_output output;
  const QImage image = read();
  if (!image.isNull())
    count(store, decoded(image.width(), image.height(), image.depth()) + " format " +
                   std::string(1, char('a' + std::min(25, int(image.format())))) +
                   (image.colorSpace().isValid() ? " colour space" : ""));
  output.count_lines(store, folder_name());
}

// Suffixes the readers tell a format by, and some none does.
const char* const suffixes[] = {"jpg", "png", "tif", "gif", "bmp", "ico", "cur", "webp", "j2k", "jp2", "psd", "tga",
                                "pcx", "pbm", "pgm", "ppm", "xpm", "xbm", "sgi", "rgb", "iff", "lbm", "hdr", "dds",
                                "dng", "nef", "cr2", "pfm", "ras", "wbmp", "koa", "cut", "pcd", "exr", "jng", "mng",
                                "icns", "raw", "bin", ""};

// The file's name: the suffix comes from the bytes, so that an input always takes the same road.
QString file_for(const std::uint8_t* data, std::size_t size)
{
  const std::size_t pick = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data), size));
  const char* suffix = suffixes[pick % std::size(suffixes)];
  return folder->filePath(QStringLiteral("input") + (*suffix ? QStringLiteral(".") + QLatin1String(suffix) : QString()));
}

// As the thumbnail strip reads: turned upright, a JPEG's markers checked first and the JPEG
// decoded at the size it is shown at; but the format told by Qt from the content, any format.
QImage thumbnail_read(const QByteArray& bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  orv::read_options options;
  if (reader.format() == "jpeg") {
    if (const std::string why = orv::jpeg_header_refusal(reader); !why.empty()) {
      orv::report_not_decoded("Image", why);
      return QImage();
    }
    options.shown_in = QSize(145, 96);
  }
  return orv::read_within_limit(reader, orv::thumbnail_decode_limit_bytes, options);
}

// Our own readers of the formats' headers, on every input whatever its format: cheap, and all
// of them our code.
void size_readers(const std::uint8_t* data, std::size_t size)
{
  for (int format = int(orv::header_format::dds); format <= int(orv::header_format::psd); ++format)
    (void)orv::read_declared_size(orv::header_format(format), data, size);
  (void)orv::tiff_exif_pointers(data, size);
  (void)orv::libraw_structure_refusal(data, size);
}
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  static QCoreApplication application(*argc, *argv);
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
  folder = new QTemporaryDir;
  std::atexit([] { delete folder; });
  return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  size_readers(data, size);
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  freeimage_store("freeimage bytes", [&bytes](orv::image_freeimage& image) { image.loadFromData(bytes, {}); });
  qimage_read("qt buffer", [&bytes] { return thumbnail_read(bytes); });

  const QString path = file_for(data, size);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
    return 0;
  file.close();
  freeimage_store("freeimage file", [&path](orv::image_freeimage& image) { image.load(path, {}); });
  qimage_read("qt file", [&path] {
    orv::image_unified<orv::image_crossbreed> image;
    image.load(path, true);
    return QImage(image);
  });
  QFile::remove(path);
  return 0;
}
