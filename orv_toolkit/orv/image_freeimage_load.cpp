// Decoding into the FreeImage store: format detection, colour-profile choice, pixel type.
#include "orv/image_freeimage.h"

#include "orv/decode_helper.h"
#include "orv/decode_job_freeimage.h"
#include "orv/decode_limit.h"
#include "orv/decoder_messages.h"
#include "orv/exception.h"
#include "orv/freeimage_raw.h"
#include "orv/image_freeimage_detail.h"
#include "orv/image_header_size.h"
#include "orv/monitor_profile_helper.h"
#include "orv/raw_decoder.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

namespace orv
{
// What differs between decoding a file and decoding bytes: the name in the messages, the
// fallback to the file name for the format, and the assertion texts.
struct image_freeimage::load_source
{
  QString path; // empty for bytes
  bool from_file;
  int file = -1; // the file's descriptor, open while the decode runs; -1 for bytes
  int adobe_line;
  int profile_line;
  const char* function;

  std::string subject() const { return from_file ? path.toStdString() : std::string("Image"); }
  std::string message_subject() const { return from_file ? path.toStdString() + ". " : std::string("image. "); }
};

namespace
{
constexpr const char* image_header = "orv_toolkit/orv/image_simple.h";
constexpr int raw_load_flags = 0x140; // FBDD noise reduction 2, wavelet denoise threshold 150

// Owns a FreeImage memory stream over bytes that outlive it.
class memory_stream
{
public:
  explicit memory_stream(const QByteArray& bytes)
    : stream(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size())))
  {
  }
  ~memory_stream() { FreeImage_CloseMemory(stream); }
  memory_stream(const memory_stream&) = delete;
  memory_stream& operator=(const memory_stream&) = delete;

  FIMEMORY* stream;
};

// Camera RAW files go through our own LibRaw decoder (FreeImage's shared library has no
// room for the extra noise-reduction flags); bottom-up like FreeImage's own result. A failure
// is told with the subject's line.
FIBITMAP* decode_camera_raw(const QByteArray& bytes, const std::string& subject)
{
  return freeimage_load_raw(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()),
                            raw_load_flags, nullptr, subject);
}

// FreeImage's RAW plugin, which told camera files from TIFF-like and unknown data by LibRaw,
// is disabled (image_freeimage::init): LibRaw in the helper tells them now, of data its parser
// may be given (`parsable`: libraw_structure_refusal found nothing); other data keeps the type
// FreeImage gives it (a TIFF of many pages is a TIFF). Data the helper fails on is of no type:
// `refusal` says why.
FREE_IMAGE_FORMAT camera_or(FREE_IMAGE_FORMAT fif, bool parsable, const unsigned char* data, std::size_t size,
                            std::string& refusal)
{
  refusal.clear();
  if ((fif != FIF_TIFF && fif != FIF_UNKNOWN) || !parsable)
    return fif;
  if (raw_identifies(data, size, refusal))
    return FIF_RAW;
  return refusal.empty() ? fif : FIF_UNKNOWN;
}

FREE_IMAGE_FORMAT type_from_memory(FIMEMORY* stream, const QByteArray& bytes, bool parsable, std::string& refusal)
{
  return camera_or(FreeImage_GetFileTypeFromMemory(stream, 0), parsable,
                   reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), refusal);
}

