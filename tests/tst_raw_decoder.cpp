#include "dng_fixture.h"
#include "fixtures.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/decode_helper.h"
#include "orv/freeimage_raw.h"
#include "orv/image_freeimage.h"
#include "orv/raw_decoder.h"

#include <cstring>
#include <FreeImage.h>

#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "processes.h"

#include <algorithm>
#include <future>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>
#include <cstdint>
#include <vector>

namespace
{
using bytes = std::vector<unsigned char>;
using zt::test::sample_dng;

struct decoded
{
  orv::raw_decode_result result;
  std::vector<quint16> pixels;
};

// `subject` names the data in the decoder's line, as a caller names its file.
decoded decode(const bytes& data, int flags, const QString& subject = {})
{
  decoded d;
  const auto target = [&d](int w, int h) {
    d.pixels.assign(std::size_t(w) * h * 3, 0);
    return orv::raw_target{reinterpret_cast<unsigned char*>(d.pixels.data()), std::ptrdiff_t(w) * 6};
  };
  d.result = orv::decode_raw(data.data(), data.size(), flags, target, QFile::encodeName(subject).toStdString());
  return d;
}

// Loads the data as a file through the image library, which takes RAW files to the decoder.
std::unique_ptr<orv::image_freeimage> load_file(const bytes& data)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("camera.dng");
  if (!zt::test::write_dng(path, data))
    return nullptr;
  auto img = std::make_unique<orv::image_freeimage>(1, 1, true);
  img->load(path, {});
  return img;
}

void init_freeimage();

// The IFD entry of `tag` in a DNG made by the fixture (its one IFD at 8), or -1.
int entry_of(const bytes& dng, quint16 tag)
{
  const int entries = dng[8] | dng[9] << 8;
  for (int e = 10; e < 10 + 12 * entries; e += 12)
    if ((dng[std::size_t(e)] | dng[std::size_t(e) + 1] << 8) == tag)
      return e;
  return -1;
}

void put_le32(bytes& b, int at, quint32 v)
{
  for (int k = 0; k < 4; ++k)
    b[std::size_t(at + k)] = static_cast<unsigned char>(v >> (8 * k));
}

// The 4 x 4 sample DNG (434 bytes) with the count of its CFA pattern changed from 4 to 36:
// LibRaw 0.20 reads that into a row of its 6 x 6 X-Trans pattern and crashes. `signature`
// replaces the first four bytes (Olympus's "IIRO" has FreeImage name the file RAW).
bytes cfa_pattern_of_36(const char* signature = "II*")
{
  bytes dng = sample_dng(4, 4);
  put_le32(dng, entry_of(dng, 33422) + 4, 36);
  std::copy(signature, signature + 4, dng.begin());
  return dng;
}

// Child mode "<route> <path>": decodes the file by "decode_raw" or by "load" (the FreeImage
// store), or asks "file_type" (FreeImage's detection runs LibRaw too), under the tests'
// address-space cap; exits with 0 when nothing was decoded or no type told.
int child_main(const QStringList& args)
{
  init_freeimage();
  if (args.value(0) == QLatin1String("file_type"))
    return orv::FreeImage_get_file_type(args.value(1)) == FIF_UNKNOWN ? 0 : 1;
  if (args.value(0) == QLatin1String("load")) {
    orv::image_freeimage img(1, 1, true);
    img.load(args.value(1), {});
    return img ? 1 : 0;
  }
  QFile file(args.value(1));
  if (args.value(0) != QLatin1String("decode_raw") || !file.open(QIODevice::ReadOnly))
    return 2;
  const QByteArray data = file.readAll();
  const bytes data_bytes(data.begin(), data.end());
  return decode(data_bytes, 0x140).result.ok ? 1 : 0;
}

