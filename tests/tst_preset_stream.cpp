/*
 * Tests the QDataStream reading and writing of presets_model::preset_type, which holds a name, a
 * list of filename blocks and a list of replacement pairs. stream_out and stream_in wrap the
 * operators at a chosen stream version, while qt_generic_stream_out writes the same three members
 * with Qt's own writers, so the custom writer can be held to the generic layout. The cases pin
 * exact bytes, round trips at version 17 and Qt_4_0, and round trips inside a QVariant as the
 * settings store it. Damaged input must set a bad status and leave both lists empty. initTestCase
 * registers the meta types before any of this runs.
 */
#include "zt_test.h"

#include "presets_model.h"

#include <QBuffer>
#include <QDataStream>

namespace
{
using preset_type = presets_model::preset_type;
using number_block_type = presets_model::number_block_type;

QByteArray hex(const char* text)
{
  // Spaces and '|' only group the expected bytes for reading; both are removed before decoding.
  return QByteArray::fromHex(QByteArray(text).replace('|', ' ').replace(' ', ""));
}

QByteArray stream_out(const preset_type& preset, int version = 17)
{
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // Defaults to version 17, the one preset files use.
  out.setVersion(version);
  out << preset;
  return bytes;
}

// Reads with the bounded reader; `status` receives the stream's status.
preset_type stream_in(const QByteArray& bytes, QDataStream::Status* status = nullptr, int version = 17)
{
  QDataStream in(bytes);
  in.setVersion(version);
  preset_type preset;
  in >> preset;
  if (status)
    *status = in.status();
  return preset;
}

// The same preset through Qt's own generic list, pair and variant writers.
QByteArray qt_generic_stream_out(const preset_type& preset, int version)
{
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(version);
  // QDataStream writes the name, then each list as a count followed by its elements.
  out << preset.name << preset.filename_blocks << preset.replacement_blocks;
  return bytes;
}

QVariant number(const QString& start, int interval)
{
  return QVariant::fromValue(number_block_type(start, interval));
}

preset_type every_kind_preset()
{
  preset_type p;
  p.name = QStringLiteral("Ürlaub/2019");
  // Covers every named kind once, plus a raw kind 9 with value 42 and a text block holding a null
  // QString.
  p.filename_blocks = {{filename_block_kind::text, QStringLiteral("trip ")},
                       {filename_block_kind::number, number(QStringLiteral("001"), 5)},
                       {filename_block_kind::current_name, 2},
                       {filename_block_kind::date, 4},
                       {filename_block_kind::time, 6},
                       {filename_block_kind::filler, 1},
                       {filename_block_kind::exif, 9},
                       {filename_block_kind::extension, 4},
                       {9, 42},
                       {filename_block_kind::text, QString()}};
  p.replacement_blocks = {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral(" "), QString()}};
  return p;
}

void compare_presets(const preset_type& a, const preset_type& b)
{
  QCOMPARE(a.name, b.name);
  // Checked on its own because QString equality treats null and empty as the same.
  QCOMPARE(a.name.isNull(), b.name.isNull());
  QCOMPARE(a.filename_blocks.size(), b.filename_blocks.size());
  for (int i = 0; i < a.filename_blocks.size(); ++i) {
    QCOMPARE(a.filename_blocks[i].first, b.filename_blocks[i].first);
    QCOMPARE(a.filename_blocks[i].second.userType(), b.filename_blocks[i].second.userType());
    // Number blocks are unwrapped and compared as number_block_type; every other value is compared
    // as a QVariant.
    if (a.filename_blocks[i].second.userType() == qMetaTypeId<number_block_type>())
      QCOMPARE(a.filename_blocks[i].second.value<number_block_type>(), b.filename_blocks[i].second.value<number_block_type>());
    else
      QCOMPARE(a.filename_blocks[i].second, b.filename_blocks[i].second);
  }
  QCOMPARE(a.replacement_blocks, b.replacement_blocks);
}