// Why LibRaw's parser must not be given the data (libraw_structure_refusal); empty when it may.
std::string libraw_refusal(const QByteArray& bytes)
{
  return libraw_structure_refusal(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
}

// The format a file's name tells, FreeImage's disabled RAW plugin's names included.
FREE_IMAGE_FORMAT type_from_name(const QString& path)
{
  const QByteArray name = QFile::encodeName(path);
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(name.constData());
  const QByteArray suffix = name.mid(name.lastIndexOf('.') + 1).toLower();
  if (fif != FIF_UNKNOWN || !name.contains('.') || !FreeImage_GetFIFExtensionList(FIF_RAW))
    return fif;
  return QByteArray(FreeImage_GetFIFExtensionList(FIF_RAW)).split(',').contains(suffix) ? FIF_RAW : fif;
}

// A file named as a camera file that LibRaw's parser must not see is of no type.
FREE_IMAGE_FORMAT type_from_file(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return FreeImage_GetFileType(QFile::encodeName(path).constData(), 0);
  // Mapped where it can be: a camera RAW is tens of megabytes, and only its directories are read.
  const uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
  const QByteArray bytes = mapped ? QByteArray() : file.readAll();
  const auto* data = mapped ? mapped : reinterpret_cast<const unsigned char*>(bytes.constData());
  const std::size_t size = mapped ? std::size_t(file.size()) : std::size_t(bytes.size());
  const bool parsable = libraw_structure_refusal(data, size).empty();
  if (!parsable && type_from_name(path) == FIF_RAW)
    return FIF_UNKNOWN;
  std::string refusal;
  return camera_or(FreeImage_GetFileType(QFile::encodeName(path).constData(), 0), parsable, data, size, refusal);
}

// The profile transforms are built for these two layouts only; others keep their pixels.
bool transformable(FIBITMAP* bitmap)
{
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  return (type == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 32) || type == FIT_RGBA16;
}

// Formats whose own header is read, the one the plugin allocates from, for all the plugin
// decodes (TIFF's thumbnail, JPEG 2000's tiles and code-blocks, a JPEG's coefficients and EXIF
// thumbnails, the texts PNG inflates, the PNG inside an icon...).
// Others are refused.
std::optional<header_format> own_header_format(FREE_IMAGE_FORMAT fif)
{
  switch (fif) {
  case FIF_DDS: return header_format::dds;
  case FIF_SGI: return header_format::sgi;
  case FIF_J2K: return header_format::j2k;
  case FIF_JP2: return header_format::jp2;
  case FIF_IFF: return header_format::iff;
  case FIF_GIF: return header_format::gif;
  case FIF_XBM: return header_format::xbm;
  case FIF_TIFF: return header_format::tiff;
  case FIF_BMP: return header_format::bmp;
  case FIF_PBM:
  case FIF_PBMRAW:
  case FIF_PGM:
  case FIF_PGMRAW:
  case FIF_PPM:
  case FIF_PPMRAW: return header_format::pnm;
  case FIF_PFM: return header_format::pfm;
  case FIF_TARGA: return header_format::tga;
  case FIF_PCX: return header_format::pcx;
  case FIF_RAS: return header_format::ras;
  case FIF_WBMP: return header_format::wbmp;
  case FIF_HDR: return header_format::hdr;
  case FIF_CUT: return header_format::cut;
  case FIF_XPM: return header_format::xpm;
  case FIF_KOALA: return header_format::koala;
  case FIF_PCD: return header_format::pcd;
  case FIF_JPEG: return header_format::jpeg;
  case FIF_PNG: return header_format::png;
  case FIF_ICO: return header_format::ico;
  case FIF_WEBP: return header_format::webp;
  case FIF_PSD: return header_format::psd;
  default: return std::nullopt;
  }
}

// What the size check found: why the decode is refused (empty when it fits), and what it counted.
struct size_check
{
  std::string refusal;
  std::uint64_t picture_bytes = 0; // the picture as declared
  std::uint64_t work = 0;
};

size_check header_check(header_format format, const QByteArray& bytes)
{
  const auto size =
    read_declared_size(format, reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
  if (!size)
    return {decode_size_unreadable};
  size_check check{decode_limit_refusal_with_buffers(size->width, size->height, size->bytes_per_pixel, size->decoder_bytes),
                   decoded_bytes(size->width, size->height, size->bytes_per_pixel), size->decode_work};
  if (check.refusal.empty())
    check.refusal = decode_work_refusal(size->decode_work);
  return check;
}

// The size the data declares, read without decoding pixels by the format's own reader; camera
// RAW data is measured by its own decoder.
size_check checked_size(FREE_IMAGE_FORMAT fif, const QByteArray& bytes)
{
  if (fif == FIF_RAW)
    return {};
  const auto format = own_header_format(fif);
  return format ? header_check(*format, bytes) : size_check{decode_format_unsized};
}

// The plugin's decode in the decoder helper, under limits sized from what the check counted (in
// this process for the benchmarks). A refusal is told with the subject's line.
freeimage_decoded plugin_decoded(FREE_IMAGE_FORMAT fif, const QByteArray& bytes, const size_check& check,
                                 const std::string& subject, int file)
{
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto size = std::size_t(bytes.size());
  if (decodes_in_process()) {
    const decoder_message_scope messages(subject);
    return freeimage_job(int(fif), data, size);
  }
  decode_helper_run run = file >= 0 ? decode_helper_run(file, size) : decode_helper_run(data, size);
  std::string why = run.run("freeimage", {std::to_string(int(fif)), subject},
                            decode_limits_for(decode_limit_bytes, size, check.picture_bytes, check.work));
  freeimage_decoded decoded = why.empty() ? freeimage_of_reply(run, why) : freeimage_decoded{};
  if (!why.empty())
    report_not_decoded(subject, why);
  return decoded;
}

bool starts_with_r03(const exif_tag_map& exif)
{
  const auto it = exif.find(QStringLiteral("InteropIndex"));
  return it != exif.end() && it->second.left(3) == QLatin1String("R03");
}
}

void* load_adobe_rgb_profile()
{
  QFile file(QStringLiteral(":/data/icc/AdobeRGB1998.icc"));
  if (!file.open(QIODevice::ReadOnly)) {
    std::cout << "Couldn't load embedded AdobeRGB profile!" << std::endl;
    return nullptr;
  }
  return detail::open_profile(file.readAll());
}

int FreeImage_get_file_type(const QString& path)
{
  image_freeimage::init();
  // The byte path names the file on Linux; the wide-character call answers -1 here.
  const int detected = int(type_from_file(path));
  if (detected >= 0)
    return detected;
  const QString lower = path.toLower();
  const QString ending = lower.mid(lower.lastIndexOf(QLatin1Char('.')) + 1);
  std::cout << "ending" << ": " << ending.toStdString() << " " << "(int)ret" << ": " << detected << " " << std::endl;
  static const struct
  {
    int number;
    const char* endings;
  } table[] = {{0, "bmp"}, {1, "ico"}, {2, "jpg jpeg jpe jfif"}, {3, "jng"}, {4, "koala koa"}, {5, "lbm iff"},
               {6, "mng"}, {7, "pbm pnm"}, {8, "pbmraw"}, {9, "pcd"}, {10, "pcx"}, {11, "pgm"}, {12, "pgmraw"},
               {13, "png"}, {14, "ppm"}, {15, "ppmraw"}, {16, "ras"}, {17, "tga icb vda vst"}, {18, "tiff tif"},
               {19, "wbmp"}, {20, "psd"}, {21, "cut"}, {22, "xbm bm"}, {23, "xpm pm"}, {24, "dds"}, {25, "gif"},
               {26, "hdr"}, {27, "faxg3 g3"}, {28, "sgi bw rgb rgba"}, {29, "exr"}, {30, "j2k j2c"},
               {31, "jp2 jpf jpm jpg2 jpx jpc mj2"}, {32, "pfm"}, {33, "pict pic pct"}, {34, "raw"}, {35, "webp"},
               {36, "jxr hdp wdp"}};
  for (const auto& row : table)
    if (QString::fromLatin1(row.endings).split(QLatin1Char(' ')).contains(ending))
      return row.number;
  return detected;
}

void image_freeimage::load(QString path, const exif_tag_map& exif)
{
  const std::string subject = path.toStdString();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    report_not_decoded(subject, file.errorString().toStdString());
    return release();
  }
  QByteArray bytes;
  if (!within_memory(subject, [&] { bytes = file.readAll(); }))
    return release(); // told as out of memory
  if (bytes.isEmpty()) {
    report_not_decoded(subject, file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                                     : "the file is empty");
    return release();
  }
  decode(bytes, exif,
         {path, true, file.handle(), 648, 671, "void orv::image_freeimage::load(QString, const orv::exif_tag_map &)"});
}

