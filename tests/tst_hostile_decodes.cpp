// Files whose decoders abort, or run on far past the work their size checks count, on every
// road that decodes them: the decoder helper ends the decode within its limits, a line names
// the file, and this process goes on to decode the next file. What a size check can refuse
// it refuses before any decode.
#include "fixtures.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/decode_helper.h"
#include "orv/decode_limit.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_header_size.h"
#include "orv/image_unified.h"
#include "thumbnail_picture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace
{
// A road a file's bytes are decoded on; true when it gave a picture.
using route = bool (*)(const QString& path, const QByteArray& data);

bool freeimage_path(const QString& path, const QByteArray&)
{
  orv::image_freeimage image;
  image.load(path, {});
  return bool(image);
}

bool freeimage_memory(const QString&, const QByteArray& data)
{
  orv::image_freeimage image;
  image.loadFromData(data, {});
  return bool(image);
}

bool qimage_store(const QString& path, const QByteArray&)
{
  return orv::image_unified<orv::image_crossbreed>().load(path, true);
}

bool thumbnail_road(const QString& path, const QByteArray&)
{
  return !thumbnail::read_image(path).isNull();
}

const std::map<QString, route>& routes()
{
  static const std::map<QString, route> all{{"freeimage_path", freeimage_path},
                                            {"freeimage_memory", freeimage_memory},
                                            {"qimage_store", qimage_store},
                                            {"thumbnail", thumbnail_road}};
  return all;
}

const QStringList every_route{"freeimage_path", "freeimage_memory", "qimage_store", "thumbnail"};

// Rows "<file>_<route>" of the columns name, data, route and ending: how the decode of the
// file ends on that road.
void add_rows(const char* file, const QString& name, const QByteArray& data, const QString& ending,
              const QStringList& on = every_route)
{
  for (const QString& r : on)
    QTest::newRow(qPrintable(QString("%1_%2").arg(file, r))) << name << data << r << ending;
}

// The longest a decode of `data` may take on the clock, by the limits the program gives it
// from what its size check counts.
std::uint64_t wall_limit_ms(const QString& name, const QByteArray& data)
{
  const orv::header_format format = name.endsWith(".gif")   ? orv::header_format::gif
                                    : name.endsWith(".j2k") ? orv::header_format::j2k
                                                            : orv::header_format::tiff;
  const auto size =
    orv::read_declared_size(format, reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()));
  if (!size)
    return 0;
  const std::uint64_t picture = orv::decoded_bytes(size->width, size->height, size->bytes_per_pixel);
  return orv::decode_limits_for(0, std::uint64_t(data.size()), picture, size->decode_work).wall_ms;
}

// Beside a decode's own limit: starting the decode, handing the data over, a loaded machine.
constexpr qint64 margin_ms = 15000;

// This thread's processor time, in milliseconds: what load does not stretch.
qint64 thread_cpu_ms()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A decode on a road, with what it wrote on standard error.
struct outcome
{
  bool decoded;
  qint64 elapsed_ms;
  qint64 cpu_ms;             // this thread's processor time: a size check's work
  std::uint64_t helper_runs; // decodes handed to the helper
  std::string subject;       // what its line names
  std::string text;
};

outcome decode_on(const QString& route, const QString& path, const QByteArray& data)
{
  const std::uint64_t runs = orv::decode_helper_runs();
  zt::test::stream_capture err(std::cerr);
  QElapsedTimer clock;
  clock.start();
  const qint64 cpu = thread_cpu_ms();
  const bool decoded = routes().at(route)(path, data);
  return {decoded, clock.elapsed(), thread_cpu_ms() - cpu, orv::decode_helper_runs() - runs,
          route == "freeimage_memory" ? "Image" : QFile::encodeName(path).toStdString(), err.text()};
}

// What the line on standard error says, for an ending.
bool reports(const std::string& text, const std::string& subject, const QString& ending)
{
  const std::string line = subject + " is not decoded: ";
  if (ending == "abort")
    return text.find(line + "the decoder ended on signal 6 (SIGABRT)") != std::string::npos;
  if (ending == "limit")
    return text.find(line + "the decoder used more than ") != std::string::npos ||
           text.find(line + "the decoder took longer than ") != std::string::npos;
  return text.find(line + ending.toStdString()) != std::string::npos; // the decoder's own reason
}