// Preset files use version 17, the old values in the settings version 4.0.
void add_stream_versions()
{
  QTest::addColumn<int>("version");
  QTest::newRow("files, 17") << 17;
  QTest::newRow("settings, 4.0") << int(QDataStream::Qt_4_0);
}

// Bytes that follow the type header of a number-block variant in the expected output below.
const char number_name_hex[] = "00000021 70726573657473 5f6d6f64656c 3a3a 6e756d626572 5f626c6f636b 5f74797065 00";
}

class tst_preset_stream : public QObject
{
  Q_OBJECT
private slots:
  void initTestCase() { presets_model::register_meta_types(); }

  void meta_types_carry_their_stored_names()
  {
    // A variant of a custom type is streamed together with its registered type name, so these
    // names must stay fixed for stored presets to read back.
    QCOMPARE(QByteArray(QMetaType::typeName(qMetaTypeId<presets_model::filename_block_type>())),
             QByteArray("presets_model::filename_block_type"));
    QCOMPARE(QByteArray(QMetaType::typeName(qMetaTypeId<presets_model::number_block_type>())),
             QByteArray("presets_model::number_block_type"));
    QCOMPARE(QByteArray(QMetaType::typeName(qMetaTypeId<presets_model::replacement_block_type>())),
             QByteArray("presets_model::replacement_block_type"));
    QCOMPARE(QMetaType::type("presets_model::preset_type"), qMetaTypeId<preset_type>());
  }

  void writes_exact_bytes_data()
  {
    QTest::addColumn<preset_type>("preset");
    QTest::addColumn<QByteArray>("bytes");
    preset_type text_block{QStringLiteral("A"), {{filename_block_kind::text, QStringLiteral("x")}}, {}};
    QTest::newRow("text block") << text_block
                                << hex("00000002 0041 | 00000001 | 00000000 | 0000000A 00 00000002 0078 | 00000000");
    preset_type number_block{QStringLiteral("A"), {{filename_block_kind::number, number(QStringLiteral("001"), 1)}}, {}};
    QTest::newRow("number block") << number_block
                                  << hex("00000002 0041 | 00000001 | 00000001 | 00000400 00") + hex(number_name_hex) +
                                         hex("00000006 003000300031 | 00000001 | 00000000");
    preset_type sub_code{QStringLiteral("A"), {{filename_block_kind::date, 10}}, {}};
    QTest::newRow("sub-code block") << sub_code
                                    << hex("00000002 0041 | 00000001 | 00000003 | 00000002 00 0000000A | 00000000");
    preset_type pair{QStringLiteral("A"), {}, {{QStringLiteral("a"), QStringLiteral("")}}};
    QTest::newRow("pair") << pair << hex("00000002 0041 | 00000000 | 00000001 | 00000002 0061 00000000");
    // An empty name is written with length zero; a default-constructed preset has a null name,
    // written with an all-ones length so it reads back as null.
    QTest::newRow("empty name") << preset_type{QStringLiteral(""), {}, {}} << hex("00000000 00000000 00000000");
    QTest::newRow("null name") << preset_type() << hex("FFFFFFFF 00000000 00000000");
  }

  void writes_exact_bytes()
  {
    QFETCH(preset_type, preset);
    QFETCH(QByteArray, bytes);
    // Compared as hex so a mismatch prints readably, then compared by size.
    QCOMPARE(stream_out(preset).toHex(), bytes.toHex());
    QCOMPARE(stream_out(preset).size(), bytes.size());
  }

  void worked_example_is_29_bytes()
  {
    preset_type p{QStringLiteral("A"), {{filename_block_kind::text, QStringLiteral("x")}}, {}};
    // The text-block row adds up to 29: name 4+2, block count 4, kind 4, variant header 4+1, text
    // 4+2, pair count 4.
    QCOMPARE(stream_out(p).size(), 29);
  }

  // The layout is Qt's own serialisation of the three members, in the file version and in
  // the settings' version 4.0 alike.
  void matches_qt_generic_writer_data() { add_stream_versions(); }