void image_freeimage::loadFromData(const QByteArray& bytes, const exif_tag_map& exif)
{
  if (bytes.isEmpty())
    return release();
  decode(bytes, exif,
         {QString(), false, -1, 382, 405,
          "void orv::image_freeimage::loadFromData(const QByteArray &, const orv::exif_tag_map &)"});
}

// Every step may run out of memory: that ends the decode as a refusal, leaving no image.
void image_freeimage::decode(const QByteArray& bytes, const exif_tag_map& exif, const load_source& source)
{
  fit_malloc_to_address_space_limit();
  release();
  const decoder_message_scope messages(source.subject());
  if (!within_memory(source.subject(), [&] { decode_steps(bytes, exif, source); }))
    release();
}

void image_freeimage::decode_steps(const QByteArray& bytes, const exif_tag_map& exif, const load_source& source)
{
  // A camera file LibRaw's parser must not see is refused; other such data is decoded as what
  // FreeImage takes it for.
  const std::string unparsable = libraw_refusal(bytes);
  if (!unparsable.empty() && source.from_file && type_from_name(source.path) == FIF_RAW)
    return report_not_decoded(source.subject(), unparsable);
  FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
  {
    memory_stream memory(bytes);
    std::string refusal;
    fif = type_from_memory(memory.stream, bytes, unparsable.empty(), refusal);
    if (!refusal.empty())
      return report_not_decoded(source.subject(), refusal);
    if (fif == FIF_UNKNOWN && source.from_file)
      fif = type_from_name(source.path);
  }
  if (fif == FIF_UNKNOWN) // neither its content nor its name tells a format
    return report_not_decoded(source.subject(), "its content is in no format FreeImage reads");
  const size_check check = checked_size(fif, bytes);
  if (!check.refusal.empty())
    return report_not_decoded(source.subject(), check.refusal);
  const freeimage_decoded decoded = fif == FIF_RAW ? freeimage_finished(decode_camera_raw(bytes, source.subject()))
                                                   : plugin_decoded(fif, bytes, check, source.subject(), source.file);
  bitmap = decoded.bitmap;
  pixel_memory = decoded.pixel_memory;
  if (decoded.unsupported) {
    std::cerr << "Can't load " << source.message_subject() << "Unsupported bits per pixel " << decoded.unsupported_bits
              << std::endl;
    return;
  }
  if (!bitmap)
    return;
  const QByteArray profile = choose_profile(exif, source);
  detail::embed_icc_bytes(bitmap, profile);
  if (!ignore_non_d50_profile && icc_profile && !profile_is_d50() && transformable(bitmap))
    convert_to_d50_fallback();
  create_transforms_to_srgb();
}