// The name of the rows' file that is there but that this user may not read: written, then
// made unreadable to all but root (so read, as root, by an ordinary user in a child).
const QString unreadable_name = "unreadable.jpg";

// "<exe> --child decode <route> <path>": decodes the file on that road, its line on standard
// error; exits with 0 when it gave no picture.
int child_main(const QStringList& args)
{
  if (args.size() != 3 || args.at(0) != QLatin1String("decode") || !routes().count(args.at(1)))
    return 2;
  return routes().at(args.at(1))(args.at(2), QByteArray()) ? 1 : 0;
}

// A PCX of one white pixel, 8 bits of one plane: FreeImage reads it, Qt has no reader for it.
QByteArray pcx_of_one_pixel()
{
  QByteArray pcx(128, '\0');
  pcx[0] = 10; // maker
  pcx[1] = 5;  // version
  pcx[2] = 1;  // run-length coded
  pcx[3] = 8;  // bits a pixel
  pcx[65] = 1; // planes
  pcx[66] = 2; // bytes a row, even
  pcx[68] = 1; // palette: colour
  pcx.append("\xC2\xFF", 2); // a run of two white bytes: the row
  return pcx;
}

// A picture of `w` x `h` pixels of noise in `format`, which no decoder can keep in a few
// megabytes.
QByteArray noise_as(const char* format, int w, int h)
{
  QImage noise(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      noise.setPixel(x, y, qRgba((x * 7 + y * 13) & 0xFF, (x * y) & 0xFF, (x ^ y) & 0xFF, (x + y) & 0xFF));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, format, std::strcmp(format, "webp") == 0 ? 100 : 0); // lossless
  return bytes;
}

// The same PNG with a byte of its pixel data changed: a checksum that no longer holds.
QByteArray png_with_bad_data(QByteArray png)
{
  const int idat = png.indexOf("IDAT");
  png[idat + 40] = char(png[idat + 40] ^ 0x55);
  return png;
}
}

