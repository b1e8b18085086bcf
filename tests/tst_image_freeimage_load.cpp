// Decoding into the FreeImage store: profile choice, pixel types, format detection.
#include "dng_fixture.h"
#include "fixtures.h"
#include "image_stores.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/decode_limit.h"
#include "orv/exiftool.h"
#include "orv/icc_profile_cost.h"
#include "orv/image_freeimage.h"
#include "orv/image_header_size.h"
#include "orv/image_unified.h"
#include "orv/monitor_profile_helper.h"
#include "orv/raw_decoder.h"

#include <FreeImage.h>
#include <lcms2.h>
#include <malloc.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
using fi_image = orv::image_unified<orv::image_freeimage>;

// The unified image has no fill-value constructor: fill it here.
fi_image filled(int w, int h, orv::pixel_argb word)
{
  fi_image img(w, h, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.get(x, y) = word;
  return img;
}

QString description(fi_image& img)
{
  return orv::monitor_profile_helper::get_profile_description(img.get_icc_profile_handle());
}

// The bytes of `profile` (sRGB when null) with D65 named as header illuminant.
QByteArray d65_header_profile(void* profile = nullptr)
{
  cmsHPROFILE base = profile ? profile : cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(base, nullptr, &size);
  QByteArray bytes(int(size), '\0');
  cmsSaveProfileToMem(base, bytes.data(), &size);
  if (!profile)
    cmsCloseProfile(base);
  const quint32 d65[3] = {0x0000F351, 0x00010000, 0x000116CC}; // 0.9505, 1.0, 1.089
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k)
      bytes[68 + 4 * i + k] = char((d65[i] >> (24 - 8 * k)) & 0xFF);
  return bytes;
}

// What a decode wrote on standard error besides the line that counts the decoder messages it
// held back (FreeImage's TIFF plugin asks libtiff about tags it does not know, an error each).
QString without_count_line(const std::string& err)
{
  return QString::fromStdString(err).remove(QRegularExpression(".*: \\d+ more decoder messages not shown\n"));
}

// A TIFF whose single colour is (200, 30, 30) and whose embedded profile is `icc` (libpng
// refuses profiles without D50 illuminant).
void write_tiff_with_profile(const QString& path, const QByteArray& icc)
{
  fi_image img = filled(4, 4, 0xFFC81E1Eu);
  FreeImage_CreateICCProfile(img.get_bitmap(), const_cast<char*>(icc.constData()), long(icc.size()));
  QVERIFY(img.save(path, "TIFF", -1, orv::save_libraries::freeimage, false, false, true));
}

// Pixel (x, y), counted from the top, of the signed 16-bit grey fixture.
qint16 signed_grey_value(int x, int y)
{
  return qint16(x * 61 - 30000 + y * 7);
}

// A signed 16-bit grey TIFF (FIT_INT16) of signed_grey_value pixels with `icc` embedded.
void write_signed_grey_tiff(const QString& path, int w, int h, const QByteArray& icc)
{
  FIBITMAP* grey = FreeImage_AllocateT(FIT_INT16, w, h);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<qint16*>(FreeImage_GetScanLine(grey, h - 1 - y)); // bottom row first
    for (int x = 0; x < w; ++x)
      row[x] = signed_grey_value(x, y);
  }
  FreeImage_CreateICCProfile(grey, const_cast<char*>(icc.constData()), long(icc.size()));
  QVERIFY(FreeImage_Save(FIF_TIFF, grey, QFile::encodeName(path).constData(), 0));
  FreeImage_Unload(grey);
}

// The decoded pixel bytes of a file, without ExifTool.
QByteArray decoded_pixels(const QString& path)
{
  fi_image img;
  img.load(path, true);
  return zt::test::all_pixel_bytes(img);
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(); // GCC installs no header for it
#endif

// Bytes the process holds on the heap.
std::size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

void put_le(QByteArray& out, quint32 value, int bytes)
{
  for (int k = 0; k < bytes; ++k)
    out.append(char(value >> (8 * k)));
}

using zt::test::gif_declaring;

QByteArray be(quint32 value, int bytes)
{
  QByteArray out;
  for (int k = bytes - 1; k >= 0; --k)
    out.append(char(value >> (8 * k)));
  return out;
}

// The pixel bytes that follow a header: enough for an image of w x h x channels bytes,
// none for a header alone.
QByteArray pixels(quint64 w, quint64 h, int channels)
{
  const quint64 count = w * h * quint64(channels);
  return count < 4096 ? QByteArray(int(count), '\x80') : QByteArray();
}

// A DDS of w x h: 32-bit RGB with alpha, uncompressed.
QByteArray dds_declaring(quint32 w, quint32 h)
{
  QByteArray dds("DDS ");
  for (quint32 v : {124u, 0x100Fu, h, w})
    put_le(dds, v, 4);
  dds.append(QByteArray(76 - dds.size(), '\0'));
  // The pixel format: 32-bit RGB with alpha.
  for (quint32 v : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
    put_le(dds, v, 4);
  dds.append(QByteArray(128 - dds.size(), '\0'));
  return dds + pixels(w, h, 4);
}

// An uncompressed 8-bit RGB SGI image of w x h.
QByteArray sgi_declaring(quint16 w, quint16 h)
{
  QByteArray sgi = be(474, 2) + QByteArray("\x00\x01", 2) + be(3, 2) + be(w, 2) + be(h, 2) + be(3, 2);
  sgi += be(0, 4) + be(255, 4);
  sgi.append(QByteArray(512 - sgi.size(), '\0'));
  return sgi + pixels(w, h, 3);
}

QByteArray iff_chunk(const char* type, const QByteArray& data)
{
  return QByteArray(type) + be(quint32(data.size()), 4) + data + QByteArray(data.size() % 2, '\0');
}

QByteArray bmhd(quint16 w, quint16 h)
{
  return iff_chunk("BMHD", be(w, 2) + be(h, 2) + be(0, 4) + QByteArray("\x08\x00\x00\x00", 4) + be(0, 2) +
                             QByteArray("\x01\x01", 2) + be(w, 2) + be(h, 2));
}

// An 8-bit packed (PBM) IFF picture of w x h, its rows padded to even lengths; `first`
// comes before the BMHD chunk that counts.
QByteArray iff_declaring(quint16 w, quint16 h, const QByteArray& first = QByteArray())
{
  const QByteArray body = first + bmhd(w, h) + iff_chunk("BODY", pixels((w + 1) & ~1, h, 1));
  return "FORM" + be(quint32(body.size() + 4), 4) + "PBM " + body;
}

// The header of a chunk of odd length 0xFFFFFFFF: FreeImage's 32-bit chunk end, with the pad
// byte, wraps round to the bytes that follow, which a 64-bit walk skips as the chunk's data.
QByteArray wrapping_chunk()
{
  return "JUNK" + be(0xFFFFFFFFu, 4);
}

// An XBM with a width and a height define for each pair in `sizes` ({8, 8, 20000, 20000}: a
// first pair of 8 x 8, a last of 20000 x 20000), then `values` zero values of `type` data.
QByteArray xbm_declaring(std::initializer_list<qint64> sizes, int values, const QByteArray& type = "char")
{
  QByteArray xbm;
  for (auto size = sizes.begin(); size + 1 < sizes.end(); size += 2)
    xbm += "#define x_width " + QByteArray::number(size[0]) + "\n#define x_height " + QByteArray::number(size[1]) +
           "\n";
  xbm += "static " + type + " x_bits[] = {\n";
  for (int k = 0; k < values; ++k)
    xbm += (k ? ", " : " ") + QByteArray(type == "short" ? "0x0000" : "0x00");
  return xbm + " };\n";
}

QByteArray freeimage_saved(FREE_IMAGE_FORMAT fif, int w, int h, int bpp, FREE_IMAGE_TYPE type = FIT_BITMAP,
                           int flags = 0)
{
  FIBITMAP* bitmap = FreeImage_AllocateT(type, w, h, bpp);
  FIMEMORY* memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(fif, bitmap, memory, flags);
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  const QByteArray saved(reinterpret_cast<const char*>(data), int(size));
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(bitmap);
  return saved;
}

// A w x h PNG of 16 bits a channel with alpha.
QByteArray png_16_bit(int w, int h)
{
  QImage image(w, h, QImage::Format_RGBA64);
  image.fill(QColor(10, 200, 30));
  return zt::test::saved_as(image, "PNG");
}

// A w x h PNG with a few short texts, one long enough for Qt to compress it.
QByteArray png_with_texts(int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::gray);
  image.setText(QStringLiteral("Title"), QStringLiteral("A picture"));
  image.setText(QStringLiteral("Comment"), QString(200, QLatin1Char('c')));
  return zt::test::saved_as(image, "PNG");
}

// A JPEG 2000 codestream of 32 x 32 (the least OpenJPEG writes) whose SIZ marker then declares w x h.
QByteArray j2k_declaring(quint32 w, quint32 h)
{
  return freeimage_saved(FIF_J2K, 32, 32, 24).replace(8, 8, be(w, 4) + be(h, 4));
}

// A JP2 file of 32 x 32 whose image header declares image_w x image_h and whose codestream
// declares stream_w x stream_h.
QByteArray jp2_declaring(quint32 image_w, quint32 image_h, quint32 stream_w, quint32 stream_h)
{
  QByteArray jp2 = freeimage_saved(FIF_JP2, 32, 32, 24);
  const int image = jp2.indexOf("ihdr") + 4, stream = jp2.indexOf("jp2c") + 4;
  jp2.replace(image, 8, be(image_h, 4) + be(image_w, 4));
  return jp2.replace(stream + 8, 8, be(stream_w, 4) + be(stream_h, 4));
}

// Loads `path` into the FreeImage store or through Qt's reader ("qt"); true when decoded.
bool load_by(const QString& route, const QString& path)
{
  if (route == QLatin1String("qt"))
    return !orv::read_within_limit(path).isNull();
  orv::image_freeimage img;
  img.load(path, {});
  return bool(img);
}

// The most address space this process has held (VmPeak), in bytes; 0 when unknown.
quint64 peak_address_space()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmPeak:"))
      return line.mid(7).trimmed().split(' ').value(0).toULongLong() << 10;
  return 0;
}

// A refusal takes milliseconds; this only catches a decode that runs for long.
constexpr int hostile_budget_ms = 20000;

// `jpeg` with an EXIF block after its SOI that holds `thumbnail` and whose IFD1 names, by
// JPEGInterchangeFormat and JPEGInterchangeFormatLength, the range `offset` and `length`
// (by default the thumbnail's, which follows the IFD at 44).
QByteArray with_exif_thumbnail(const QByteArray& jpeg, const QByteArray& thumbnail, quint32 offset = 44,
                               quint32 length = 0)
{
  const QByteArray exif = QByteArray("Exif\0\0", 6) + zt::test::exif_with_thumbnail(thumbnail, offset, length);
  return jpeg.left(2) + be(0xFFE1, 2) + be(quint32(exif.size() + 2), 2) + exif + jpeg.mid(2);
}

// `jpeg` with a JFXX block after its SOI that holds `thumbnail` as a JPEG thumbnail.
QByteArray with_jfxx_thumbnail(const QByteArray& jpeg, const QByteArray& thumbnail)
{
  const QByteArray jfxx = QByteArray("JFXX\0\x10", 6) + thumbnail;
  return jpeg.left(2) + be(0xFFE0, 2) + be(quint32(jfxx.size() + 2), 2) + jfxx + jpeg.mid(2);
}

// Colour profiles made here, tag by tag, for what Little CMS reads whole and samples.
QByteArray be_float(float value)
{
  quint32 bits = 0;
  std::memcpy(&bits, &value, 4);
  return be(bits, 4);
}