// Step 6 of loading: the embedded profile, or one guessed from the EXIF tags. Opens it as
// icc_profile and returns the bytes to embed.
QByteArray image_freeimage::choose_profile(const exif_tag_map& exif, const load_source& source)
{
  QByteArray bytes = detail::embedded_icc_bytes(bitmap);
  if (!bytes.isEmpty()) {
    std::string refusal;
    icc_profile = detail::open_profile(bytes, &refusal);
    if (!refusal.empty()) // loads without it, as with a profile Little CMS can't open
      std::cerr << source.subject() << "'s embedded ICC profile is not used: " << refusal << std::endl;
    std::cout << source.subject() << " has embedded ICC profile. Description: "
              << monitor_profile_helper::get_profile_description(icc_profile).toStdString() << std::endl;
    return bytes;
  }
  std::cout << source.subject() << " has no embedded ICC profile. Trying EXIF... ";
  const auto colour_space = exif.find(QStringLiteral("ColorSpace"));
  if (colour_space == exif.end()) {
    std::cout << "EXIF profile detection failed or not available. Assuming sRGB" << std::endl;
    icc_profile = cmsCreate_sRGBProfile();
  } else if (colour_space->second == QLatin1String("Uncalibrated") && starts_with_r03(exif)) {
    std::cout << "AdobeRGB profile detected" << std::endl;
    icc_profile = load_adobe_rgb_profile();
    assert_throw(icc_profile != nullptr, image_header, source.adobe_line, source.function, "false");
  } else if (colour_space->second == QLatin1String("sRGB")) {
    std::cout << "sRGB profile detected" << std::endl;
    icc_profile = cmsCreate_sRGBProfile();
  } else {
    std::cout << "Can't figure out color profile via EXIF! Assuming sRGB" << std::endl;
    icc_profile = cmsCreate_sRGBProfile();
  }
  assert_throw(icc_profile != nullptr, image_header, source.profile_line, source.function, "icc_profile");
  return detail::profile_bytes(icc_profile);
}

// Step 8 of loading: converts the pixels from a profile without D50 illuminant to the
// fallback profile, which then becomes the image's profile. Nothing changes when the
// fallback can't be had or its transform can't be made.
void image_freeimage::convert_to_d50_fallback()
{
  std::cout << "Profile does NOT have a D50 illuminant. ";
  void* replacement = nullptr;
  if (non_d50_profile_fallback == 0) {
    std::cout << "Converting to sRGB." << std::endl;
    replacement = cmsCreate_sRGBProfile();
  } else if (non_d50_profile_fallback == 1) {
    std::cout << "Converting to AdobeRGB." << std::endl;
    replacement = load_adobe_rgb_profile();
  } else {
    std::cout << std::flush;
    std::cerr << "Unknown fallback profile selected. Fallback to sRGB!!!" << std::endl;
    replacement = cmsCreate_sRGBProfile();
  }
  if (!replacement)
    return;
  create_transform(icc_profile, replacement, 0);
  if (!icc_profile_transform) {
    cmsCloseProfile(replacement);
    return;
  }
  cmsDoTransformLineStride(icc_profile_transform, data_row(0), data_row(0), cmsUInt32Number(width()),
                           cmsUInt32Number(height()), cmsUInt32Number(bytes_per_line()),
                           cmsUInt32Number(bytes_per_line()), 0, 0);
  cmsCloseProfile(icc_profile);
  icc_profile = replacement;
  detail::embed_icc_bytes(bitmap, detail::profile_bytes(icc_profile));
}
}