class tst_hostile_decodes : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString ordinary;
  QByteArray ordinary_data;

  // A file this user may not read, in a folder it may read: root reads every file, so as root
  // the road runs in a child as the user nobody.
  void unreadable_file_says_why(const QString& route, const QByteArray& data, const QString& reason)
  {
    QTemporaryDir open_folder(zt::test::folder_for_other_users() + "/open-XXXXXX");
    QVERIFY(open_folder.isValid());
    QVERIFY(QFile::setPermissions(open_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
    const QString path = open_folder.filePath(unreadable_name);
    QVERIFY(zt::test::write_file(path, data));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    if (geteuid() != 0) {
      const outcome refused = decode_on(route, path, data);
      QVERIFY(!refused.decoded);
      QVERIFY2(reports(refused.text, refused.subject, reason), refused.text.c_str());
      return;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
      QSKIP("run as root, and there is no user nobody to read the file as: root reads every file");
    const QString why = zt::test::why_no_child_as_other_user();
    if (!why.isEmpty())
      QSKIP(qPrintable("run as root, and the user nobody can't run this test's child to read the file as (" + why +
                       "): root reads every file"));
    const zt::test::child_result child =
      zt::test::run_child_as_user(nobody->pw_uid, nobody->pw_gid, {"decode", route, path}, 120000);
    QVERIFY2(!child.crashed && child.exit_code == 0, child.err.constData());
    QVERIFY2(reports(child.err.toStdString(), QFile::encodeName(path).toStdString(), reason), child.err.constData());
  }

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    ordinary = dir.filePath("photo.tif");
    QVERIFY(zt::test::make_image(ordinary, 40, 32));
    QFile file(ordinary);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ordinary_data = file.readAll();
  }

  void hostile_file_ends_within_its_limits_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("route");
    // "abort", "limit", or the start of the decoder's own reason
    QTest::addColumn<QString>("ending");
    using namespace zt::test;
    // JBIG-KIT allocates the planes a 20-byte header declares, 2^31 x 2^31, and aborts when
    // malloc fails; Qt reads a bilevel TIFF by scanlines, which libtiff's JBIG codec refuses.
    add_rows("jbig_bilevel", "jbig.tif", tiff_of_jbig(false), "abort", {"freeimage_path", "freeimage_memory"});
    add_rows("jbig_bilevel", "jbig.tif", tiff_of_jbig(false), "the decoder failed: ", {"qimage_store", "thumbnail"});
    add_rows("jbig_rgb", "jbig.tif", tiff_of_jbig(true), "abort");
    // libjpeg reads the 1 MB of Huffman tables before the frame again for each of 20,000
    // strips (44 to 51 s of processor time decoded in this process); libtiff reads a 1 MB block of
    // LZW clear codes again for each of 20,000 strips and walks it (12 to 14 s); Qt walks a
    // string through a table entry that names a later one, a million times, in a 1 x 1 frame
    // (15 to 18 s). FreeImage stops at the code past the table's end. The helper's limits end
    // them alike on every road: each road is tried on one such file.
    add_rows("tiff_jpeg_tables", "tables.tif", tiff_of_jpeg_strips(1, 20000, 1, false, 45000), "limit",
             {"freeimage_memory", "qimage_store"});
    add_rows("tiff_lzw_clear_codes", "clear.tif", tiff_of_lzw_strips(20000, 1 << 20), "limit",
             {"freeimage_path", "thumbnail"});
    // OpenJPEG walks the zero bit-plane tag tree up to the 999 the first code-block names, for
    // each of a million code-blocks on 6 bits of header each (20 s and more decoded in this
    // process). Qt has no JPEG 2000 reader.
    add_rows("j2k_zero_bit_planes", "planes.j2k", j2k_zero_bit_planes(4096), "limit", {"freeimage_path"});
    add_rows("gif_strings_past_table", "strings.gif", gif_of_codes(1, 1, 8, lzw_long_strings(1000000, true)), "limit",
             {"qimage_store"});
  }
  void hostile_file_ends_within_its_limits()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, route);
    QFETCH(QString, ending);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    const std::uint64_t wall_limit = wall_limit_ms(name, data);
    QVERIFY(wall_limit > 0);
    const outcome hostile = decode_on(route, path, data);
    QVERIFY(!hostile.decoded);
    QVERIFY(hostile.helper_runs > 0);
    QVERIFY2(reports(hostile.text, hostile.subject, ending), hostile.text.c_str());
    QVERIFY2(hostile.elapsed_ms < qint64(wall_limit) + margin_ms, qPrintable(QString::number(hostile.elapsed_ms)));
    QVERIFY(decode_on(route, ordinary, ordinary_data).decoded);
  }

  // A decode that gives no picture says why, in the decoder's words or by the cap it passed.
  void decode_without_a_picture_says_why_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("memory_mb"); // the cap; 0: the limits the program gives
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("reason");
    const QByteArray photo = noise_as("png", 1500, 1000), webp = noise_as("webp", 1500, 1000);
    const QByteArray damaged = png_with_bad_data(photo);
    const QString capped = "the decoder needed more memory than its cap of 2 MB";
    for (const QString& r : every_route) {
      QTest::newRow(qPrintable("memory_cap_" + r)) << "photo.png" << photo << 2 << r << capped;
      QTest::newRow(qPrintable("bad_checksum_" + r)) << "photo.png" << damaged << 0 << r << "the decoder failed: ";
    }
    // libwebp's lossless decoder allocates its own buffers beside the picture. The thumbnail
    // road reads only JPEG, PNG and TIFF.
    for (const QString& r : QStringList{"freeimage_path", "freeimage_memory", "qimage_store"})
      QTest::newRow(qPrintable("webp_memory_cap_" + r)) << "photo.webp" << webp << 2 << r << capped;
    // Data no Qt reader takes, whatever its name, and a file that is not there (a null data: none
    // is written). The thumbnail road reads only JPEG, PNG and TIFF.
    const QByteArray text("only text, though named as a photo\n");
    QTest::newRow("text_named_jpg_qimage_store") << "note.jpg" << text << 0 << "qimage_store" << "Unsupported image format";
    QTest::newRow("text_named_jpg_thumbnail") << "note.jpg" << text << 0 << "thumbnail"
                                              << "its content is not a JPEG, PNG or TIFF";
    QTest::newRow("pcx_qimage_store") << "scan.pcx" << pcx_of_one_pixel() << 0 << "qimage_store"
                                      << "Unsupported image format";
    for (const QString& r : QStringList{"freeimage_path", "qimage_store", "thumbnail"})
      QTest::newRow(qPrintable("missing_file_" + r)) << "missing.jpg" << QByteArray() << 0 << r
                                                     << "No such file or directory";
    // A file this user may not read, in a folder it may: every road gives the system's reason (Qt's
    // reader tries the name with each format's suffix added, which are not there).
    for (const QString& r : QStringList{"freeimage_path", "qimage_store", "thumbnail"})
      QTest::newRow(qPrintable("unreadable_file_" + r)) << unreadable_name << QByteArray("\xFF\xD8\xFF") << 0 << r
                                                        << "Permission denied";
    // Data no reader takes under a name that tells FreeImage no format either (a suffix it does not
    // know, or none): the FreeImage store says so too, from a file as from memory.
    const QString unknown_to_freeimage = "its content is in no format FreeImage reads";
    for (const char* name : {"note.txt", "note.bin", "note"})
      QTest::newRow(qPrintable(QString("text_named_%1_freeimage_path").arg(QString(name).replace('.', '_'))))
        << name << text << 0 << "freeimage_path" << unknown_to_freeimage;
    QTest::newRow("text_freeimage_memory") << "note.bin" << text << 0 << "freeimage_memory" << unknown_to_freeimage;
    QTest::newRow("text_named_bin_qimage_store") << "note.bin" << text << 0 << "qimage_store"
                                                 << "Unsupported image format";
    QTest::newRow("text_named_bin_thumbnail") << "note.bin" << text << 0 << "thumbnail"
                                              << "its content is not a JPEG, PNG or TIFF";
  }
  void decode_without_a_picture_says_why()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(int, memory_mb);
    QFETCH(QString, route);
    QFETCH(QString, reason);
    if (name == unreadable_name)
      return unreadable_file_says_why(route, data, reason);
    const QString path = dir.filePath(name);
    QVERIFY(data.isNull() || zt::test::write_file(path, data));
    orv::set_decode_memory_for_tests(std::uint64_t(memory_mb) << 20);
    const outcome refused = decode_on(route, path, data);
    orv::set_decode_memory_for_tests(0);
    QVERIFY(!refused.decoded);
    QVERIFY2(reports(refused.text, refused.subject, reason), refused.text.c_str());
  }

  // A PNG that declares 10^6 x 10^6 pixels is refused by its size before its 9.2 MB of image
  // data, which inflate to 9.5 GB within its rows, are inflated to learn how far they go.
  void declared_size_is_refused_before_the_data_is_inflated_data()
  {
    QTest::addColumn<QString>("route");
    for (const QString& r : every_route)
      QTest::newRow(qPrintable(r)) << r;
  }
  void declared_size_is_refused_before_the_data_is_inflated()
  {
    QFETCH(QString, route);
    static const QByteArray data = zt::test::png_of_zeros(1000000, 1000000, 565);
    const QString path = dir.filePath("huge.png");
    QVERIFY(zt::test::write_file(path, data));
    const outcome refused = decode_on(route, path, data);
    QVERIFY(!refused.decoded);
    QCOMPARE(refused.helper_runs, std::uint64_t(0));
    QVERIFY2(refused.cpu_ms < 5000, qPrintable(QString::number(refused.cpu_ms)));
    QVERIFY2(refused.text.find(refused.subject + " is not decoded: it declares 1000000 x 1000000 pixels") !=
               std::string::npos,
             refused.text.c_str());
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_hostile_decodes, child_main)
#include "tst_hostile_decodes.moc"