// A Canon CR3 whose one 32 x 32 picture declares one wavelet level and subbands of no data:
// LibRaw 0.20's crxDecodePlane then reads through a decoder state it never set up.
bytes cr3_empty_plane()
{
  const auto be = [](quint64 v, int n) {
    bytes b;
    for (int i = n - 1; i >= 0; --i)
      b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
  };
  const auto cat = [](std::initializer_list<bytes> parts) {
    bytes b;
    for (const bytes& p : parts)
      b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  const auto text = [](const char* s) { return bytes(s, s + std::strlen(s)); };
  const auto box = [&](const char* name, const bytes& content) {
    return cat({be(8 + content.size(), 4), text(name), content});
  };
  // The tile, its four planes and their four subbands each, every subband of size 0.
  bytes tiles = cat({be(0xFF01, 2), be(8, 2), be(0, 4), be(0, 4)});
  for (int plane = 0; plane < 4; ++plane) {
    tiles = cat({tiles, be(0xFF02, 2), be(8, 2), be(0, 4), be(quint64(plane) << 28, 4)});
    for (int band = 0; band < 4; ++band)
      tiles = cat({tiles, be(0xFF03, 2), be(8, 2), be(0, 4), be(quint64(band) << 28, 4)});
  }
  // Version 0x100, 32 x 32 in one tile, 14 bits, four planes, one level, the headers' size.
  const bytes cmp1 = cat({be(0, 4), be(0x100, 2), be(0, 2), be(32, 4), be(32, 4), be(32, 4), be(32, 4),
                          be(0x0E400100, 4), be(tiles.size(), 4), bytes(8, 0)});
  const bytes craw = box("CRAW", cat({bytes(24, 0), be(32, 2), be(32, 2), bytes(54, 0), box("CMP1", cmp1)}));
  const bytes model = text("Canon EOS R");
  const bytes cmt1 = cat({text("MM"), be(42, 2), be(8, 4), be(1, 2), be(0x0110, 2), be(2, 2),
                          be(model.size() + 1, 4), be(26, 4), be(0, 4), model, bytes(1, 0)});
  const bytes picture = cat({tiles, bytes(64, 0)});
  const auto head = [&](quint64 mdat_at) {
    const bytes stbl = box("stbl", cat({box("stsd", cat({be(0, 4), be(1, 4), craw})),
                                        box("stsz", cat({be(0, 4), be(picture.size(), 4), be(1, 4)})),
                                        box("co64", cat({be(0, 4), be(1, 4), be(mdat_at, 8)}))}));
    const bytes hdlr = box("hdlr", cat({be(0, 8), text("vide"), bytes(12, 0)}));
    const bytes uuid = box("uuid", cat({be(0x85c0b687820f11e0ull, 8), be(0x8111f4ce462b6a48ull, 8), box("CMT1", cmt1)}));
    return cat({box("ftyp", cat({text("crx "), be(1, 4), text("crx isom")})), box("moov", cat({uuid, box("trak", box("mdia", cat({hdlr, box("minf", stbl)})))}))});
  };
  return cat({head(head(0).size() + 8), box("mdat", picture)});
}

// How the helper ends a decode at one of its limits: its processor time, or the clock where a
// loaded machine gave it too little of a core.
const QString stopped_at_a_limit = QStringLiteral("the RAW decoder (used more than|took longer than) ");

// The longest LibRaw may be seen to take on the files below, which it crashes on or hangs on in
// its parser: the time on the clock their identification gets, and room for starting the
// decode and handing the data over on a loaded machine.
qint64 within_limits_ms(const bytes& data)
{
  return qint64(orv::raw_identify_limits(data.size()).wall_ms) + 15000;
}

// Files LibRaw crashes or hangs on that the structure walk lets through.
bytes hostile(const QString& name)
{
  zt::test::dng_layout layout;
  layout.trap = name == QLatin1String("cfa_in_camera_ifd") ? zt::test::dng_layout::cfa_trap::panasonic_camera_ifd
                                                            : zt::test::dng_layout::cfa_trap::first_directory;
  if (name == QLatin1String("cr3_empty_plane"))
    return cr3_empty_plane();
  if (name == QLatin1String("cr3_box_loop"))
    return zt::test::cr3_box_loop();
  return name == QLatin1String("phase_one_loop") ? zt::test::phase_one_loop() : sample_dng(32, 24, layout);
}

QByteArray as_byte_array(const bytes& b)
{
  return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

// FNV-1a over the 16-bit samples.
quint64 pixel_hash(const std::vector<quint16>& pixels)
{
  quint64 h = 1469598103934665603ull;
  for (const quint16 v : pixels) {
    h ^= v;
    h *= 1099511628211ull;
  }
  return h;
}

// Points the decoder at another helper program while it lives.
class helper_for_test
{
public:
  explicit helper_for_test(const QString& program) : old(orv::decode_helper_program())
  {
    orv::set_decode_helper_for_tests(QFile::encodeName(program).toStdString());
  }
  ~helper_for_test() { orv::set_decode_helper_for_tests(old); }
  helper_for_test(const helper_for_test&) = delete;
  helper_for_test& operator=(const helper_for_test&) = delete;

private:
  std::string old;
};

// Runs the test's child with `args`, OpenMP giving LibRaw a team of `threads` (the helper the
// child starts inherits it): as on a machine of that many hardware threads.
zt::test::child_result run_child_with_threads(const QStringList& args, const QByteArray& threads, int timeout_ms)
{
  const QByteArray before = qgetenv("OMP_NUM_THREADS");
  qputenv("OMP_NUM_THREADS", threads);
  const auto result = zt::test::run_child(args, timeout_ms);
  if (before.isEmpty())
    qunsetenv("OMP_NUM_THREADS");
  else
    qputenv("OMP_NUM_THREADS", before);
  return result;
}

void init_freeimage()
{
  static const bool once = [] {
    FreeImage_Initialise(FALSE);
    return true;
  }();
  (void)once;
}
}

class tst_raw_decoder : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase()
  {
    init_freeimage();
  }

  void flag_settings_data()
  {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("half_size");
    QTest::addColumn<int>("fbdd");       // -1: LibRaw's default
    QTest::addColumn<float>("threshold"); // -1: LibRaw's default
    QTest::newRow("none") << 0 << false << -1 << -1.0f;
    QTest::newRow("half_size") << 0x4 << true << -1 << -1.0f;
    QTest::newRow("fbdd_0") << 0x10 << false << 0 << -1.0f;
    QTest::newRow("fbdd_1") << 0x20 << false << 1 << -1.0f;
    QTest::newRow("fbdd_2") << 0x40 << false << 2 << -1.0f;
    QTest::newRow("fbdd_0_wins_over_1_and_2") << 0x70 << false << 0 << -1.0f;
    QTest::newRow("fbdd_1_wins_over_2") << 0x60 << false << 1 << -1.0f;
    QTest::newRow("threshold_100") << 0x80 << false << -1 << 100.0f;
    QTest::newRow("threshold_150") << 0x100 << false << -1 << 150.0f;
    QTest::newRow("threshold_180") << 0x200 << false << -1 << 180.0f;
    QTest::newRow("threshold_100_wins") << 0x380 << false << -1 << 100.0f;
    QTest::newRow("threshold_150_wins_over_180") << 0x300 << false << -1 << 150.0f;
    QTest::newRow("load_default_0x140") << 0x140 << false << 2 << 150.0f;
    QTest::newRow("all_bits") << 0x3FF << true << 0 << 100.0f;
    QTest::newRow("other_bits_only") << 0x40B << false << -1 << -1.0f;
  }
  void flag_settings()
  {
    QFETCH(int, flags);
    QFETCH(bool, half_size);
    QFETCH(int, fbdd);
    QFETCH(float, threshold);
    const orv::raw_flag_settings_t s = orv::raw_flag_settings(flags);
    QCOMPARE(s.half_size, half_size);
    QCOMPARE(s.fbdd_noiserd.value_or(-1), fbdd);
    QCOMPARE(s.threshold.value_or(-1.0f), threshold);
  }

  void garbage_gives_nothing_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("words") << QByteArray("not a camera file, only some words");
    QTest::newRow("tiff_header_only") << QByteArray("II*\0\x08\0\0\0", 8);
    QTest::newRow("zeros") << QByteArray(4096, '\0');
    const bytes dng = sample_dng();
    QTest::newRow("dng_cut_in_ifd") << QByteArray(reinterpret_cast<const char*>(dng.data()), 100);
  }
  void garbage_gives_nothing()
  {
    QFETCH(QByteArray, data);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    bool asked = false;
    const auto result = orv::decode_raw(p, std::size_t(data.size()), 0x140, [&asked](int, int) {
      asked = true;
      return orv::raw_target{};
    });
    QVERIFY(!result.ok);
    QVERIFY(!asked);
    QVERIFY(orv::freeimage_load_raw(p, std::size_t(data.size()), 0x140) == nullptr);
  }

  void empty_input()
  {
    QVERIFY(!orv::decode_raw(nullptr, 0, 0, {}).ok);
    QVERIFY(orv::freeimage_load_raw(nullptr, 0, 0x140) == nullptr);
  }

  void refused_load_kinds_data()
  {
    QTest::addColumn<int>("flags");
    QTest::newRow("preview") << 0x1;
    QTest::newRow("display") << 0x2;
    QTest::newRow("unprocessed") << 0x8;
  }
  void refused_load_kinds()
  {
    QFETCH(int, flags);
    const bytes dng = sample_dng();
    QVERIFY(!decode(dng, flags).result.ok);
  }

  // A DNG made here decodes to linear 16-bit RGB of its size, red where the red sites were
  // bright, top rows first.
  void decodes_dng()
  {
    const decoded d = decode(sample_dng(), 0x140);
    QVERIFY(d.result.ok);
    QCOMPARE(d.result.width, 64);
    QCOMPARE(d.result.height, 48);
    const quint16* top = &d.pixels[(10 * 64 + 32) * 3];
    const quint16* bottom = &d.pixels[(38 * 64 + 32) * 3];
    QVERIFY2(top[0] > 4 * top[1] && top[0] > 4 * top[2], qPrintable(QString("%1 %2 %3").arg(top[0]).arg(top[1]).arg(top[2])));
    QVERIFY(top[0] > 4 * bottom[0]);
  }

  void half_size_halves()
  {
    const decoded d = decode(sample_dng(), 0x4);
    QVERIFY(d.result.ok);
    QCOMPARE(d.result.width, 32);
    QCOMPARE(d.result.height, 24);
  }

  // A header declaring 20000 x 15000 photosites (14.1 GB at LibRaw's peak) is refused before
  // LibRaw unpacks anything.
  void refuses_past_the_decode_limit()
  {
    const bytes dng = zt::test::dng_header(20000, 15000);
    zt::test::stream_capture err(std::cerr);
    const decoded d = decode(dng, 0x140);
    QVERIFY(!d.result.ok);
    QVERIFY(d.pixels.empty());
    QVERIFY2(QString::fromStdString(err.text())
               .contains("RAW decoding failed: it declares 20000 x 15000 photosites for a picture of 20000 x 15000, "
                         "14125 MB at LibRaw's peak, more than the limit of 3100 MB for camera RAW"),
             qPrintable(QString::fromStdString(err.text())));
  }

  // The heap LibRaw's blocks take in the decoder helper with the store's settings, one above
  // another (the helper's heap measured at 47 bytes a photosite with Debian's LibRaw 0.20.2 from
  // 12 to 61 megapixels): the photosites, the image gathered at half size, the wavelet denoise's
  // floats, the image spread to full size, FBDD's doubles and chroma, X-Trans's tile. Ordinary
  // cameras up to 64 megapixels fit the RAW limit.
  void counts_libraw_at_its_peak_data()
  {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("flags");
    QTest::addColumn<qulonglong>("peak");
    QTest::addColumn<bool>("fits");
    const qulonglong xtrans_tile = 94 * 512 * 512;
    QTest::newRow("48_mp") << 8000 << 6000 << 0x140 << 47 * 48000000ull + xtrans_tile << true;
    QTest::newRow("48_mp_half_size") << 8000 << 6000 << 0x4 << 2 * 48000000ull + 8 * 12000000ull << true;
    QTest::newRow("48_mp_no_noise_settings") << 8000 << 6000 << 0 << 10 * 48000000ull + xtrans_tile << true;
    QTest::newRow("24_mp") << 6048 << 4024 << 0x140 << 47 * 6048ull * 4024 + xtrans_tile << true;
    QTest::newRow("36_mp") << 7424 << 4924 << 0x140 << 47 * 7424ull * 4924 + xtrans_tile << true;
    QTest::newRow("45_mp") << 8288 << 5520 << 0x140 << 47 * 8288ull * 5520 + xtrans_tile << true;
    QTest::newRow("61_mp") << 9600 << 6376 << 0x140 << 47 * 9600ull * 6376 + xtrans_tile << true;
    QTest::newRow("64_mp") << 9792 << 6528 << 0x140 << 47 * 9792ull * 6528 + xtrans_tile << true;
    QTest::newRow("100_mp") << 11664 << 8750 << 0x140 << 47 * 11664ull * 8750 + xtrans_tile << false;
  }
  void counts_libraw_at_its_peak()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, flags);
    QFETCH(qulonglong, peak);
    QFETCH(bool, fits);
    const orv::raw_flag_settings_t settings = orv::raw_flag_settings(flags);
    const int pw = settings.half_size ? w / 2 : w, ph = settings.half_size ? h / 2 : h;
    const std::uint64_t counted = orv::raw_decode_peak_bytes({w, h, w, h, true, pw, ph}, settings);
    QCOMPARE(qulonglong(counted), peak);
    QCOMPARE(counted <= orv::raw_decode_limit_bytes, fits);
  }

  // A flat mosaic of 10000 x 10000 photosites in 14 kB of lossless-JPEG tiles: counted at
  // 200 MB by its photosites alone, it would take LibRaw to 4.7 GB. Refused in a child, in
  // milliseconds, before LibRaw unpacks it.
  void refuses_a_mosaic_past_the_raw_limit()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.dng");
    const bytes dng = sample_dng(10000, 10000, {1, 1, 256});
    QVERIFY(dng.size() < 40000);
    const auto result = zt::test::run_child_on_file(
      "decode_raw", path, QByteArray(reinterpret_cast<const char*>(dng.data()), int(dng.size())));
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    QVERIFY2(result.err.contains("RAW decoding failed: it declares 10000 x 10000 photosites for a picture of "
                                 "10000 x 10000, 4725 MB at LibRaw's peak"),
             result.err.constData());
  }

  // A mid-sized camera file, 12 megapixels (counted at 589 MB), loads for real.
  void decodes_a_mid_sized_dng()
  {
    const bytes dng = sample_dng(4000, 3000, {1, 1, 256});
    const decoded d = decode(dng, 0x140);
    QVERIFY(d.result.ok);
    QCOMPARE(QSize(d.result.width, d.result.height), QSize(4000, 3000));
  }

  // A DefaultScale stretches the picture past the RAW limit though its photosites fit (12 kB
  // of file, 3200 x 8000 photosites in shared lossless-JPEG tiles): it is refused, by its
  // stretched size, before LibRaw unpacks anything.
  void refuses_a_picture_stretched_past_the_decode_limit_data()
  {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<uint>("scale_x");
    QTest::addColumn<uint>("scale_y");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("declared");
    QTest::newRow("widened") << 3200 << 8000 << 10u << 1u << 0x140
                             << "3200 x 8000 photosites for a picture of 32000 x 8000, 3276 MB";
    QTest::newRow("made_taller") << 8000 << 3200 << 1u << 10u << 0x140
                                 << "8000 x 3200 photosites for a picture of 8000 x 32000, 3276 MB";
    QTest::newRow("half_size_widened") << 8400 << 16000 << 10u << 1u << 0x4
                                       << "8400 x 16000 photosites for a picture of 42000 x 8000, 3226 MB";
  }
  void refuses_a_picture_stretched_past_the_decode_limit()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(uint, scale_x);
    QFETCH(uint, scale_y);
    QFETCH(int, flags);
    QFETCH(QString, declared);
    const bytes dng = sample_dng(w, h, {scale_x, scale_y, 256});
    QVERIFY(dng.size() < 40000);
    zt::test::stream_capture err(std::cerr);
    const decoded d = decode(dng, flags);
    QVERIFY(!d.result.ok);
    QVERIFY(d.pixels.empty());
    QVERIFY2(QString::fromStdString(err.text()).contains("RAW decoding failed: it declares " + declared + " at LibRaw's peak"),
             qPrintable(QString::fromStdString(err.text())));
    QVERIFY(orv::freeimage_load_raw(dng.data(), dng.size(), flags) == nullptr);
    if (flags == 0x140) {
      const auto img = load_file(dng);
      QVERIFY(img && !*img);
    }
  }

  // An ordinary DefaultScale: the picture comes out at its stretched size.
  void stretched_dng_decodes_at_its_stretched_size_data()
  {
    QTest::addColumn<uint>("scale_x");
    QTest::addColumn<uint>("scale_y");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QSize>("size");
    QTest::newRow("widened") << 2u << 1u << 0x140 << QSize(128, 48);
    QTest::newRow("made_taller") << 1u << 2u << 0x140 << QSize(64, 96);
    QTest::newRow("half_size_widened") << 3u << 2u << 0x4 << QSize(48, 24);
  }
  void stretched_dng_decodes_at_its_stretched_size()
  {
    QFETCH(uint, scale_x);
    QFETCH(uint, scale_y);
    QFETCH(int, flags);
    QFETCH(QSize, size);
    const bytes dng = sample_dng(64, 48, {scale_x, scale_y, 0});
    const decoded d = decode(dng, flags);
    QVERIFY(d.result.ok);
    QCOMPARE(QSize(d.result.width, d.result.height), size);
    if (flags == 0x140) {
      const auto img = load_file(dng);
      QVERIFY(img && *img);
      QCOMPARE(QSize(img->width(), img->height()), size);
    }
  }

  // LibRaw's parser is given no file in which its TIFF structure holds an entry whose data
  // lies outside the file or a count it reads into a fixed array of another size.
  void refuses_a_structure_libraw_can_not_parse_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("why"); // empty: LibRaw may parse it
    const auto row = [](const char* name, const bytes& dng, const char* why) {
      QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(dng.data()), int(dng.size())) << why;
    };
    row("sample", sample_dng(4, 4), "");
    row("cfa_pattern_of_36", cfa_pattern_of_36(), "its tag 33422 holds 36 values");
    row("cfa_pattern_of_36_orf_signature", cfa_pattern_of_36("IIRO"), "its tag 33422 holds 36 values");
    bytes inside = cfa_pattern_of_36();
    put_le32(inside, entry_of(inside, 33422) + 8, 8);
    row("cfa_pattern_of_36_inside_the_file", inside, "its tag 33422 holds 36 values");
    bytes xtrans = cfa_pattern_of_36();
    const int repeat = entry_of(xtrans, 33421);
    xtrans[std::size_t(repeat) + 8] = 6;
    xtrans[std::size_t(repeat) + 10] = 6;
    put_le32(xtrans, entry_of(xtrans, 33422) + 8, 8); // 36 bytes inside the file
    row("xtrans_pattern_of_6_by_6", xtrans, "");
    bytes matrix_out = sample_dng(4, 4);
    put_le32(matrix_out, entry_of(matrix_out, 50721) + 8, quint32(matrix_out.size()) - 8);
    row("matrix_past_the_end", matrix_out, "the data of its tag 50721 lies outside the file");
    bytes sub_ifd = sample_dng(4, 4);
    const int subfile = entry_of(sub_ifd, 254);
    sub_ifd[std::size_t(subfile)] = 330 & 0xFF;
    sub_ifd[std::size_t(subfile) + 1] = 330 >> 8;
    put_le32(sub_ifd, subfile + 8, 0x7FFFFFF0);
    row("sub_ifd_outside", sub_ifd, "a directory lies outside the file");
  }
  void refuses_a_structure_libraw_can_not_parse()
  {
    QFETCH(QByteArray, data);
    QFETCH(QString, why);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const QString refusal = QString::fromStdString(orv::libraw_structure_refusal(p, std::size_t(data.size())));
    QVERIFY2(why.isEmpty() ? refusal.isEmpty() : refusal.startsWith(why), qPrintable(refusal));
  }

  // The crashing file and its Olympus twin, in a child: refused through the decoder and
  // through the FreeImage store, which names the file.
  void refuses_the_cfa_pattern_libraw_crashes_on_data()
  {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signature");
    QTest::newRow("decode_raw_dng") << "decode_raw" << "camera.dng" << "II*";
    QTest::newRow("decode_raw_orf") << "decode_raw" << "camera.orf" << "IIRO";
    QTest::newRow("store_dng") << "load" << "camera.dng" << "II*";
    QTest::newRow("store_orf") << "load" << "camera.orf" << "IIRO";
    QTest::newRow("file_type_dng") << "file_type" << "camera.dng" << "II*";
    QTest::newRow("file_type_orf") << "file_type" << "camera.orf" << "IIRO";
  }
  void refuses_the_cfa_pattern_libraw_crashes_on()
  {
    QFETCH(QString, route);
    QFETCH(QString, name);
    QFETCH(QString, signature);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QByteArray file_signature = signature.toLatin1() + QByteArray(1, '\0');
    const bytes dng = cfa_pattern_of_36(file_signature.constData());
    QCOMPARE(dng.size(), std::size_t(434));
    const auto result = zt::test::run_child_on_file(
      route, path, QByteArray(reinterpret_cast<const char*>(dng.data()), int(dng.size())));
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    if (route == "file_type")
      return;
    const QByteArray named =
      route == "load" ? QByteArray(QFile::encodeName(path) + " is not decoded: ") : QByteArray("RAW decoding failed: ");
    QVERIFY2(result.err.contains(named + "its tag 33422 holds 36 values"), result.err.constData());
  }

  // A target that can't be had abandons the decode.
  void refused_target_fails()
  {
    const bytes dng = sample_dng();
    const auto result = orv::decode_raw(dng.data(), dng.size(), 0x140, [](int, int) { return orv::raw_target{}; });
    QVERIFY(!result.ok);
  }

  // FreeImage's order: FIT_RGB16, bottom row first (the red top rows are the last scan lines).
  void freeimage_bitmap()
  {
    const bytes dng = sample_dng();
    FIBITMAP* bitmap = orv::freeimage_load_raw(dng.data(), dng.size(), 0x140);
    QVERIFY(bitmap != nullptr);
    QCOMPARE(int(FreeImage_GetImageType(bitmap)), int(FIT_RGB16));
    QCOMPARE(int(FreeImage_GetWidth(bitmap)), 64);
    QCOMPARE(int(FreeImage_GetHeight(bitmap)), 48);
    const auto* last = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(bitmap, 47 - 10));
    const auto* first = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(bitmap, 47 - 38));
    QVERIFY(last[32].red > 4 * last[32].green);
    QVERIFY(last[32].red > 4 * first[32].red);
    FreeImage_Unload(bitmap);
  }

  // Decodes from several threads at once are serialised and all succeed.
  void concurrent_decodes()
  {
    const bytes dng = sample_dng();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        if (decode(dng, 0x140).result.ok)
          ++ok;
      });
    for (auto& t : threads)
      t.join();
    QCOMPARE(ok.load(), 4);
  }
  // Files LibRaw crashes or hangs on: on every road they are refused within the program's own
  // limits, with a line naming them, and this process goes on. The helper's limits end the two
  // that hang alike on every road: each road is tried on one of them.
  void refuses_what_libraw_crashes_or_hangs_on_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("reason"); // how LibRaw ended in the helper, a pattern
    const QString crashed = "the RAW decoder ended on signal 11";
    const QStringList every_road{"decode_raw", "store_path", "store_memory", "file_type"};
    const auto add = [](const char* file, const QStringList& roads, const QString& reason) {
      for (const QString& road : roads)
        QTest::newRow(qPrintable(QString("%1_%2").arg(file, road))) << QString(file) << road << reason;
    };
    add("cfa_first_directory", every_road, crashed);
    add("cfa_in_camera_ifd", every_road, crashed);
    // The CR3 is sound up to its pixels, so asking its type (LibRaw's open, no unpack) is no risk.
    add("cr3_empty_plane", {"decode_raw", "store_path", "store_memory"}, crashed);
    add("phase_one_loop", {"decode_raw", "store_memory"}, stopped_at_a_limit);
    add("cr3_box_loop", {"store_path", "file_type"}, stopped_at_a_limit);
  }
  void refuses_what_libraw_crashes_or_hangs_on()
  {
    QFETCH(QString, file);
    QFETCH(QString, route);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(file == "phase_one_loop"  ? "camera.iiq"
                                      : file.startsWith("cr3_") ? "camera.cr3"
                                                                : "camera.dng");
    const bytes data = hostile(file);
    QVERIFY(zt::test::write_dng(path, data));
    QVERIFY(orv::libraw_structure_refusal(data.data(), data.size()).empty()); // past the walk
    zt::test::stream_capture err(std::cerr);
    QElapsedTimer clock;
    clock.start();
    if (route == "decode_raw") {
      QVERIFY(!decode(data, 0x140, path).result.ok);
    } else if (route == "file_type") {
      QVERIFY(orv::FreeImage_get_file_type(path) != FIF_RAW);
    } else {
      orv::image_freeimage img(1, 1, true);
      if (route == "store_path")
        img.load(path, {});
      else
        img.loadFromData(as_byte_array(data), {});
      QVERIFY(!img);
    }
    QVERIFY2(clock.elapsed() < within_limits_ms(data), qPrintable(QString::number(clock.elapsed())));
    const std::string named = route != "store_memory" ? QFile::encodeName(path).toStdString() + " is not decoded: "
                                                       : "Image is not decoded: ";
    const QRegularExpression line(QRegularExpression::escape(QString::fromStdString(named)) + reason);
    if (route != "file_type")
      QVERIFY2(QString::fromStdString(err.text()).contains(line), err.text().c_str());
  }

  // A file LibRaw runs on for minutes, or for ever, holds up no other decode: it is refused
  // within the program's own limits, and a sample DNG started beside it, once it runs, is decoded
  // before that.
  void hung_decode_holds_up_no_other_data()
  {
    QTest::addColumn<QString>("file");
    QTest::newRow("phase_one_loop") << "phase_one_loop";
    QTest::newRow("cr3_box_loop") << "cr3_box_loop";
  }
  void hung_decode_holds_up_no_other()
  {
    QFETCH(QString, file);
    const bytes sample = sample_dng();
    QVERIFY(decode(sample, 0x140).result.ok);
    const bytes data = hostile(file);
    QElapsedTimer clock;
    clock.start();
    const auto ended_at = [&clock](const bytes& d) {
      const orv::raw_decode_result result = decode(d, 0x140).result;
      return std::make_pair(result, clock.elapsed());
    };
    auto hung = std::async(std::launch::async, ended_at, std::cref(data));
    QTRY_VERIFY_WITH_TIMEOUT(orv::decode_helper_pid() != 0 && !zt::test::child_pids(orv::decode_helper_pid()).isEmpty(),
                             15000);
    auto beside = std::async(std::launch::async, ended_at, std::cref(sample));
    const auto [refused, refused_at] = hung.get();
    const auto [decoded, decoded_at] = beside.get();
    const QString refusal = QString("%1 after %2 ms").arg(QString::fromStdString(refused.refusal)).arg(refused_at);
    QVERIFY2(!refused.ok && refusal.contains(QRegularExpression("^" + stopped_at_a_limit)), qPrintable(refusal));
    QVERIFY2(refused_at < within_limits_ms(data), qPrintable(refusal));
    QVERIFY2(decoded.ok, decoded.refusal.c_str());
    QVERIFY2(decoded_at < refused_at, qPrintable(QString("the sample waited until %1 ms").arg(decoded_at)));
  }

  // The sample DNG gives the pixels it gave when LibRaw ran in this process, every time.
  void decodes_the_same_pixels_every_time_data()
  {
    QTest::addColumn<int>("flags");
    QTest::addColumn<quint64>("hash");
    QTest::newRow("store_flags") << 0x140 << quint64(0xf286e3350628ebd6ull);
    QTest::newRow("no_flags") << 0 << quint64(0x99d7949a89b54b43ull);
    QTest::newRow("half_size") << 0x4 << quint64(0xd5bf8c189ad19783ull);
  }
  void decodes_the_same_pixels_every_time()
  {
    QFETCH(int, flags);
    QFETCH(quint64, hash);
    const decoded first = decode(sample_dng(), flags), second = decode(sample_dng(), flags);
    QVERIFY(first.result.ok && second.result.ok);
    QCOMPARE(pixel_hash(first.pixels), hash);
    QCOMPARE(pixel_hash(second.pixels), hash);
  }

  // A helper that can't be started, or ends as it starts, fails the decode with the reason; the
  // next decode starts the helper anew.
  void helper_end_is_a_refusal_data()
  {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "none" << "can't be started: No such file or directory";
    QTest::newRow("ends_at_once") << "/bin/true" << "the decoder helper";
  }
  void helper_end_is_a_refusal()
  {
    QFETCH(QString, program);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    {
      const helper_for_test helper(program.startsWith('/') ? program : dir.filePath(program));
      const decoded d = decode(sample_dng(), 0x140);
      QVERIFY(!d.result.ok);
      QVERIFY2(QString::fromStdString(d.result.refusal).contains(reason), d.result.refusal.c_str());
    }
    QVERIFY(decode(sample_dng(), 0x140).result.ok);
  }

  // A helper LibRaw keeps busy ends with the process that started it, killed in mid-decode.
  void helper_dies_with_its_owner()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("camera.iiq");
    QVERIFY(zt::test::write_dng(path, zt::test::phase_one_loop()));
    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(), {"--child", "decode_raw", path});
    QVERIFY(owner.waitForStarted());
    qint64 helper = 0, decoding = 0;
    QTRY_VERIFY_WITH_TIMEOUT((helper = zt::test::child_pids(owner.processId()).value(0)) != 0, 30000);
    QVERIFY(zt::test::command_line(helper).value(0).endsWith("zentorra-decode"));
    QTRY_VERIFY_WITH_TIMEOUT((decoding = zt::test::child_pids(helper).value(0)) != 0, 30000);
    owner.kill();
    QVERIFY(owner.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(helper), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(decoding), 10000);
  }

  // Without a test's choice the helper is the one in the folder of the running executable.
  void helper_is_found_beside_the_executable()
  {
    const std::string chosen = orv::decode_helper_program();
    orv::set_decode_helper_for_tests({});
    const std::string found = orv::decode_helper_program();
    orv::set_decode_helper_for_tests(chosen);
    QCOMPARE(QString::fromStdString(found), QCoreApplication::applicationDirPath() + "/zentorra-decode");
  }

  // An ordinary 12 MP camera file decodes whatever the number of threads OpenMP gives LibRaw (a
  // thread a hardware thread by default: OMP_NUM_THREADS stands for a machine of that many), through
  // decode_raw and through the FreeImage store, each in a program of its own. Only a file near the
  // RAW limit needs the cap's room for each thread (decodes_a_61_mp_dng).
  void decodes_with_many_threads_data()
  {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("threads");
    for (const char* route : {"decode_raw", "load"})
      for (const char* threads : {"64", "128"})
        QTest::newRow(qPrintable(QString("%1_%2").arg(route, threads))) << QString(route) << QByteArray(threads);
  }
  void decodes_with_many_threads()
  {
    QFETCH(QString, route);
    QFETCH(QByteArray, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath("camera.dng");
    QVERIFY(zt::test::write_dng(path, sample_dng(4032, 3024, {1, 1, 256})));
    const auto result = run_child_with_threads({route, path}, threads, 240000);
    QVERIFY2(!result.crashed && result.exit_code == 1, result.err.constData());
  }

  // An ordinary 61 MP camera file (9504 x 6336 photosites, a flat mosaic in lossless-JPEG tiles)
  // decodes with one thread, whose memory cap has the least room beside the RAW limit (the limit
  // holds the heap LibRaw works in), and with 128, whose stacks take a gigabyte more (the cap's
  // room for each thread holds them).
  void decodes_a_61_mp_dng_data()
  {
    QTest::addColumn<QByteArray>("threads");
    QTest::newRow("1_thread") << QByteArray("1");
    QTest::newRow("128_threads") << QByteArray("128");
  }
  void decodes_a_61_mp_dng()
  {
    QFETCH(QByteArray, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath("camera.dng");
    QVERIFY(zt::test::write_dng(path, sample_dng(9504, 6336, {1, 1, 256})));
    const auto result = run_child_with_threads({"decode_raw", path}, threads, 900000);
    QVERIFY2(!result.crashed && result.exit_code == 1, result.err.constData());
  }

  // The worker running a decode (here hanging on the Phase One file) holds the standard
  // descriptors, its socket to the helper, /dev/null, and what the decode was handed (the data,
  // the output memory, the reply and messages pipes), no other; and a cap on what it commits.
  void helper_inherits_only_its_descriptors()
  {
    const bytes data = zt::test::phase_one_loop();
    auto decoding = std::async(std::launch::async, [&data] { return decode(data, 0x140).result.ok; });
    qint64 helper = 0, pid = 0;
    QTRY_VERIFY_WITH_TIMEOUT((helper = orv::decode_helper_pid()) != 0 && (pid = zt::test::busy_child(helper, 1000)) != 0,
                             15000);
    const auto beyond_standard = [pid] {
      QStringList targets;
      const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
      for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.toInt() > 2)
          targets << QFileInfo(fds.filePath(fd)).symLinkTarget();
      return targets;
    };
    QStringList targets;
    QTRY_VERIFY((targets = beyond_standard()).filter("memfd:").size() == 2);
    QCOMPARE(targets.filter("memfd:zentorra-decode-input").size(), 1);
    QCOMPARE(targets.filter("memfd:zentorra-decode (").size(), 1);
    QCOMPARE(targets.filter("socket:").size(), 1);
    QCOMPARE(targets.filter("/dev/null").size(), 1);
    QCOMPARE(targets.filter("pipe:").size(), 2);
    QVERIFY2(targets.size() == 6, qPrintable(targets.join(' ')));
    const quint64 cap = zt::test::data_cap(pid);
    QVERIFY2(cap > 0 && cap <= orv::decode_limits_for(0, data.size(), 0, 0).memory_bytes + (quint64(512) << 20),
             qPrintable(QString::number(cap)));
    QVERIFY(!decoding.get());
    QTRY_VERIFY(zt::test::process_gone(pid));
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_raw_decoder, child_main)
#include "tst_raw_decoder.moc"