// An ICC v4 RGB display profile with D50 illuminant holding `data` under each of `tags` (one
// copy, linked, as profiles share a tag's data).
QByteArray icc_profile(const QList<QByteArray>& tags, const QByteArray& data)
{
  QByteArray header = be(0, 4) + "lcms" + be(0x04300000, 4) + "mntrRGB XYZ " + QByteArray(12, '\0') + "acsp" +
                      QByteArray(28, '\0') + be(0xF6D6, 4) + be(0x10000, 4) + be(0xD32D, 4) + QByteArray(48, '\0');
  const quint32 offset = quint32(128 + 4 + 12 * tags.size());
  header += be(quint32(tags.size()), 4);
  for (const QByteArray& tag : tags)
    header += tag + be(offset, 4) + be(quint32(data.size()), 4);
  QByteArray icc = header + data;
  return icc.replace(0, 4, be(quint32(icc.size()), 4));
}

// A multiProcessElements tag of 3 channels: `count` elements, all the one `element`.
QByteArray mpe_of(quint32 count, const QByteArray& element)
{
  QByteArray tag = QByteArray("mpet") + be(0, 4) + be(3, 2) + be(3, 2) + be(count, 4);
  const quint32 at = 16 + 8 * count;
  for (quint32 i = 0; i < count; ++i)
    tag += be(at, 4) + be(quint32(element.size()), 4);
  return tag + element;
}

QByteArray mpe_identity_matrix()
{
  QByteArray element = QByteArray("matf") + be(0, 4) + be(3, 2) + be(3, 2);
  for (int i = 0; i < 12; ++i)
    element += be_float(i < 9 && i % 4 == 0 ? 1.0f : 0.0f);
  return element;
}

// A curve set whose three channels are one segmented curve of `segments` formula segments; the
// break points lie above 1, so every value between 0 and 1 is found in the first segment,
// after a search past all the others.
QByteArray mpe_segmented_curves(quint16 segments)
{
  QByteArray curve = QByteArray("curf") + be(0, 4) + be(segments, 2) + be(0, 2);
  for (quint16 i = 1; i < segments; ++i)
    curve += be_float(float(i + 1));
  for (quint16 i = 0; i < segments; ++i)
    curve += QByteArray("parf") + be(0, 4) + be(0, 2) + be(0, 2) + be_float(1) + be_float(1) + be_float(0) +
             be_float(0);
  QByteArray element = QByteArray("cvst") + be(0, 4) + be(3, 2) + be(3, 2);
  for (int c = 0; c < 3; ++c)
    element += be(36, 4) + be(quint32(curve.size()), 4);
  return element + curve;
}

// lut16 and lutAtoB tags of 3 inputs and 15 outputs whose CLUT of 255^3 points (497 MB as
// Little CMS keeps it) has no data.
QByteArray lut16_of_empty_clut()
{
  return QByteArray("mft2") + be(0, 4) + QByteArray("\x03\x0F\xFF\x00", 4) + QByteArray(36, '\0') + be(2, 2) +
         be(2, 2) + QByteArray(12, '\0');
}

QByteArray lut_atob_of_empty_clut()
{
  return QByteArray("mAB ") + be(0, 4) + QByteArray("\x03\x0F\x00\x00", 4) + be(0, 4) + be(0, 4) + be(0, 4) +
         be(32, 4) + be(0, 4) + QByteArray(3, '\xFF') + QByteArray(13, '\0') + QByteArray("\x02\x00\x00\x00", 4);
}

// An 8 x 8 JPEG with `icc` embedded by ExifTool; empty on failure.
QByteArray jpeg_with_profile(const QString& folder, const QByteArray& icc)
{
  const QString jpeg = folder + "/with_profile.jpg";
  const QString profile = folder + "/profile.icc";
  if (!zt::test::make_image(jpeg, 8, 8) || !zt::test::write_file(profile, icc))
    return {};
  zt::test::run_exiftool({"-icc_profile<=" + profile, jpeg});
  QFile file(jpeg);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

cmsInt32Number identity_sampler(const cmsFloat32Number in[], cmsFloat32Number out[], void*)
{
  std::copy(in, in + 3, out);
  return TRUE;
}

cmsInt32Number transform_sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* transform)
{
  cmsDoTransform(transform, in, out, 1);
  return TRUE;
}

// A pipeline of one 16-bit CLUT of 17^3 points sampled from the transform `from` -> `to`,
// between sets of identity curves (the form lutAtoB and lutBtoA store).
cmsPipeline* sampled_pipeline(cmsHPROFILE from, cmsUInt32Number from_type, cmsHPROFILE to, cmsUInt32Number to_type)
{
  cmsHTRANSFORM transform = cmsCreateTransform(from, from_type, to, to_type, INTENT_PERCEPTUAL, 0);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(clut, transform_sampler, transform, 0);
  cmsDeleteTransform(transform);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  return pipeline;
}

// A float pipeline: a matrix, then a CLUT of 9^3 points that changes nothing.
cmsPipeline* float_pipeline(const cmsFloat64Number (&matrix)[9])
{
  cmsStage* clut = cmsStageAllocCLutFloat(nullptr, 9, 3, 3, nullptr);
  cmsStageSampleCLutFloat(clut, identity_sampler, nullptr, 0);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  return pipeline;
}

