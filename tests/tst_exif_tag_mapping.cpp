/*
 * Tests how raw EXIF tags are mapped to the program's internal keys: date parts, f-number, focal
 * length, lens, image size, shutter speed and the rest, with the file's modification time filling
 * in a missing date or time. initTestCase fixes the time zone to UTC and stamps the test file with
 * a known time, which the date fallback rows rely on. Each maps_tags row gives raw tags and only
 * the internal keys it checks; every result must still hold 19 keys with has_data set to true.
 */
#include "zt_test.h"

#include "exif_tag_mapping.h"

#include <QFile>
#include <QTemporaryDir>

#include <ctime>

namespace
{
using map = orv::exif_tag_map;

// Turns a test row's QVariantMap into the string map that internal_keys takes, using each value's
// toString.
map to_map(const QVariantMap& values)
{
  map result;
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    result[it.key()] = it.value().toString();
  return result;
}
}

class tst_exif_tag_mapping : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString file;

private slots:
  // The fallback reads the file's local modification time; the zone is fixed so the
  // expected texts are known.
  void initTestCase()
  {
    qputenv("TZ", "UTC");
    // tzset makes the C library pick up the changed TZ before any local time is computed.
    tzset();
    file = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The stamp is given in UTC, which equals local time with TZ set, so the fallback rows expect
    // 06, 07 and 08 for the time parts.
    QVERIFY(f.setFileTime(QDateTime(QDate(2021, 3, 5), QTime(6, 7, 8), Qt::UTC), QFileDevice::FileModificationTime));
  }

  void maps_tags_data()
  {
    QTest::addColumn<QVariantMap>("tags");
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("date and time") << QVariantMap{{"DateTimeOriginal", "2019:07:04 13:45:09"}}
                                   << QVariantMap{{"rec_year", "2019"}, {"rec_month", "07"}, {"rec_day", "04"},
                                                  {"rec_hour", "13"},   {"rec_minute", "45"}, {"rec_second", "09"}};
    // A trailing zone offset is dropped, not applied to the hour.
    QTest::newRow("zone suffix cut") << QVariantMap{{"DateTimeOriginal", "2019:07:04 13:45:09+02:00"}}
                                     << QVariantMap{{"rec_second", "09"}, {"rec_hour", "13"}};
    // Fractions of a second are cut off after the seconds.
    QTest::newRow("sub-seconds cut") << QVariantMap{{"DateTimeOriginal", "2019:07:04 13:45:09.123"}}
                                     << QVariantMap{{"rec_second", "09"}};
    // Each part that is not made of digits becomes empty, while the valid parts keep their values.
    QTest::newRow("non-digit sections") << QVariantMap{{"DateTimeOriginal", "../..:x7:04 ab:45"}}
                                        << QVariantMap{{"rec_year", ""},   {"rec_month", ""},  {"rec_day", "04"},
                                                       {"rec_hour", ""},   {"rec_minute", "45"}, {"rec_second", ""}};
    // With only a date present, the time parts come from the file's modification time.
    QTest::newRow("date only: time from file")
        << QVariantMap{{"DateTimeOriginal", "2019:07:04"}}
        << QVariantMap{{"rec_year", "2019"}, {"rec_day", "04"}, {"rec_hour", "06"}, {"rec_minute", "07"},
                       {"rec_second", "08"}};
    // With no date tag at all, all six parts come from the file.
    QTest::newRow("no date: all from file")
        << QVariantMap{} << QVariantMap{{"rec_year", "2021"}, {"rec_month", "03"}, {"rec_day", "05"},
                                        {"rec_hour", "06"},   {"rec_minute", "07"}, {"rec_second", "08"}};
    // Two blanks between date and time leave the time parts empty instead of being trimmed.
    QTest::newRow("two blanks: empty time") << QVariantMap{{"DateTimeOriginal", "2019:07:04  13:45:09"}}
                                            << QVariantMap{{"rec_hour", ""}, {"rec_minute", ""}, {"rec_second", ""}};
    QTest::newRow("f-number") << QVariantMap{{"FNumber", "5.6"}} << QVariantMap{{"fstop", "5.6"}};
    // Only the letter f is stripped, so the slash stays in the result.
    QTest::newRow("f-number with f slash") << QVariantMap{{"FNumber", "f/2.8"}} << QVariantMap{{"fstop", "/2.8"}};
    // An upper-case F and the surrounding blanks are removed.
    QTest::newRow("f-number F and blank") << QVariantMap{{"FNumber", "F 4 "}} << QVariantMap{{"fstop", "4"}};
    QTest::newRow("iso") << QVariantMap{{"ISO", "200"}} << QVariantMap{{"iso", "200"}};
    // The mm unit is removed, but a trailing .0 is kept.
    QTest::newRow("focal 50.0 mm") << QVariantMap{{"FocalLength", "50.0 mm"}} << QVariantMap{{"focal_length", "50.0"}};
    QTest::newRow("camera") << QVariantMap{{"Model", "X100V"}} << QVariantMap{{"camera", "X100V"}};
    QTest::newRow("lens model wins") << QVariantMap{{"LensModel", "A"}, {"Lens", "B"}} << QVariantMap{{"lens", "A"}};
    // LensModel wins whenever it is present, even when empty; Lens is used only if LensModel is
    // absent.
    QTest::newRow("empty lens model wins") << QVariantMap{{"LensModel", ""}, {"Lens", "B"}}
                                           << QVariantMap{{"lens", ""}};
    QTest::newRow("lens fallback") << QVariantMap{{"Lens", "B"}} << QVariantMap{{"lens", "B"}};
    // A non-empty ExifImageWidth makes both sizes come from the Exif tags, so the missing height
    // stays empty and ImageHeight is not used.
    QTest::newRow("exif width, missing height")
        << QVariantMap{{"ExifImageWidth", "6000"}, {"ImageWidth", "800"}, {"ImageHeight", "600"}}
        << QVariantMap{{"image_w", "6000"}, {"image_h", ""}};
    QTest::newRow("exif size") << QVariantMap{{"ExifImageWidth", "6000"}, {"ExifImageHeight", "4000"},
                                              {"ImageWidth", "800"}, {"ImageHeight", "600"}}
                               << QVariantMap{{"image_w", "6000"}, {"image_h", "4000"}};
    QTest::newRow("plain size") << QVariantMap{{"ImageWidth", "800"}, {"ImageHeight", "600"}}
                                << QVariantMap{{"image_w", "800"}, {"image_h", "600"}};
    // An empty ExifImageWidth falls back to ImageWidth; the height is empty because no height tag
    // is given.
    QTest::newRow("empty exif size falls back") << QVariantMap{{"ExifImageWidth", ""}, {"ImageWidth", "800"}}
                                                << QVariantMap{{"image_w", "800"}, {"image_h", ""}};
    QTest::newRow("rating -1") << QVariantMap{{"Rating", "-1"}} << QVariantMap{{"rating", "-1"}};
    QTest::newRow("shutter 1/4") << QVariantMap{{"ShutterSpeed", "1/4"}}
                                 << QVariantMap{{"shutter_speed_decimal", "0.25"}, {"shutter_speed_fractional", "1/4"}};
    // The decimal is the exact expansion of the float nearest 1/200, not of 0.005.
    QTest::newRow("shutter 1/200")
        << QVariantMap{{"ShutterSpeed", "1/200"}}
        << QVariantMap{{"shutter_speed_decimal", "0.004999999888241291046142578125"},
                       {"shutter_speed_fractional", "1/200"}};
    // A fraction equal to one gives the decimal 1; the fractional key is not checked in this row.
    QTest::newRow("shutter 1/1") << QVariantMap{{"ShutterSpeed", "1/1"}} << QVariantMap{{"shutter_speed_decimal", "1"}};
    QTest::newRow("shutter whole seconds") << QVariantMap{{"ShutterSpeed", "2"}}
                                           << QVariantMap{{"shutter_speed_decimal", "2"},
                                                          {"shutter_speed_fractional", "2"}};
    QTest::newRow("shutter 30 s") << QVariantMap{{"ShutterSpeed", "30"}} << QVariantMap{{"shutter_speed_decimal", "30"}};
    QTest::newRow("shutter 0.5 s") << QVariantMap{{"ShutterSpeed", "0.5"}}
                                   << QVariantMap{{"shutter_speed_decimal", "0.5"}, {"shutter_speed_fractional", "0.5"}};
    // A decimal speed is read as a float, so 0.3 prints as that float's exact value.
    QTest::newRow("shutter 0.3 s as float")
        << QVariantMap{{"ShutterSpeed", "0.3"}}
        << QVariantMap{{"shutter_speed_decimal", "0.300000011920928955078125"}};
    // Text that is not a number gives an empty decimal, while the fractional key keeps the text.
    QTest::newRow("shutter plain text") << QVariantMap{{"ShutterSpeed", "Bulb"}}
                                        << QVariantMap{{"shutter_speed_decimal", ""},
                                                       {"shutter_speed_fractional", "Bulb"}};
    // A zero denominator gives an empty decimal.
    QTest::newRow("shutter zero denominator") << QVariantMap{{"ShutterSpeed", "1/0"}}
                                              << QVariantMap{{"shutter_speed_decimal", ""},
                                                             {"shutter_speed_fractional", "1/0"}};
    // A non-numeric numerator counts as 0, so x/4 gives 0.
    QTest::newRow("shutter not a number") << QVariantMap{{"ShutterSpeed", "x/4"}}
                                          << QVariantMap{{"shutter_speed_decimal", "0"}};
    QTest::newRow("orientation") << QVariantMap{{"Orientation", "Rotate 90 CW"}}
                                 << QVariantMap{{"orientation", "Rotate 90 CW"}};
    QTest::newRow("user comment") << QVariantMap{{"UserComment", "a=b"}} << QVariantMap{{"user_comment", "a=b"}};
  }

  void maps_tags()
  {
    QFETCH(QVariantMap, tags);
    QFETCH(QVariantMap, expected);
    const map keys = exif_tag_mapping::internal_keys(file, to_map(tags));
    // Every mapping returns the same 19 keys, whatever tags were given.
    QCOMPARE(keys.size(), size_t(19));
    QCOMPARE(keys.at("has_data"), QStringLiteral("true"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      QCOMPARE(qMakePair(it.key(), keys.at(it.key())), qMakePair(it.key(), it.value().toString()));
  }

  void absent_tags_give_empty_keys()
  {
    const map keys = exif_tag_mapping::internal_keys(file, {});
    // With no tags, every key not derived from the date is empty.
    for (const char* name : {"fstop", "iso", "focal_length", "lens", "camera", "image_w", "image_h", "rating",
                             "shutter_speed_decimal", "shutter_speed_fractional", "orientation", "user_comment"})
      QVERIFY2(keys.at(QLatin1String(name)).isEmpty(), name);
  }

  void strip_token_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    // The token is removed from both the start and the end.
    QTest::newRow("both ends") << "mm50mm" << "mm" << "50";
    // Matching is case-sensitive, so F stays when f is the token.
    QTest::newRow("case-sensitive") << "F8" << "f" << "F8";
    QTest::newRow("token only") << "f" << "f" << "";
  }

  void strip_token()
  {
    QFETCH(QString, text);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    QCOMPARE(exif_tag_mapping::strip_token(text, token), expected);
  }

  void float_to_string_is_exact()
  {
    // Whole numbers print without a decimal point, and 0.5 has no trailing zeros.
    QCOMPARE(exif_tag_mapping::float_to_string(0.5f), std::string("0.5"));
    QCOMPARE(exif_tag_mapping::float_to_string(1.0f), std::string("1"));
    QCOMPARE(exif_tag_mapping::float_to_string(100.0f), std::string("100"));
    // 1/200 as a float has 32 characters in its exact decimal form, matching the shutter 1/200 row
    // above.
    QCOMPARE(exif_tag_mapping::float_to_string(1.0f / 200.0f).size(), size_t(32));
  }
};

ZT_TEST_MAIN(tst_exif_tag_mapping)
#include "tst_exif_tag_mapping.moc"