  void matches_qt_generic_writer()
  {
    QFETCH(int, version);
    const preset_type p = every_kind_preset();
    // Identical hex means the custom writer adds nothing beyond Qt's layout at either version.
    QCOMPARE(stream_out(p, version).toHex(), qt_generic_stream_out(p, version).toHex());
  }

  void round_trip_keeps_every_block_kind_data() { add_stream_versions(); }

  void round_trip_keeps_every_block_kind()
  {
    QFETCH(int, version);
    const preset_type p = every_kind_preset();
    QDataStream::Status status;
    const preset_type back = stream_in(stream_out(p, version), &status, version);
    QCOMPARE(status, QDataStream::Ok);
    compare_presets(back, p);
    // Index 1 is the number block; its start text and interval must survive the trip.
    QCOMPARE(back.filename_blocks[1].second.value<number_block_type>(), number_block_type(QStringLiteral("001"), 5));
  }

  void null_name_reads_back_null()
  {
    const preset_type back = stream_in(stream_out(preset_type()));
    QVERIFY(back.name.isNull());
  }

  void variant_of_preset_round_trips_like_the_settings()
  {
    const preset_type p = every_kind_preset();
    QByteArray bytes;
    {
      QDataStream out(&bytes, QIODevice::WriteOnly);
      out.setVersion(QDataStream::Qt_4_0);
      out << QVariant::fromValue(p);
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    QVariant v;
    in >> v;
    // The variant must come back as a preset, which relies on the registered type name.
    QCOMPARE(v.userType(), qMetaTypeId<preset_type>());
    compare_presets(v.value<preset_type>(), p);
  }

  void damaged_data_gives_empty_lists_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray name = hex("00000002 0041");
    // One complete block, reused to build the damaged rows.
    const QByteArray block = hex("00000003 00000002 00 00000004");
    // Only two of the five announced blocks are present.
    QTest::newRow("count 5, two blocks") << name + hex("00000005") + block + block + hex("00000000");
    QTest::newRow("two billion blocks") << name + hex("77359400") + block;
    QTest::newRow("negative count") << name + hex("FFFFFFFE") + block;
    QTest::newRow("two billion pairs") << name + hex("00000000 77359400 00000000 00000000");
    QTest::newRow("nested variant list")
        << name + hex("00000001 00000000 00000009 00 00000001 00000009 00 00000001 00000009 00 00000000") +
               hex("00000000");
    QTest::newRow("unregistered user type")
        << name + hex("00000001 00000001 00000400 00 00000004 666f6f00 00000000 00000001 00000000");
    QTest::newRow("huge type name length")
        << name + hex("00000001 00000001 00000400 00 7FFFFFFF 00000000 00000000 00000000 00000000");
    QTest::newRow("string longer than data")
        << name + hex("00000001 00000000 0000000A 00 7FFFFFF0 0078 00000000");
    QTest::newRow("odd string length") << name + hex("00000001 00000000 0000000A 00 00000003 007800 00000000");
    QTest::newRow("double value") << name + hex("00000001 00000003 00000006 00 3FF0000000000000 00000000");
    QTest::newRow("cut after kind") << name + hex("00000001 00000003");
  }

  void damaged_data_gives_empty_lists()
  {
    QFETCH(QByteArray, bytes);
    QDataStream::Status status;
    const preset_type back = stream_in(bytes, &status);
    // Every row must leave a non-Ok status and both lists empty, even where some blocks were read
    // before the damage.
    QVERIFY(status != QDataStream::Ok);
    QVERIFY(back.filename_blocks.isEmpty());
    QVERIFY(back.replacement_blocks.isEmpty());
  }

  void name_cut_short_reads_empty()
  {
    QDataStream::Status status;
    // The length announces 16 bytes, but only 2 follow.
    const preset_type back = stream_in(hex("00000010 0041"), &status);
    QVERIFY(status != QDataStream::Ok);
    QVERIFY(back.name.isEmpty());
  }
};

ZT_TEST_MAIN(tst_preset_stream)
#include "tst_preset_stream.moc"