// Little CMS's sRGB as a v4 profile that also has pipeline tags: "lut", AToB0/BToA0 CLUTs
// sampled from sRGB (written as lutAtoB/lutBtoA); "mpe", DToB0/BToD0 multiProcessElements of
// a matrix and a float CLUT.
QByteArray srgb_with_pipelines(const QString& kind)
{
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(profile, 4.3);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsPipeline* forward = nullptr;
  cmsPipeline* reverse = nullptr;
  if (kind == "lut") {
    forward = sampled_pipeline(srgb, TYPE_RGB_16, xyz, TYPE_XYZ_16);
    reverse = sampled_pipeline(xyz, TYPE_XYZ_16, srgb, TYPE_RGB_16);
  } else {
    forward = float_pipeline({0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141});
    reverse = float_pipeline({3.1339, -1.6169, -0.4906, -0.9788, 1.9161, 0.0335, 0.0719, -0.2290, 1.4052});
  }
  cmsWriteTag(profile, kind == "lut" ? cmsSigAToB0Tag : cmsSigDToB0Tag, forward);
  cmsWriteTag(profile, kind == "lut" ? cmsSigBToA0Tag : cmsSigBToD0Tag, reverse);
  cmsPipelineFree(forward);
  cmsPipelineFree(reverse);
  cmsCloseProfile(xyz);
  cmsCloseProfile(srgb);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(int(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Child mode. "load <path>": loads the file into the FreeImage store under the tests'
// address-space cap; exits with 0 when nothing was decoded. "profile <path>": the same; exits
// with 0 when the image loaded without a colour profile and the load took less than 256 MB of
// address space beyond the process's earlier peak.
int child_main(const QStringList& args)
{
  if (args.value(0) != QLatin1String("load") && args.value(0) != QLatin1String("profile"))
    return 2;
  zt::test::limit_address_space(quint64(3) << 30);
  const quint64 peak_before = peak_address_space();
  orv::image_freeimage img;
  img.load(args.value(1), {});
  if (args.value(0) == QLatin1String("profile"))
    return img && !img.get_icc_profile_handle() && peak_address_space() - peak_before < (quint64(256) << 20) ? 0 : 1;
  return img ? 1 : 0;
}

QByteArray j2k_cod(int block, const QByteArray& precincts = QByteArray(), quint16 layers = 1)
{
  return be(0xFF52, 2) + be(quint32(12 + precincts.size()), 2) + char(precincts.isEmpty() ? 0 : 1) + char(0) +
         be(layers, 2) + QByteArray("\x01\x05", 2) + char(block) + char(block) + QByteArray("\x00\x01", 2) + precincts;
}

// `file` (a codestream, or a JP2 file around one) with its first COD replaced by `cod`.
QByteArray with_cod(QByteArray file, const QByteArray& cod)
{
  const int at = file.indexOf(QByteArray("\xFF\x52", 2)), length = 2 + (uchar(file[at + 2]) << 8 | uchar(file[at + 3]));
  const int box = file.indexOf("jp2c") - 4;
  if (box >= 0) {
    const quint32 size = quint32(uchar(file[box])) << 24 | quint32(uchar(file[box + 1])) << 16 |
                         quint32(uchar(file[box + 2])) << 8 | quint32(uchar(file[box + 3]));
    file.replace(box, 4, be(size + quint32(cod.size() - length), 4));
  }
  return file.replace(at, length, cod);
}

// A JPEG 2000 main header alone: SIZ of w x h in tiles of tile_w x tile_h with `components`
// 8-bit components, COD, and QCD without quantisation.
QByteArray j2k_main_header(quint32 w, quint32 h, quint32 tile_w, quint32 tile_h, int components)
{
  QByteArray j2k = be(0xFF4F, 2) + be(0xFF51, 2) + be(quint32(38 + 3 * components), 2) + be(0, 2);
  for (quint32 v : {w, h, 0u, 0u, tile_w, tile_h, 0u, 0u})
    j2k += be(v, 4);
  j2k += be(quint32(components), 2);
  for (int c = 0; c < components; ++c)
    j2k += QByteArray("\x07\x01\x01", 3);
  j2k += j2k_cod(4) + be(0xFF5C, 2) + be(19, 2) + char(0x40) + QByteArray(16, char(0x40));
  return j2k + be(0xFFD9, 2);
}

// FreeImage's 32 x 32 RGB codestream as one w x h tile coded with code-blocks of
// 2^(block + 2) and `precincts` (a byte a resolution) if given.
QByteArray j2k_coded(quint32 w, quint32 h, int block, const QByteArray& precincts = QByteArray())
{
  QByteArray j2k = freeimage_saved(FIF_J2K, 32, 32, 24);
  j2k.replace(8, 8, be(w, 4) + be(h, 4)).replace(24, 8, be(w, 4) + be(h, 4));
  return with_cod(j2k, j2k_cod(block, precincts));
}

// `j2k` with a COD of code-blocks of 2^(block + 2) in the header of its first tile-part.
QByteArray with_tile_part_blocks(QByteArray j2k, int block)
{
  const int sot = j2k.indexOf(QByteArray("\xFF\x90", 2));
  const QByteArray cod = j2k_cod(block);
  const quint32 part = quint32(uchar(j2k[sot + 6])) << 24 | quint32(uchar(j2k[sot + 7])) << 16 |
                       quint32(uchar(j2k[sot + 8])) << 8 | quint32(uchar(j2k[sot + 9]));
  j2k.replace(sot + 6, 4, be(part + quint32(cod.size()), 4));
  return j2k.insert(sot + 12, cod);
}

// FreeImage's 32 x 32 codestream of `bpp` bits as a w x h image with that tile at each
// tile place: every tile decodes as the first.
QByteArray j2k_tiles_of(quint32 w, quint32 h, int bpp)
{
  const QByteArray one = freeimage_saved(FIF_J2K, 32, 32, bpp);
  const int sot = one.indexOf(QByteArray("\xFF\x90", 2)), eoc = one.lastIndexOf(QByteArray("\xFF\xD9", 2));
  QByteArray j2k = one.left(sot).replace(8, 8, be(w, 4) + be(h, 4));
  const QByteArray part = one.mid(sot, eoc - sot);
  for (quint32 t = 0; t < (w / 32) * (h / 32); ++t)
    j2k += part.left(4) + be(t, 2) + part.mid(6);
  return j2k + be(0xFFD9, 2);
}

// FreeImage's RGB main header for a w x h image in tiles of one pixel, then for every tile
// one tile-part without data that says its tile has `parts` tile-parts.
QByteArray j2k_pixel_tiles(quint32 w, quint32 h, int parts)
{
  const QByteArray one = freeimage_saved(FIF_J2K, 32, 32, 24);
  QByteArray j2k = one.left(one.indexOf(QByteArray("\xFF\x90", 2)));
  j2k.replace(8, 8, be(w, 4) + be(h, 4)).replace(24, 8, be(1, 4) + be(1, 4));
  j2k.reserve(j2k.size() + int(w * h) * 14 + 2);
  for (quint32 t = 0; t < w * h; ++t)
    j2k.append(QByteArray(be(0xFF90, 2) + be(10, 2) + be(t, 2) + be(14, 4) + char(0) + char(parts) + be(0xFF93, 2)));
  return j2k + be(0xFFD9, 2);
}

// A JP2 file of w x h in one tile whose header holds a palette of two entries with
// `channels` channels, all mapped from component 0.
QByteArray jp2_with_palette(quint32 w, quint32 h, int channels)
{
  QByteArray jp2 = jp2_declaring(w, h, w, h);
  const int stream = jp2.indexOf("jp2c") + 4;
  jp2.replace(stream + 24, 8, be(w, 4) + be(h, 4));
  QByteArray palette = be(2, 2) + char(channels) + QByteArray(channels, '\x07') + QByteArray(2 * channels, '\0');
  QByteArray map;
  for (int c = 0; c < channels; ++c)
    map += be(0, 2) + char(1) + char(c);
  const QByteArray boxes = be(quint32(8 + palette.size()), 4) + "pclr" + palette + be(quint32(8 + map.size()), 4) + "cmap" + map;
  const int header = jp2.indexOf("jp2h") - 4;
  const quint32 length = quint32(uchar(jp2[header + 2])) << 8 | uchar(jp2[header + 3]);
  jp2.insert(header + int(length), boxes);
  return jp2.replace(header, 4, be(length + quint32(boxes.size()), 4));
}

QByteArray le(quint32 value, int bytes)
{
  QByteArray out;
  put_le(out, value, bytes);
  return out;
}

// Small files hold their pixels; a header that declares a huge image holds none.
bool small(quint64 w, quint64 h)
{
  return w * h < 4096;
}

// A PBM, PGM or PPM of `type` ('1' to '6'), its samples up to `largest`.
QByteArray pnm_declaring(char type, quint32 w, quint32 h, int largest = 255)
{
  QByteArray pnm = "P" + QByteArray(1, type) + "\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n";
  if (type != '1' && type != '4')
    pnm += QByteArray::number(largest) + "\n";
  const quint64 samples = quint64(w) * h * (type == '3' || type == '6' ? 3 : 1);
  if (!small(w, h))
    return pnm;
  if (type == '4')
    return pnm + QByteArray(int((w + 7) / 8 * h), '\0');
  return pnm + (type >= '5' ? QByteArray(int(samples) * (largest > 255 ? 2 : 1), '\x40') : QByteArray("0 ").repeated(int(samples)));
}

// A PFM of w x h RGB floats.
QByteArray pfm_declaring(quint32 w, quint32 h)
{
  return "PF\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n-1.0\n" + pixels(w * 12, h, 1);
}

// An uncompressed TGA 2.0 of w x h at `depth` bits.
QByteArray tga_declaring(quint16 w, quint16 h, int depth = 24)
{
  const QByteArray header = QByteArray("\x00\x00\x02", 3) + QByteArray(9, '\0') + le(w, 2) + le(h, 2) + char(depth) + char(0x20);
  return header + pixels(w, h, depth / 8) + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
}

// An uncompressed PCX of w x h in `planes` planes of `bits` bits (24-bit RGB by default), its
// rows as short as the format allows.
QByteArray pcx_declaring(quint16 w, quint16 h, int bits = 8, int planes = 3)
{
  const quint16 line = quint16(((w * bits + 7) / 8 + 1) & ~1);
  QByteArray pcx = QByteArray("\x0A\x05\x00", 3) + char(bits) + le(0, 2) + le(0, 2) + le(w - 1u, 2) + le(h - 1u, 2) +
                   le(72, 2) + le(72, 2);
  pcx += QByteArray(49, '\0') + char(planes) + le(line, 2) + le(1, 2) + QByteArray(58, '\0');
  return pcx + pixels(line, h, planes);
}

// A standard 24-bit Sun raster of w x h.
QByteArray ras_declaring(quint32 w, quint32 h, quint32 map_type = 0, quint32 map_length = 0)
{
  QByteArray ras;
  for (quint32 v : {0x59A66A95u, w, h, 24u, w * h * 3, 1u, map_type, map_length})
    ras += be(v, 4);
  return ras + pixels((w * 3 + 1) & ~1u, h, 1);
}

QByteArray multi_byte(quint32 value)
{
  QByteArray out(1, char(value & 0x7F));
  for (value >>= 7; value; value >>= 7)
    out.prepend(char(0x80 | (value & 0x7F)));
  return out;
}

QByteArray wbmp_declaring(quint32 w, quint32 h)
{
  return QByteArray(2, '\0') + multi_byte(w) + multi_byte(h) + pixels((w + 7) / 8, h, 1);
}

// A Radiance file of w x h, its pixels flat (as for rows shorter than 8).
QByteArray hdr_declaring(quint32 w, quint32 h)
{
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + QByteArray::number(h) + " +X " + QByteArray::number(w) + "\n" +
         pixels(w * 4, h, 1);
}

// A Dr. Halo CUT of w x h (w below 128), every row one run.
QByteArray cut_declaring(quint16 w, quint16 h)
{
  const QByteArray row = QByteArray(1, char(0x80 | w)) + char(0x40) + QByteArray(3, '\0');
  return le(w, 2) + le(h, 2) + QByteArray(4, '\0') + (small(w, h) ? row.repeated(h) : QByteArray());
}

// An XPM of w x h in one colour, with `rows` pixel rows of `row` characters.
QByteArray xpm_declaring(quint32 w, quint32 h, int rows, int row)
{
  QByteArray xpm = "/* XPM */\nstatic char *x[] = {\n\"" + QByteArray::number(w) + " " + QByteArray::number(h) + " 1 1\",\n\"a c #808080\"";
  for (int y = 0; y < rows; ++y)
    xpm += ",\n\"" + QByteArray(row, 'a') + "\"";
  return xpm + "};\n";
}

QByteArray xpm_declaring(quint32 w, quint32 h)
{
  return xpm_declaring(w, h, small(w, h) ? int(h) : 0, int(w));
}

// FreeImage's formats by their content, or by a file name's suffix where it has no mark to go by.
QByteArray koala_picture()
{
  return QByteArray("\x00\x60", 2) + QByteArray(10001, '\0');
}

// FreeImage reads a Photo CD's base image at its place, whatever is there.
QByteArray pcd_picture()
{
  return QByteArray(0x30000 + 4096, '\x40');
}

QByteArray mng_mark()
{
  return QByteArray("\x8AMNG\r\n\x1A\n", 8) + be(28, 4) + "MHDR" + QByteArray(28, '\0') + QByteArray(4, '\0');
}

QByteArray pict_mark()
{
  return QByteArray(522, '\0') + QByteArray("\x00\x11\x02\xFF\x0C\x00", 6) + QByteArray(64, '\0');
}

// A file Qt writes of w x h in `format`.
QByteArray qt_saved(const char* format, int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return file;
}

QByteArray dng_bytes(const std::vector<unsigned char>& dng)
{
  return QByteArray(reinterpret_cast<const char*>(dng.data()), int(dng.size()));
}

// A TIFF whose first directory declares w x h 8-bit samples of `photometric` colour, without
// their data.
QByteArray tiff_declaring(quint32 w, quint32 h, quint32 photometric, std::vector<quint32> bits)
{
  const quint32 samples = quint32(bits.size());
  return zt::test::tiff_of(QByteArray(6, '\0'), {{{256, 4, {w}}, {257, 4, {h}}, {258, 3, bits}, {259, 3, {1}},
                                                   {262, 3, {photometric}}, {273, 4, {8}}, {277, 3, {samples}},
                                                   {278, 4, {1}}, {279, 4, {6}}}});
}

// A small GIF with `comments` empty comment blocks after its frame, each of which FreeImage
// notes in a growing list when it opens the file.
QByteArray gif_with_comments(int comments)
{
  const QByteArray gif = freeimage_saved(FIF_GIF, 5, 3, 8);
  return gif.left(gif.lastIndexOf(';')) + QByteArray("\x21\xFE\x00", 3).repeated(comments) + ";";
}

// A 4 x 4 XPM of `colours` colours of three characters, which Qt's reader maps one by one.
QByteArray xpm_with_colours(int colours)
{
  const QByteArray keys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray xpm = "/* XPM */\nstatic char *x[] = {\n\"4 4 " + QByteArray::number(colours) + " 3\"";
  xpm.reserve(xpm.size() + 18 * colours + 64); // QStringBuilder grows it exactly: quadratic under the sanitizer
  for (int c = 0; c < colours; ++c)
    xpm += ",\n\"" + QByteArray(1, keys[c % 62]) + keys[c / 62 % 62] + keys[c / 3844 % 62] + " c #808080\"";
  for (int y = 0; y < 4; ++y)
    xpm += ",\n\"aaaaaaaaaaaa\"";
  return xpm + "};\n";
}

// How the stores treat a format: sized by one of our readers (its name), or refused (""); a
// small file of it and, where a file can declare its size, one declaring a huge image.
struct format_case
{
  QString name; // FreeImage's format, or Qt's
  QString reader;
  QString suffix;
  QByteArray small;
  int width, height;
  QByteArray huge;
};

const std::vector<std::pair<int, format_case>>& freeimage_formats()
{
  static const std::vector<std::pair<int, format_case>> formats{
    {FIF_BMP, {"BMP", "bmp", "bmp", zt::test::bmp_declaring(5, 3), 5, 3, zt::test::bmp_declaring(60000, 60000)}},
    {FIF_ICO, {"ICO", "ico", "ico", freeimage_saved(FIF_ICO, 16, 16, 32), 16, 16, {}}},
    {FIF_JPEG, {"JPEG", "jpeg", "jpg", freeimage_saved(FIF_JPEG, 5, 3, 24), 5, 3, zt::test::jpeg_declaring(65000, 65000)}},
    {FIF_JNG, {"JNG", "", "jng", freeimage_saved(FIF_JNG, 5, 3, 24), 0, 0, {}}},
    {FIF_KOALA, {"KOALA", "koala", "koa", koala_picture(), 320, 200, {}}},
    {FIF_IFF, {"IFF", "iff", "iff", iff_declaring(5, 3), 5, 3, iff_declaring(65535, 65535)}},
    {FIF_MNG, {"MNG", "", "mng", mng_mark(), 0, 0, {}}},
    {FIF_PBM, {"PBM", "pnm", "pbm", pnm_declaring('1', 5, 3), 5, 3, pnm_declaring('1', 60000, 60000)}},
    {FIF_PBMRAW, {"PBMRAW", "pnm", "pbm", pnm_declaring('4', 5, 3), 5, 3, pnm_declaring('4', 60000, 60000)}},
    {FIF_PCD, {"PCD", "pcd", "pcd", pcd_picture(), 768, 512, {}}},
    {FIF_PCX, {"PCX", "pcx", "pcx", pcx_declaring(5, 3), 5, 3, pcx_declaring(60000, 60000)}},
    {FIF_PGM, {"PGM", "pnm", "pgm", pnm_declaring('2', 5, 3), 5, 3, pnm_declaring('2', 60000, 60000)}},
    {FIF_PGMRAW, {"PGMRAW", "pnm", "pgm", pnm_declaring('5', 5, 3), 5, 3, pnm_declaring('5', 60000, 60000)}},
    {FIF_PNG, {"PNG", "png", "png", freeimage_saved(FIF_PNG, 5, 3, 24), 5, 3, zt::test::one_bit_png(16384, 16384)}},
    {FIF_PPM, {"PPM", "pnm", "ppm", pnm_declaring('3', 5, 3), 5, 3, pnm_declaring('3', 60000, 60000)}},
    {FIF_PPMRAW, {"PPMRAW", "pnm", "ppm", pnm_declaring('6', 5, 3), 5, 3, pnm_declaring('6', 60000, 60000)}},
    {FIF_RAS, {"RAS", "ras", "ras", ras_declaring(5, 3), 5, 3, ras_declaring(60000, 60000)}},
    {FIF_TARGA, {"TARGA", "tga", "tga", tga_declaring(5, 3), 5, 3, tga_declaring(60000, 60000)}},
    {FIF_TIFF, {"TIFF", "tiff", "tif", zt::test::tiled_tiff(40, 32, 16), 40, 32, tiff_declaring(60000, 60000, 1, {8})}},
    {FIF_WBMP, {"WBMP", "wbmp", "wbmp", wbmp_declaring(5, 3), 5, 3, wbmp_declaring(60000, 60000)}},
    {FIF_PSD, {"PSD", "psd", "psd", freeimage_saved(FIF_PSD, 5, 3, 24), 5, 3, {}}},
    {FIF_CUT, {"CUT", "cut", "cut", cut_declaring(5, 3), 5, 3, cut_declaring(60000, 60000)}},
    {FIF_XBM, {"XBM", "xbm", "xbm", xbm_declaring({5, 3}, 3), 5, 3, xbm_declaring({60000, 60000}, 0)}},
    {FIF_XPM, {"XPM", "xpm", "xpm", xpm_declaring(5, 3), 5, 3, xpm_declaring(60000, 60000)}},
    {FIF_DDS, {"DDS", "dds", "dds", dds_declaring(5, 3), 5, 3, dds_declaring(60000, 60000)}},
    {FIF_GIF, {"GIF", "gif", "gif", freeimage_saved(FIF_GIF, 5, 3, 8), 5, 3, gif_declaring(16, 16, 65535, 65535)}},
    {FIF_HDR, {"HDR", "hdr", "hdr", hdr_declaring(5, 3), 5, 3, hdr_declaring(60000, 60000)}},
    {FIF_FAXG3, {"G3", "", "g3", QByteArray(64, '\0'), 0, 0, {}}},
    {FIF_SGI, {"SGI", "sgi", "sgi", sgi_declaring(5, 3), 5, 3, sgi_declaring(65535, 65535)}},
    {FIF_EXR, {"EXR", "", "exr", freeimage_saved(FIF_EXR, 5, 3, 96, FIT_RGBF), 0, 0, {}}},
    {FIF_J2K, {"J2K", "j2k", "j2k", freeimage_saved(FIF_J2K, 40, 32, 24), 40, 32, j2k_declaring(60000, 60000)}},
    {FIF_JP2, {"JP2", "jp2", "jp2", freeimage_saved(FIF_JP2, 40, 32, 24), 40, 32, jp2_declaring(60000, 60000, 60000, 60000)}},
    {FIF_PFM, {"PFM", "pfm", "pfm", pfm_declaring(5, 3), 5, 3, pfm_declaring(60000, 60000)}},
    {FIF_PICT, {"PICT", "", "pct", pict_mark(), 0, 0, {}}},
    {FIF_RAW, {"RAW", "raw decoder", "dng", dng_bytes(zt::test::sample_dng()), 64, 48, dng_bytes(zt::test::dng_header(60000, 60000))}},
    {FIF_WEBP, {"WEBP", "webp", "webp", freeimage_saved(FIF_WEBP, 5, 3, 24), 5, 3, {}}},
    {FIF_JXR, {"JXR", "", "jxr", QByteArray("II\xBC\x01", 4) + QByteArray(252, '\0'), 0, 0, {}}},
  };
  return formats;
}

// Qt's formats, their files made the same way.
const std::vector<format_case>& qt_formats()
{
  static const std::vector<format_case> formats{
    {"bmp", "bmp", "bmp", zt::test::bmp_declaring(5, 3), 5, 3, zt::test::bmp_declaring(60000, 60000)},
    {"cur", "ico", "cur", qt_saved("cur", 5, 3), 5, 3, {}},
    {"gif", "gif", "gif", gif_declaring(640, 480, 5, 3, 100, 50), 640, 480, gif_declaring(65535, 65535, 65535, 65535)},
    {"icns", "", "icns", qt_saved("icns", 16, 16), 0, 0, {}},
    {"ico", "ico", "ico", qt_saved("ico", 5, 3), 5, 3, {}},
    {"jpeg", "jpeg", "jpeg", qt_saved("jpeg", 5, 3), 5, 3, zt::test::jpeg_declaring(65000, 65000)},
    {"jpg", "jpeg", "jpg", qt_saved("jpg", 5, 3), 5, 3, {}},
    {"mng", "", "mng", mng_mark(), 0, 0, {}},
    {"pbm", "pnm", "pbm", pnm_declaring('4', 5, 3), 5, 3, pnm_declaring('4', 30000, 30000)},
    {"pgm", "pnm", "pgm", pnm_declaring('2', 5, 3), 5, 3, pnm_declaring('5', 30000, 30000)},
    {"png", "png", "png", qt_saved("png", 5, 3), 5, 3, zt::test::one_bit_png(16384, 16384)},
    {"ppm", "pnm", "ppm", pnm_declaring('6', 5, 3), 5, 3, pnm_declaring('6', 30000, 30000)},
    {"svg", "", "svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"3\"/>", 0, 0, {}},
    {"svgz", "", "svgz", {}, 0, 0, {}},
    {"tga", "tga", "tga", tga_declaring(5, 3), 5, 3, tga_declaring(60000, 60000)},
    {"tif", "tiff", "tif", zt::test::tiled_tiff(40, 32, 16), 40, 32, tiff_declaring(60000, 60000, 1, {8})},
    {"tiff", "tiff", "tiff", zt::test::tiled_tiff(40, 32, 16), 40, 32, tiff_declaring(60000, 60000, 1, {8})},
    {"wbmp", "wbmp", "wbmp", wbmp_declaring(5, 3), 5, 3, wbmp_declaring(30000, 30000)},
    {"webp", "webp", "webp", qt_saved("webp", 5, 3), 5, 3, {}},
    {"xbm", "xbm", "xbm", xbm_declaring({5, 3}, 3), 5, 3, xbm_declaring({30000, 30000}, 0)},
    {"xpm", "xpm", "xpm", xpm_declaring(5, 3), 5, 3, xpm_declaring(30000, 30000)},
  };
  return formats;
}

// Writes `data` to `path` and loads it in a child (see child_main) within `timeout_ms`: the
// child ends normally and says that the file is not decoded.
void refused_in_child(const QString& path, const QByteArray& data, int timeout_ms = 60000)
{
  QVERIFY(zt::test::write_file(path, data));
  zt::test::verify_child_refuses({QStringLiteral("load"), path}, path, timeout_ms);
}

std::string load_output(fi_image& img, const QString& path)
{
  zt::test::stream_capture out(std::cout);
  img.load(path);
  return out.text();
}
}

class tst_image_freeimage_load : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    zt::test::limit_address_space(quint64(3) << 30);
  }
  void cleanupTestCase() { orv::exiftool::shutdown(); }
  void init()
  {
    orv::image_freeimage::non_d50_profile_fallback = 0;
    orv::image_freeimage::ignore_non_d50_profile = false;
  }

  void profile_from_exif_data()
  {
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("profile");
    QTest::newRow("no_tags") << QStringList() << "EXIF profile detection failed or not available. Assuming sRGB"
                             << "sRGB built-in";
    QTest::newRow("srgb") << QStringList{"-ColorSpace=sRGB"} << "sRGB profile detected"
                          << "sRGB built-in";
    QTest::newRow("uncalibrated_r03") << QStringList{"-ColorSpace=Uncalibrated", "-InteropIndex=R03"}
                                      << "AdobeRGB profile detected"
                                      << "Compatible with Adobe RGB (1998)";
    QTest::newRow("uncalibrated_r98") << QStringList{"-ColorSpace=Uncalibrated", "-InteropIndex=R98"}
                                      << "Can't figure out color profile via EXIF! Assuming sRGB"
                                      << "sRGB built-in";
    QTest::newRow("uncalibrated_alone") << QStringList{"-ColorSpace=Uncalibrated"}
                                        << "Can't figure out color profile via EXIF! Assuming sRGB"
                                        << "sRGB built-in";
  }
  void profile_from_exif()
  {
    QFETCH(QStringList, tags);
    QFETCH(QString, line);
    QFETCH(QString, profile);
    const QString path = dir.filePath(QString("tagged_%1.jpg").arg(QTest::currentDataTag()));
    QVERIFY(zt::test::make_image(path, 8, 8));
    if (!tags.isEmpty())
      zt::test::run_exiftool(tags + QStringList{path});
    fi_image img;
    const QString out = QString::fromStdString(load_output(img, path));
    QCOMPARE(out, path + " has no embedded ICC profile. Trying EXIF... " + line + "\n");
    QCOMPARE(description(img), profile);
    QVERIFY(img.get_icc_profile()->size > 0);
    QVERIFY(img.get_icc_profile_transform() != nullptr);
    QCOMPARE(img.bytes_per_pixel(), 4);
  }

  void lower_case_srgb_is_not_recognised()
  {
    const QString path = dir.filePath("lower.png");
    QVERIFY(zt::test::make_image(path, 4, 4));
    zt::test::stream_capture out(std::cout);
    orv::image_freeimage img(path, false, {{"ColorSpace", "srgb"}});
    QCOMPARE(QString::fromStdString(out.text()),
             path + " has no embedded ICC profile. Trying EXIF... Can't figure out color profile via EXIF! Assuming "
                    "sRGB\n");
  }

  void embedded_profile_wins()
  {
    fi_image source = filled(8, 8, 0xFF204060u);
    void* adobe = orv::load_adobe_rgb_profile();
    source.set_icc_profile(adobe);
    cmsCloseProfile(adobe);
    const QString path = dir.filePath("embedded.jpg");
    QVERIFY(source.save(path, "JPG", 95, orv::save_libraries::freeimage, false, false, true));
    zt::test::run_exiftool({"-ColorSpace=sRGB", path});
    fi_image img;
    QCOMPARE(QString::fromStdString(load_output(img, path)),
             path + " has embedded ICC profile. Description: Compatible with Adobe RGB (1998)\n");
    QVERIFY(img.profile_is_d50());
    QByteArray bytes;
    QVERIFY(img.save(dir.filePath("again.jpg"), "JPG", 95, orv::save_libraries::freeimage, false, false, true));
    orv::image_freeimage again;
    zt::test::stream_capture out(std::cout);
    QFile f(dir.filePath("again.jpg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    again.loadFromData(f.readAll(), {});
    QCOMPARE(QString::fromStdString(out.text()),
             QString("Image has embedded ICC profile. Description: Compatible with Adobe RGB (1998)\n"));
  }

  void grey_png_becomes_32_bit_srgb()
  {
    QImage q(5, 3, QImage::Format_Grayscale8);
    q.fill(77);
    const QString path = dir.filePath("grey.png");
    QVERIFY(q.save(path));
    orv::image_freeimage img;
    zt::test::stream_capture out(std::cout);
    img.load(path, {});
    QVERIFY(QString::fromStdString(out.text()).endsWith("EXIF profile detection failed or not available. Assuming sRGB\n"));
    QCOMPARE(img.bytes_per_pixel(), 4);
    QCOMPARE(img.get(4, 2), orv::pixel_argb(0xFF4D4D4Du));
    QVERIFY(img.profile_is_d50());
  }

  void one_bit_tiff_is_kept_as_decoded()
  {
    QImage q(9, 2, QImage::Format_Mono);
    q.fill(1);
    const QString path = dir.filePath("mono.tif");
    QVERIFY(q.save(path, "TIFF"));
    orv::image_freeimage img;
    zt::test::stream_capture err(std::cerr);
    img.load(path, {});
    QCOMPARE(without_count_line(err.text()), "Can't load " + path + ". Unsupported bits per pixel 0\n");
    QVERIFY(!img);
    QCOMPARE(img.width(), 9);
    QVERIFY(img.get_icc_profile_handle() == nullptr);
    QVERIFY(img.get_icc_profile_transform() == nullptr);
  }

  void top_row_comes_first()
  {
    QImage q(2, 3, QImage::Format_RGB32);
    q.fill(qRgb(0, 0, 255));
    q.setPixel(1, 0, qRgb(255, 0, 0));
    const QString path = dir.filePath("rows.png");
    QVERIFY(q.save(path));
    orv::image_freeimage img;
    img.load(path, {});
    QCOMPARE(img.get(1, 0), orv::pixel_argb(0xFFFF0000u));
    QCOMPARE(img.get(1, 2), orv::pixel_argb(0xFF0000FFu));
  }

  void non_d50_profile_data()
  {
    QTest::addColumn<int>("fallback");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("profile");
    QTest::newRow("srgb") << 0 << "Profile does NOT have a D50 illuminant. Converting to sRGB.\n"
                          << ""
                          << "sRGB built-in";
    QTest::newRow("adobe") << 1 << "Profile does NOT have a D50 illuminant. Converting to AdobeRGB.\n"
                           << ""
                           << "Compatible with Adobe RGB (1998)";
    QTest::newRow("unknown") << 7 << "Profile does NOT have a D50 illuminant. "
                             << "Unknown fallback profile selected. Fallback to sRGB!!!\n"
                             << "sRGB built-in";
  }
  void non_d50_profile()
  {
    QFETCH(int, fallback);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, profile);
    const QString path = dir.filePath(QString("d65_%1.tif").arg(fallback));
    write_tiff_with_profile(path, d65_header_profile());
    orv::image_freeimage::non_d50_profile_fallback = fallback;
    fi_image img;
    zt::test::stream_capture cerr(std::cerr);
    const QString text = QString::fromStdString(load_output(img, path));
    QVERIFY2(text.endsWith(out), qPrintable(text));
    QCOMPARE(without_count_line(cerr.text()), err);
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(img.get_icc_profile_handle()), profile);
    QVERIFY(img.profile_is_d50());
    const orv::pixel_argb p = img.get(0, 0);
    if (fallback == 1)
      QVERIFY(((p >> 16) & 0xFF) < 195); // sRGB red is less saturated in AdobeRGB numbers
    else
      QVERIFY2(std::abs(int((p >> 16) & 0xFF) - 200) <= 2, qPrintable(QString::number(p, 16)));
  }

  void non_d50_check_can_be_skipped()
  {
    const QString path = dir.filePath("d65_kept.tif");
    write_tiff_with_profile(path, d65_header_profile());
    orv::image_freeimage::ignore_non_d50_profile = true;
    fi_image img;
    QVERIFY(!QString::fromStdString(load_output(img, path)).contains("D50"));
    QVERIFY(!img.profile_is_d50());
  }

  // No transform is built for signed 16-bit grey pixels: under an RGB profile without D50
  // white they stay as decoded, and so does the profile.
  void non_d50_profile_leaves_other_pixel_types_alone()
  {
    const int w = 1024, h = 4;
    void* adobe = orv::load_adobe_rgb_profile();
    const QByteArray icc = d65_header_profile(adobe);
    cmsCloseProfile(adobe);
    const QString path = dir.filePath("signed_grey.tif");
    write_signed_grey_tiff(path, w, h, icc);
    orv::image_freeimage img;
    zt::test::stream_capture out(std::cout);
    img.load(path, {});
    QCOMPARE(int(FreeImage_GetImageType(img.get_bitmap())), int(FIT_INT16));
    QCOMPARE(img.width(), w);
    QCOMPARE(img.height(), h);
    int changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        changed += reinterpret_cast<const qint16*>(img.data_row(y))[x] != signed_grey_value(x, y);
    QCOMPARE(changed, 0);
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(img.get_icc_profile_handle()),
             QString("Compatible with Adobe RGB (1998)"));
  }

  void wide_gamut_16_bit_colours()
  {
    // An AdobeRGB blue-green (8192, 40000, 60000) in a 16-bit TIFF with the AdobeRGB profile
    // (FreeImage reads no profile from 16-bit PNGs).
    fi_image source(2, 2, true);
    source.set_bytes_per_pixel(8);
    for (int y = 0; y < 2; ++y) {
      auto* p = reinterpret_cast<quint16*>(source.data_row(y));
      for (int x = 0; x < 2; ++x) {
        p[4 * x] = 8192;
        p[4 * x + 1] = 40000;
        p[4 * x + 2] = 60000;
        p[4 * x + 3] = 65535;
      }
    }
    void* adobe = orv::load_adobe_rgb_profile();
    source.set_icc_profile(adobe);
    const QString path = dir.filePath("wide.tif");
    QVERIFY(source.save(path, "TIFF", -1, orv::save_libraries::freeimage, false, false, true));
    fi_image img;
    img.load(path, true);
    QCOMPARE(img.bytes_per_pixel(), 8);
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(img.get_icc_profile_handle()),
             QString("Compatible with Adobe RGB (1998)"));
    quint16 srgb_out[4] = {};
    cmsDoTransform(img.get_icc_profile_transform(), img.data_row(1), srgb_out, 1);
    // The same colour through a three-channel transform in plain red, green, blue order.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM reference = cmsCreateTransform(adobe, TYPE_RGB_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    const quint16 in[3] = {8192, 40000, 60000};
    quint16 expected[3] = {};
    cmsDoTransform(reference, in, expected, 1);
    cmsDeleteTransform(reference);
    cmsCloseProfile(srgb);
    cmsCloseProfile(adobe);
    for (int k = 0; k < 3; ++k)
      QVERIFY2(std::abs(int(srgb_out[k]) - int(expected[k])) <= 2,
               qPrintable(QString("channel %1: %2 vs %3").arg(k).arg(srgb_out[k]).arg(expected[k])));
    // Read blue first, the same numbers would give a blue of about 65424.
    QVERIFY(srgb_out[2] < 62000);
  }

  void float_pixels_become_rgba16()
  {
    FIBITMAP* hdr = FreeImage_AllocateT(FIT_RGBF, 2, 1);
    auto* p = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(hdr, 0));
    p[0] = {0.5f, 1.0f, 0.0f};
    p[1] = {2.0f, -1.0f, 0.25f};
    const QString path = dir.filePath("float.pfm");
    QVERIFY(FreeImage_Save(FIF_PFM, hdr, QFile::encodeName(path).constData(), 0));
    FreeImage_Unload(hdr);
    orv::image_freeimage img;
    img.load(path, {});
    QCOMPARE(img.bytes_per_pixel(), 8);
    const auto* px = reinterpret_cast<const quint16*>(img.data_row(0));
    QCOMPARE(int(px[0]), 32768);
    QCOMPARE(int(px[1]), 65535);
    QCOMPARE(int(px[3]), 65535);
    QCOMPARE(int(px[4]), 65535); // above 1 clamps
    QCOMPARE(int(px[5]), 0);     // below 0 clamps
  }

  void unknown_bytes_data()
  {
    const QByteArray garbage("definitely not an image");
    orv::image_freeimage img(3, 3, true);
    img.loadFromData(garbage, {});
    QVERIFY(!img);
    QCOMPARE(img.width(), 0);
    orv::image_freeimage empty(3, 3, true);
    empty.loadFromData(QByteArray(), {});
    QCOMPARE(empty.width(), 0);
    const QString path = dir.filePath("garbage.png");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(garbage);
    f.close();
    zt::test::stream_capture err(std::cerr);
    orv::image_freeimage by_name;
    by_name.load(path, {});
    QVERIFY(!by_name);
    QVERIFY2(QString::fromStdString(err.text()).contains("FreeImage Error (fif=13, format=PNG Format)"),
             qPrintable(QString::fromStdString(err.text())));
  }

  // The declared size is read first, by FreeImage's header-only load, by the format's own
  // header or by Qt's reader; too large, or not readable ahead, is refused before any
  // allocation.
  void oversized_data_is_refused_data()
  {
    zt::test::add_oversized_image_rows();
    QTest::newRow("gif_sized_by_qt") << "huge.gif" << gif_declaring(65535, 65535, 65535, 65535);
    QTest::newRow("gif_frame_larger_than_screen") << "huge.gif" << gif_declaring(16, 16, 65535, 65535);
    QTest::newRow("dds") << "huge.dds" << dds_declaring(60000, 60000);
    QTest::newRow("sgi") << "huge.sgi" << sgi_declaring(65535, 65535);
    QTest::newRow("iff") << "huge.iff" << iff_declaring(65535, 65535);
    QTest::newRow("iff_second_header") << "huge.iff" << iff_declaring(4, 2, bmhd(65535, 65535));
    QTest::newRow("iff_header_cut_short") << "short.iff" << iff_declaring(4, 2).left(28);
    QTest::newRow("iff_header_behind_wrapping_chunk")
      << "huge.iff" << iff_declaring(65535, 65535, bmhd(16, 16) + wrapping_chunk());
    QTest::newRow("j2k") << "huge.j2k" << j2k_declaring(60000, 60000);
    QTest::newRow("jp2_image_header") << "huge.jp2" << jp2_declaring(60000, 60000, 32, 32);
    QTest::newRow("jp2_codestream") << "huge.jp2" << jp2_declaring(32, 32, 60000, 60000);
    const QByteArray small = freeimage_saved(FIF_JP2, 32, 32, 24);
    QTest::newRow("jp2_first_of_two_codestreams")
      << "huge.jp2" << jp2_declaring(32, 32, 60000, 60000) + small.mid(small.indexOf("jp2c") - 4);
    // What OpenJPEG allocates beside the image: 65535 tiles of 16 components take 1.5 GB
    // of coding parameters at the SIZ marker (127 bytes of file), 65535 RGB ones 0.8 GB, and
    // 0.4 GB more of tile-part records when each says it has 255 parts; code-blocks of 4 x 4
    // samples (in the main header, or in a tile-part's) 1.1 GB of structures for a
    // 4000 x 4000 RGB tile; precincts of 2 x 2 make every code-block one sample, 1.6 GB for
    // 1000 x 1000 RGB.
    QTest::newRow("j2k_many_tiles") << "tiles.j2k" << j2k_main_header(255, 257, 1, 1, 16);
    QTest::newRow("j2k_tile_part_records") << "parts.j2k" << j2k_pixel_tiles(255, 257, 255);
    // OpenJPEG makes a 1000 x 1000 component of every palette channel: 1 GB for 255.
    QTest::newRow("jp2_palette_channels") << "palette.jp2" << jp2_with_palette(1000, 1000, 255);
    QTest::newRow("j2k_small_code_blocks") << "blocks.j2k" << j2k_coded(4000, 4000, 0);
    QTest::newRow("j2k_tile_part_code_blocks") << "blocks.j2k" << with_tile_part_blocks(j2k_coded(4000, 4000, 4), 0);
    QTest::newRow("j2k_one_sample_precincts")
      << "precincts.j2k" << j2k_coded(1000, 1000, 4, QByteArray("\x00\x11\x11\x11\x11\x11", 6));
    // FreeImage's header-only load decodes the thumbnail whole: the directory after an
    // EXIF one (here empty) with a 20480 x 20480 tile.
    QTest::newRow("tiff_thumbnail_tile")
      << "thumbnail.tif"
      << zt::test::tiff_of(QByteArray(6, '\0'), {{{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8}}, {259, 3, {1}},
                                                  {262, 3, {1}}, {273, 4, {8}}, {279, 4, {6}}, {34665, 4, {8}}},
                                                 {{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8, 8, 8}}, {259, 3, {8}},
                                                  {262, 3, {2}}, {277, 3, {3}}, {322, 4, {20480}},
                                                  {323, 4, {20480}}, {324, 4, {8}}, {325, 4, {6}}}});
  }
  void oversized_data_is_refused()
  {
    QFETCH(QByteArray, data);
    zt::test::stream_capture err(std::cerr);
    orv::image_freeimage img(3, 3, true);
    img.loadFromData(data, {});
    QVERIFY(!img);
    QCOMPARE(img.width(), 0);
    QVERIFY2(QString::fromStdString(err.text()).contains("Image is not decoded: "),
             qPrintable(QString::fromStdString(err.text())));
  }

  // FreeImage reads an XBM by its last size defines, in int arithmetic, and past the end of
  // its data it reads stale bytes without end: such files are refused before it runs (in a
  // child, which a decoder that never returns can't hold up).
  void hostile_xbm_is_refused_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("last_defines") << xbm_declaring({8, 8, 20000, 20000}, 8);
    QTest::newRow("raster_length_wraps") << xbm_declaring({8, 8, 53603329, 641}, 1); // 2^32 + 1 bytes
    QTest::newRow("cut_short") << xbm_declaring({4000, 4000}, 3);
    QTest::newRow("cut_short_short_values") << xbm_declaring({4000, 4000}, 3, "short");
    // The plugin's line reader writes one byte past its 512-byte buffer on such a line.
    QTest::newRow("line_filling_the_buffer") << "/*" + QByteArray(507, 'x') + "*/\n" + xbm_declaring({5, 3}, 3);
    QTest::newRow("line_past_the_buffer") << "/*" + QByteArray(600, 'x') + "*/\n" + xbm_declaring({5, 3}, 3);
  }
  void hostile_xbm_is_refused()
  {
    QFETCH(QByteArray, data);
    refused_in_child(dir.filePath("hostile.xbm"), data);
  }

  // Files whose decoders hold or pass over far more than their pictures are refused, within
  // the time a refusal takes, before FreeImage's header-only load could decode them: JPEG
  // coefficients and scans, JFXX and EXIF thumbnails at any depth, a TIFF directory as libtiff
  // reads it, the tags libtiff and FreeImage keep.
  void hostile_decode_is_refused_data()
  {
    zt::test::add_hostile_decode_rows();
    const QByteArray small = zt::test::jpeg_declaring(8, 8), huge = zt::test::jpeg_declaring(25000, 25000);
    QTest::newRow("jfxx_thumbnail") << "thumbnail.jpg" << with_jfxx_thumbnail(small, huge);
    QTest::newRow("exif_thumbnail") << "thumbnail.jpg" << with_exif_thumbnail(small, huge);
    QTest::newRow("exif_thumbnail_three_deep")
      << "thumbnail.jpg" << with_exif_thumbnail(small, with_exif_thumbnail(small, with_exif_thumbnail(small, huge)));
    // FreeImage adds the thumbnail's offset and length in 32 bits and reads where the sum wraps.
    QTest::newRow("exif_thumbnail_range_wraps") << "thumbnail.jpg" << with_exif_thumbnail(small, small, 0xFFFFFF00u, 0x200);
    // FreeImage keeps the value of every EXIF entry it reads, in every APP1 block, in a maker
    // note it parses too, however many entries name one block.
    std::vector<QByteArray> blocks;
    for (quint32 k = 0; k < 4; ++k)
      blocks.push_back(zt::test::exif_of_shared_values(0x1000 + k * 5459, 65527));
    QTest::newRow("jpeg_exif_blocks_of_many_tags") << "tags.jpg" << zt::test::jpeg_with_exif_blocks(blocks);
    const QByteArray exif = zt::test::exif_of_shared_values(0x1000, 200000);
    QTest::newRow("webp_exif_of_many_tags") << "tags.webp" << zt::test::webp_with_exif(exif);
    QTest::newRow("psd_exif_of_many_tags") << "tags.psd" << zt::test::psd_of(8, 8, zt::test::psd_exif(exif));
    QTest::newRow("maker_note_of_many_tags")
      << "tags.webp" << zt::test::webp_with_exif(zt::test::exif_of_shared_values(0x1000, 200000, true));
    // FreeImage decodes the thumbnail of a TIFF's Photoshop resources (the tag's data).
    QTest::newRow("tiff_photoshop_thumbnail")
      << "thumbnail.tif" << zt::test::tiff_with_tags_of(zt::test::psd_thumbnail(huge), 34377, 1);
    // libtiff keeps the first of the two widths.
    QTest::newRow("tiff_width_named_twice")
      << "width.tif"
      << zt::test::tiff_of(QByteArray(16, '\0'), {{{256, 4, {536870916}}, {256, 4, {13831}}, {257, 4, {5}},
                                                   {258, 3, {16}}, {259, 3, {1}}, {262, 3, {1}}, {273, 4, {8}},
                                                   {278, 4, {5}}, {279, 4, {16}}}});
  }
  void hostile_decode_is_refused()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    zt::test::verify_child_refuses({QStringLiteral("load"), path}, path, hostile_budget_ms);
  }

  // libjpeg warns through libtiff at every strip whose stream ends early: a decode writes the
  // first few warnings and one line with the count of the others. In a child.
  void decoder_messages_are_capped()
  {
    const QString path = dir.filePath("strips.tif");
    QVERIFY(zt::test::write_file(path, zt::test::tiff_of_jpeg_strips(1, 100000, 1, true)));
    zt::test::verify_child_caps_messages({QStringLiteral("load"), path}, path, 100000, hostile_budget_ms);
  }

  // Thumbnails and alpha planes decoded beside the picture, and the texts a PNG inflates,
  // count: a file of a few hundred bytes to a few megabytes that would take gigabytes (and
  // seconds) is refused at once, in a child under the address-space cap.
  void hostile_file_is_refused_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    using namespace zt::test;
    const QByteArray huge_jpeg = jpeg_declaring(16000, 16000);
    QTest::newRow("webp_exif_thumbnail") << "thumbnail.webp" << webp_with_exif(exif_with_thumbnail(huge_jpeg));
    QTest::newRow("webp_thumbnail_inside_thumbnail")
      << "nested.webp" << webp_with_exif(exif_with_thumbnail(jpeg_with_exif(exif_with_thumbnail(huge_jpeg))));
    QTest::newRow("psd_thumbnail") << "thumbnail.psd" << psd_of(4, 4, psd_thumbnail(huge_jpeg));
    QTest::newRow("psd_exif_thumbnail") << "exif.psd" << psd_of(4, 4, psd_exif(exif_with_thumbnail(huge_jpeg)));
    // Each thumbnail resource is read as a JPEG on to the file's end: 40000 of them, quadratic.
    QTest::newRow("psd_many_thumbnails")
      << "thumbnails.psd" << psd_of(4, 4, psd_thumbnail(QByteArray("\xFF\xD8", 2)).repeated(40000));
    QTest::newRow("psd_thumbnail_kept_segments")
      << "segments.psd"
      << psd_of(4, 4, psd_thumbnail(jpeg_declaring(8, 8).insert(2, QByteArray("\xFF\xFE\x00\x02", 4).repeated(100000))));
    // Several thumbnails, each just within the work bound alone (libjpeg's walk of 30000 kept
    // comments): four PSD thumbnail resources and an EXIF thumbnail, or four resources in a
    // TIFF's Photoshop tag, are decoded one after another and their work is summed.
    const QByteArray busy_jpeg = jpeg_declaring(8, 8).insert(2, QByteArray("\xFF\xFE\x00\x02", 4).repeated(30000));
    QTest::newRow("psd_thumbnails_summed")
      << "thumbnails.psd" << psd_of(4, 4, psd_thumbnail(busy_jpeg).repeated(4) + psd_exif(exif_with_thumbnail(busy_jpeg)));
    QTest::newRow("tiff_photoshop_thumbnails_summed")
      << "thumbnails.tif" << tiff_with_tags_of(psd_thumbnail(busy_jpeg).repeated(4), 34377, 1);
    QTest::newRow("jng_alpha_at_header_size") << "alpha.jng" << jng_declaring(50000, 50000);
    // 300 texts of 7.9 MB each in 2.3 MB of file.
    QTest::newRow("png_compressed_texts") << "texts.png" << png_with_compressed_texts(300, 7900000);
    // FreeImage makes every comment extension a tag of its own: a million empty ones, 3 MB.
    QTest::newRow("gif_comment_tags")
      << "comments.gif" << gif_declaring(1, 1, 1, 1).insert(13, QByteArray("\x21\xFE\x00", 3).repeated(1000000));
  }
  void hostile_file_is_refused()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    const auto result = zt::test::run_child_on_file(QStringLiteral("load"), path, data);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    QVERIFY2(result.err.contains(QFile::encodeName(path) + " is not decoded: "), result.err.constData());
  }

  // Little CMS reads a profile's pipeline tags whole and samples them at every point of its
  // grid while it builds a transform: a profile whose pipelines pass the bound is not opened,
  // and the image loads without it, as with one Little CMS can't open, with a line naming the
  // file. In a child under the address-space cap, within the time budget.
  void costly_profile_is_not_used_data()
  {
    QTest::addColumn<QByteArrayList>("tags");
    QTest::addColumn<QByteArray>("data");
    const QByteArrayList float_tags{"D2B0", "B2D0"};
    // 30,000 stages in 240 KB, each read and evaluated on its own.
    QTest::newRow("mpe_matrix_stages") << float_tags << mpe_of(30000, mpe_identity_matrix());
    // 20 curve sets of one curve of 4,000 segments: each value a search over them all.
    QTest::newRow("mpe_curve_segments") << float_tags << mpe_of(20, mpe_segmented_curves(4000));
    // 497 MB of CLUT allocated before its (missing) data is read.
    QTest::newRow("lut16_clut") << QByteArrayList{"A2B0", "B2A0"} << lut16_of_empty_clut();
    QTest::newRow("lut_atob_clut") << QByteArrayList{"A2B0"} << lut_atob_of_empty_clut();
  }
  void costly_profile_is_not_used()
  {
    QFETCH(QByteArrayList, tags);
    QFETCH(QByteArray, data);
    QTemporaryDir work;
    const QByteArray jpeg = jpeg_with_profile(work.path(), icc_profile(tags, data));
    QVERIFY(!jpeg.isEmpty());
    const QString path = dir.filePath(QString("profile_%1.jpg").arg(QTest::currentDataTag()));
    const auto result = zt::test::run_child_on_file(QStringLiteral("profile"), path, jpeg);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    QVERIFY2(result.err.contains(QFile::encodeName(path) +
                                 "'s embedded ICC profile is not used: its colour pipelines "),
             result.err.constData());
  }

  // Profiles of every pipeline kind, embedded by ExifTool, are opened and transform as Little
  // CMS does with the same bytes.
  void profile_written_by_exiftool_is_used_data()
  {
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<QByteArray>("type");
    QFile adobe(QStringLiteral(":/data/icc/AdobeRGB1998.icc"));
    QVERIFY(adobe.open(QIODevice::ReadOnly));
    QTest::newRow("matrix_trc") << adobe.readAll() << QByteArray("para");
    QTest::newRow("lut_atob") << srgb_with_pipelines("lut") << QByteArray("mAB ");
    QTest::newRow("mpe") << srgb_with_pipelines("mpe") << QByteArray("mpet");
  }
  void profile_written_by_exiftool_is_used()
  {
    QFETCH(QByteArray, icc);
    QFETCH(QByteArray, type);
    QVERIFY(icc.contains(type));
    QVERIFY(orv::icc_profile_refusal(icc).empty());
    QTemporaryDir work;
    const QByteArray jpeg = jpeg_with_profile(work.path(), icc);
    QVERIFY(jpeg.contains(icc.left(128)));
    const QString path = dir.filePath(QString("ordinary_%1.jpg").arg(QTest::currentDataTag()));
    QVERIFY(zt::test::write_file(path, jpeg));
    orv::image_freeimage img;
    zt::test::stream_capture err(std::cerr);
    img.load(path, {});
    QCOMPARE(QString::fromStdString(err.text()), QString());
    QVERIFY(img.get_icc_profile_handle() != nullptr);
    QVERIFY(img.get_icc_profile_transform() != nullptr);
    QVERIFY(img.get_icc_profile_transform_reverse() != nullptr);
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM reference = cmsCreateTransform(profile, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    const quint8 in[4] = {40, 160, 220, 255};
    quint8 expected[4] = {}, out[4] = {};
    cmsDoTransform(reference, in, expected, 1);
    cmsDoTransform(img.get_icc_profile_transform(), in, out, 1);
    cmsDeleteTransform(reference);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), QByteArray(reinterpret_cast<char*>(expected), 4));
  }

  void normal_size_loads_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytes");
    QTest::newRow("gif") << freeimage_saved(FIF_GIF, 5, 3, 8) << 5 << 3 << 4;
    QTest::newRow("gif_frame_within_screen") << gif_declaring(16, 16, 5, 3) << 5 << 3 << 4;
    QTest::newRow("gif_frame_inside_animation_screen") << gif_declaring(640, 480, 5, 3, 100, 50) << 5 << 3 << 4;
    QTest::newRow("dds") << dds_declaring(5, 3) << 5 << 3 << 4;
    QTest::newRow("sgi") << sgi_declaring(5, 3) << 5 << 3 << 4;
    QTest::newRow("iff") << iff_declaring(5, 3) << 5 << 3 << 4;
    // Photo sizes whose rows and headers are walked: run-length SGI, an interleaved IFF.
    QTest::newRow("sgi_rle_photo") << zt::test::sgi_rle(4000, 3000, 3) << 4000 << 3000 << 4;
    QTest::newRow("ilbm_photo") << zt::test::ilbm_of(4000, 3000) << 4000 << 3000 << 4;
    QTest::newRow("j2k") << freeimage_saved(FIF_J2K, 40, 32, 24) << 40 << 32 << 4;
    QTest::newRow("jp2") << freeimage_saved(FIF_JP2, 40, 32, 24) << 40 << 32 << 4;
    QTest::newRow("j2k_tiled") << j2k_tiles_of(128, 64, 24) << 128 << 64 << 4;
    // Three layers (only the first holds data) and precincts of 64 x 64.
    const QByteArray layered = j2k_cod(4, QByteArray(6, '\x66'), 3);
    QTest::newRow("j2k_tiled_precincts_layers") << with_cod(j2k_tiles_of(128, 64, 24), layered) << 128 << 64 << 4;
    QTest::newRow("jp2_precincts_layers") << with_cod(freeimage_saved(FIF_JP2, 40, 32, 24), layered) << 40 << 32 << 4;
    // The store keeps these as FreeImage decodes them, 1 and 4 bits a pixel.
    QTest::newRow("pcx_1_bit") << pcx_declaring(13, 3, 1, 1) << 13 << 3 << 0;
    QTest::newRow("pcx_4_bit") << pcx_declaring(13, 3, 1, 4) << 13 << 3 << 0;
    QTest::newRow("pcx_8_bit") << pcx_declaring(13, 3, 8, 1) << 13 << 3 << 4;
    QTest::newRow("pcx_24_bit") << pcx_declaring(13, 3) << 13 << 3 << 4;
    QTest::newRow("tiff_tiled") << zt::test::tiled_tiff(40, 32, 16) << 40 << 32 << 4;
    QTest::newRow("png") << freeimage_saved(FIF_PNG, 5, 3, 24) << 5 << 3 << 4;
    QTest::newRow("png_palette") << freeimage_saved(FIF_PNG, 5, 3, 8) << 5 << 3 << 4;
    QTest::newRow("png_16_bit") << png_16_bit(5, 3) << 5 << 3 << 8;
    // Transparent by its alpha, and by its palette's transparency table.
    QTest::newRow("png_32_bit") << freeimage_saved(FIF_PNG, 5, 3, 32) << 5 << 3 << 4;
    QTest::newRow("png_palette_transparent") << zt::test::png_of(3, 4, 5, 3) << 5 << 3 << 4;
    QTest::newRow("png_with_texts") << png_with_texts(5, 3) << 5 << 3 << 4;
    QTest::newRow("ico") << freeimage_saved(FIF_ICO, 16, 16, 32) << 16 << 16 << 4;
    QTest::newRow("ico_of_png") << zt::test::ico_of(freeimage_saved(FIF_PNG, 5, 3, 24), 5, 3) << 5 << 3 << 4;
    QTest::newRow("webp") << freeimage_saved(FIF_WEBP, 5, 3, 24) << 5 << 3 << 4;
    QTest::newRow("webp_lossless") << freeimage_saved(FIF_WEBP, 40, 32, 24, FIT_BITMAP, WEBP_LOSSLESS) << 40 << 32 << 4;
    QTest::newRow("webp_exif_thumbnail")
      << zt::test::webp_with_exif(zt::test::exif_with_thumbnail(zt::test::jpeg_declaring(8, 8))) << 8 << 8 << 4;
    QTest::newRow("psd") << freeimage_saved(FIF_PSD, 5, 3, 24) << 5 << 3 << 4;
    QTest::newRow("psd_thumbnails")
      << zt::test::psd_of(5, 3, zt::test::psd_thumbnail(zt::test::jpeg_declaring(8, 8)) +
                                  zt::test::psd_exif(zt::test::exif_with_thumbnail(zt::test::jpeg_declaring(8, 8))))
      << 5 << 3 << 4;
    const QByteArray thumbnail = zt::test::saved_as(QImage(160, 120, QImage::Format_RGB32), "JPG");
    QTest::newRow("tiff_photoshop_thumbnail")
      << zt::test::tiff_with_tags_of(zt::test::psd_thumbnail(thumbnail), 34377, 1) << 8 << 8 << 4;
  }
  void normal_size_loads()
  {
    QFETCH(QByteArray, data);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytes);
    zt::test::stream_capture err(std::cerr);
    orv::image_freeimage img;
    img.loadFromData(data, {});
    QVERIFY2(img || (bytes == 0 && img.width() > 0), qPrintable(QString::fromStdString(err.text())));
    QCOMPARE(img.width(), width);
    QCOMPARE(img.height(), height);
    QCOMPARE(img.bytes_per_pixel(), bytes);
    const QString path = dir.filePath(QString("normal_%1").arg(QTest::currentDataTag()));
    QVERIFY(zt::test::write_file(path, data));
    QVERIFY(zt::test::decodes_alike<orv::image_freeimage>(path));
  }

  // Every prefix of a header is read within its bytes (the sanitizer build checks) and
  // gives no size until the size fields are all there; empty data, a null pointer, gives none
  // in every format, those of a fixed size too.
  void cut_short_headers_give_no_size_data()
  {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("needed");
    QTest::newRow("dds") << int(orv::header_format::dds) << dds_declaring(5, 3) << 128;
    QTest::newRow("sgi") << int(orv::header_format::sgi) << sgi_declaring(5, 3) << 12;
    QTest::newRow("iff") << int(orv::header_format::iff) << iff_declaring(5, 3) << 40;
    QTest::newRow("gif") << int(orv::header_format::gif) << gif_declaring(16, 16, 5, 3) << 23;
    // Past its last digit the plugin reads one more character, except in short values.
    const QByteArray xbm = xbm_declaring({5, 3}, 3), last = xbm_declaring({8, 8, 5, 3}, 3);
    QTest::newRow("xbm") << int(orv::header_format::xbm) << xbm << xbm.lastIndexOf("0x00") + 5;
    QTest::newRow("xbm_last_defines") << int(orv::header_format::xbm) << last << last.lastIndexOf("0x00") + 5;
    const QByteArray shorts = xbm_declaring({5, 3}, 3, "short");
    QTest::newRow("xbm_short_values") << int(orv::header_format::xbm) << shorts
                                      << shorts.lastIndexOf("0x0000") + 6;
    QTest::newRow("j2k") << int(orv::header_format::j2k) << j2k_declaring(5, 3) << 42 + 9;
    const QByteArray jp2 = jp2_declaring(5, 3, 5, 3);
    QTest::newRow("jp2") << int(orv::header_format::jp2) << jp2 << jp2.size();
    const QByteArray tiff = zt::test::tiled_tiff(5, 3, 16);
    QTest::newRow("tiff") << int(orv::header_format::tiff) << tiff << tiff.size();
    QTest::newRow("bmp") << int(orv::header_format::bmp) << zt::test::bmp_declaring(5, 3) << 14 + 40;
    // Qt takes a number that the data ends in: "P6 5 3 2" is a whole header to it.
    QTest::newRow("pnm") << int(orv::header_format::pnm) << pnm_declaring('6', 5, 3) << 8;
    QTest::newRow("pfm") << int(orv::header_format::pfm) << pfm_declaring(5, 3) << 7;
    QTest::newRow("tga") << int(orv::header_format::tga) << tga_declaring(5, 3) << 18;
    QTest::newRow("pcx") << int(orv::header_format::pcx) << pcx_declaring(5, 3) << 128;
    QTest::newRow("ras") << int(orv::header_format::ras) << ras_declaring(5, 3) << 32;
    QTest::newRow("wbmp") << int(orv::header_format::wbmp) << wbmp_declaring(5, 3) << 4;
    const QByteArray hdr = hdr_declaring(5, 3);
    QTest::newRow("hdr") << int(orv::header_format::hdr) << hdr << hdr.indexOf("+X 5\n") + 5;
    QTest::newRow("cut") << int(orv::header_format::cut) << cut_declaring(5, 3) << 8;
    const QByteArray xpm = xpm_declaring(5, 3);
    QTest::newRow("xpm") << int(orv::header_format::xpm) << xpm << xpm.indexOf(" 1 1\"") + 5;
    // Up to the end of the first scan's header.
    const QByteArray jpeg = freeimage_saved(FIF_JPEG, 5, 3, 24);
    QTest::newRow("jpeg") << int(orv::header_format::jpeg) << jpeg << jpeg.indexOf("\xFF\xDA") + 2 + 12;
    const QByteArray progressive = freeimage_saved(FIF_JPEG, 5, 3, 24, FIT_BITMAP, JPEG_PROGRESSIVE);
    QTest::newRow("jpeg_progressive") << int(orv::header_format::jpeg) << progressive
                                      << progressive.indexOf("\xFF\xDA") + 2 + 12;
    QTest::newRow("png") << int(orv::header_format::png) << freeimage_saved(FIF_PNG, 5, 3, 24) << 33;
    const QByteArray icon = zt::test::saved_as(QImage(5, 3, QImage::Format_ARGB32), "ICO");
    QTest::newRow("ico") << int(orv::header_format::ico) << icon << 6 + 16 + 40;
    const QByteArray png_icon = zt::test::ico_of(freeimage_saved(FIF_PNG, 5, 3, 24), 5, 3);
    QTest::newRow("ico_of_png") << int(orv::header_format::ico) << png_icon << 6 + 16 + 33;
    const QByteArray webp = freeimage_saved(FIF_WEBP, 5, 3, 24);
    QTest::newRow("webp") << int(orv::header_format::webp) << webp << webp.indexOf("VP8 ") + 8 + 10;
    const QByteArray psd = zt::test::psd_of(5, 3, zt::test::psd_thumbnail(zt::test::jpeg_declaring(8, 8)));
    QTest::newRow("psd") << int(orv::header_format::psd) << psd << psd.size() - 5 * 3 * 3;
    QTest::newRow("koala") << int(orv::header_format::koala) << koala_picture() << 1;
    QTest::newRow("pcd") << int(orv::header_format::pcd) << pcd_picture() << 1;
  }
  void cut_short_headers_give_no_size()
  {
    QFETCH(int, format);
    QFETCH(QByteArray, data);
    QFETCH(int, needed);
    const auto read = [&](int size) {
      const QByteArray copy = data.left(size); // its own buffer, so a read past it is caught
      const auto* bytes = size == 0 ? nullptr : reinterpret_cast<const unsigned char*>(copy.constData());
      return orv::read_declared_size(orv::header_format(format), bytes, std::size_t(size));
    };
    for (int size = 0; size < needed; ++size)
      QVERIFY2(!read(size), qPrintable(QString::number(size)));
    const auto whole = read(data.size());
    QVERIFY(whole);
    const std::map<int, QSize> fixed{{int(orv::header_format::koala), {320, 200}}, {int(orv::header_format::pcd), {768, 512}}};
    const QSize declared = fixed.count(format) ? fixed.at(format) : QSize(5, 3);
    QCOMPARE(QSize(int(whole->width), int(whole->height)), declared);
  }

  void raw_by_name_goes_to_the_raw_decoder()
  {
    const QString path = dir.filePath("camera.nef");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    zt::test::stream_capture err(std::cerr);
    orv::image_freeimage img(3, 3, true);
    img.load(path, {});
    QVERIFY(!img);
    // LibRaw's identification's word, naming the file.
    QVERIFY2(QString::fromStdString(err.text()).contains(path + " is not decoded: unknown format"),
             qPrintable(QString::fromStdString(err.text())));
  }

  // A path constructor whose load throws (the AdobeRGB resource is gone) keeps no decoded
  // bitmap behind.
  void throwing_path_constructor_frees_the_bitmap()
  {
    const QString path = dir.filePath("large.png");
    QVERIFY(zt::test::make_image(path, 2000, 2000)); // a 12 MB bitmap
    const orv::exif_tag_map adobe_tags{{"ColorSpace", "Uncalibrated"}, {"InteropIndex", "R03"}};
    const auto throws = [&] {
      try {
        orv::image_freeimage img(path, false, adobe_tags);
      } catch (const std::string&) {
        return true;
      }
      return false;
    };
    Q_CLEANUP_RESOURCE(toolkit_data);
    const auto restore = qScopeGuard([] { Q_INIT_RESOURCE(toolkit_data); });
    zt::test::stream_capture out(std::cout);
    QVERIFY(throws()); // the first run also sets up what stays
    const std::size_t before = heap_in_use();
    for (int i = 0; i < 3; ++i)
      QVERIFY(throws());
    const std::size_t after = heap_in_use();
    QVERIFY2(after < before + 4'000'000, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
  }

  // Type detection runs no LibRaw in this process (the helper tells camera files from TIFFs):
  // it goes on while a RAW decode holds the decoder's lock.
  void type_detection_does_not_wait_for_the_libraw_lock_data()
  {
    QTest::addColumn<bool>("by_name");
    QTest::newRow("load") << false;
    QTest::newRow("file_type") << true;
  }
  void type_detection_does_not_wait_for_the_libraw_lock()
  {
    QFETCH(bool, by_name);
    const QString path = dir.filePath("locked.tif");
    QVERIFY(zt::test::make_image(path, 4, 4));
    const std::function<bool()> detect = [path, by_name] {
      if (by_name)
        return orv::FreeImage_get_file_type(path) == FIF_TIFF;
      fi_image img;
      return img.load(path, true);
    };
    std::future<bool> detected;
    bool done_while_locked = false;
    {
      const auto lock = orv::lock_libraw();
      detected = std::async(std::launch::async, detect);
      done_while_locked = detected.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    QVERIFY(done_while_locked);
    QVERIFY(detected.get());
  }

  // Four threads loading a camera RAW file and a TIFF in turn get the pixels one thread gets.
  void concurrent_raw_and_tiff_loads()
  {
    const QString dng = dir.filePath("camera.dng"), tiff = dir.filePath("concurrent.tif");
    QVERIFY(zt::test::write_sample_dng(dng));
    QVERIFY(zt::test::make_image(tiff, 4, 4));
    const QByteArray dng_pixels = decoded_pixels(dng), tiff_pixels = decoded_pixels(tiff);
    QCOMPARE(dng_pixels.size(), 64 * 48 * 8);
    QCOMPARE(tiff_pixels.size(), 4 * 4 * 4);
    std::atomic<int> different{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 3; ++i) {
          different += decoded_pixels(dng) != dng_pixels;
          different += decoded_pixels(tiff) != tiff_pixels;
        }
      });
    for (auto& thread : threads)
      thread.join();
    QCOMPARE(different.load(), 0);
  }

  void file_type_by_name_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::newRow("upper_case_jpg") << "x.JPG" << 2 << "ending: jpg (int)ret: -1 \n";
    QTest::newRow("tif") << "dir.with.dots/x.tif" << 18 << "ending: tif (int)ret: -1 \n";
    QTest::newRow("unknown") << "x.zzz" << -1 << "ending: zzz (int)ret: -1 \n";
    QTest::newRow("no_dot") << "noending" << -1 << "ending: noending (int)ret: -1 \n";
  }
  void file_type_by_name()
  {
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, line);
    zt::test::stream_capture out(std::cout);
    QCOMPARE(orv::FreeImage_get_file_type(name), type);
    QCOMPARE(QString::fromStdString(out.text()), line);
  }

  void file_type_from_content()
  {
    const QString path = dir.filePath("content named.jpg");
    QImage q(2, 2, QImage::Format_RGB32);
    q.fill(Qt::red);
    QVERIFY(q.save(path, "PNG"));
    zt::test::stream_capture out(std::cout);
    QCOMPARE(orv::FreeImage_get_file_type(path), 13);
    QVERIFY(out.text().empty());
  }

  // Every format FreeImage or Qt's reader opens is in one table: sized by one of our readers,
  // or refused.
  void every_format_is_sized_or_refused()
  {
    std::map<int, int> freeimage;
    for (const auto& [fif, format] : freeimage_formats())
      ++freeimage[fif];
    for (int fif = 0; fif < FreeImage_GetFIFCount(); ++fif)
      QVERIFY2(freeimage[fif] == 1, FreeImage_GetFormatFromFIF(FREE_IMAGE_FORMAT(fif)));
    QCOMPARE(int(freeimage.size()), FreeImage_GetFIFCount());
    for (const QByteArray& name : QImageReader::supportedImageFormats())
      QVERIFY2(std::count_if(qt_formats().begin(), qt_formats().end(),
                             [&](const format_case& format) { return format.name == QLatin1String(name); }) == 1,
               name.constData());
  }

  // A small file of a sized format loads, one declaring a huge image is refused before it is
  // decoded; a refused format is refused whatever its size.
  void formats_are_sized_or_refused_data()
  {
    QTest::addColumn<bool>("qt");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("small");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("huge");
    for (const auto& [fif, f] : freeimage_formats())
      QTest::addRow("freeimage_%s", qPrintable(f.name))
        << false << f.reader << f.suffix << f.small << f.width << f.height << f.huge;
    const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    for (const format_case& f : qt_formats())
      if (supported.contains(f.name.toLatin1()))
        QTest::addRow("qt_%s", qPrintable(f.name)) << true << f.reader << f.suffix << f.small << f.width << f.height << f.huge;
  }
  void formats_are_sized_or_refused()
  {
    QFETCH(bool, qt);
    QFETCH(QString, reader);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, small);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, huge);
    const auto load = [qt](const QString& path) {
      if (qt)
        return orv::read_within_limit(path).size();
      orv::image_freeimage img; // keeps the bitmap of a depth it does not take (1 or 4 bits)
      img.load(path, {});
      return QSize(img.width(), img.height());
    };
    const QString path = dir.filePath(QString("%1_small.%2").arg(QTest::currentDataTag(), suffix));
    QVERIFY(zt::test::write_file(path, small));
    zt::test::stream_capture err(std::cerr), out(std::cout);
    const QSize loaded = load(path);
    const QString said = QString::fromStdString(err.text());
    if (reader.isEmpty()) {
      QVERIFY(loaded.isEmpty());
      QVERIFY2(said.contains(path + " is not decoded: its format is not sized before decoding"), qPrintable(said));
      return;
    }
    QVERIFY2(loaded == QSize(width, height), qPrintable(said));
    QVERIFY(qt ? zt::test::decodes_alike<orv::image_crossbreed>(path) : zt::test::decodes_alike<orv::image_freeimage>(path));
    if (huge.isEmpty())
      return;
    const QString huge_path = dir.filePath(QString("%1_huge.%2").arg(QTest::currentDataTag(), suffix));
    QVERIFY(zt::test::write_file(huge_path, huge));
    QVERIFY(load(huge_path).isEmpty());
    const QString refused = QString::fromStdString(err.text());
    QVERIFY2(qt || refused.contains(huge_path + " is not decoded: "), qPrintable(refused));
  }

  // The peak of a decode counts all that is alive at once: the plugin's bitmap beside the
  // stores' copy (a 16-bit grey one goes through 8 bits too), beside libtiff's RGBA raster for
  // YCbCr; and a row shorter than its pixels, which FreeImage would read past, is not sized.
  void hostile_peak_is_refused_data()
  {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("tiff_ycbcr") << "tif" << tiff_declaring(15000, 15000, 6, {8, 8, 8});
    QTest::newRow("pgm_16_bit") << "pgm" << pnm_declaring('5', 14000, 14000, 65535);
    QTest::newRow("hdr_floats") << "hdr" << hdr_declaring(8000, 8000);
    QTest::newRow("xpm_short_rows") << "xpm" << xpm_declaring(4000, 2, 2, 5);
  }
  void hostile_peak_is_refused()
  {
    QFETCH(QString, suffix);
    QFETCH(QByteArray, data);
    refused_in_child(dir.filePath(QString("hostile_%1.%2").arg(QTest::currentDataTag(), suffix)), data, 20000);
  }

  // A decoder that can't allocate (here in a helper left little more memory than its file takes)
  // ends as a refusal that names the cap; the program goes on.
  void allocation_failure_is_a_refusal_data()
  {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("small");
    QTest::addColumn<QByteArray>("data");
    // FreeImage's comment tags, fewer than the count refuses, in more than the space left.
    QTest::newRow("freeimage_store") << "freeimage" << "gif" << gif_with_comments(1) << gif_with_comments(100000);
    QTest::newRow("qt_reader") << "qt" << "xpm" << xpm_with_colours(300) << xpm_with_colours(200000);
  }
  void allocation_failure_is_a_refusal()
  {
    QFETCH(QString, route);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, small);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath("crowded." + suffix), first = dir.filePath("first." + suffix);
    QVERIFY(zt::test::write_file(path, data));
    QVERIFY(zt::test::write_file(first, small));
    zt::test::stream_capture err(std::cerr);
    orv::set_decode_memory_for_tests(quint64(data.size()) + (2 << 20));
    const bool small_loads = load_by(route, first), crowded_loads = load_by(route, path);
    orv::set_decode_memory_for_tests(0);
    QVERIFY(small_loads);
    QVERIFY(!crowded_loads);
    const QString cap = QString(" is not decoded: the decoder needed more memory than its cap of %1 MB (out of memory)")
                          .arg((quint64(data.size()) + (2 << 20)) >> 20);
    QVERIFY2(QString::fromStdString(err.text()).contains(path + cap), err.text().c_str());
    QVERIFY(load_by(route, first)); // the next decode works
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_image_freeimage_load, child_main)
#include "tst_image_freeimage_load.moc"
