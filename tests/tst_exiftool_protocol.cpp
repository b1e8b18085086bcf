// The argument stream, reply framing and parsing, and the writable-tag filter, without a process.
#include "zt_test.h"

#include "orv/exiftool.h"
#include "orv/exiftool_data.h"
#include "orv/exiftool_protocol.h"

#include <algorithm>

using namespace orv::exiftool_protocol;

class tst_exiftool_protocol : public QObject
{
  Q_OBJECT
private slots:
  // The execute line starts with its own newline and carries the command number. The marker holds
  // that number in braces and ends with a newline, so 17 gives "{ready17}\n".
  void execute_and_marker_of_first_command()
  {
    QCOMPARE(gen_execute(0), QByteArray("\n-execute0\n"));
    QCOMPARE(gen_marker(0), QByteArray("{ready0}\n"));
    QCOMPARE(gen_marker(17), QByteArray("{ready17}\n"));
  }

  // An argument goes out either as its UTF-8 bytes plus a newline, or with the "#[CSTR]" prefix.
  // The prefix is used when the argument holds a line break, starts with a blank or "#", or has a
  // blank right after "="; with it, newline and carriage return become C escapes.
  void argument_lines_data()
  {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "/tmp/a b.jpg" << QByteArray("/tmp/a b.jpg\n");
    QTest::newRow("empty") << "" << QByteArray("\n");
    QTest::newRow("non-ascii") << QString::fromUtf8("/tmp/Ä日.jpg") << QByteArray("/tmp/\xc3\x84\xe6\x97\xa5.jpg\n");
    // Written plain, this value would put "-echo" on a line of its own. The escapes keep it inside
    // the one argument line.
    QTest::newRow("newline") << "/tmp/a\n-echo\nx" << QByteArray("#[CSTR]/tmp/a\\n-echo\\nx\n");
    QTest::newRow("carriage return") << "/tmp/a\r.jpg" << QByteArray("#[CSTR]/tmp/a\\r.jpg\n");
    // Once the prefix is in use, a literal backslash is doubled so it stays distinct from an
    // escape. The text a,\,n,newline,b becomes "#[CSTR]a\\\\n\\nb".
    QTest::newRow("backslash with newline") << "a\\n\nb" << QByteArray("#[CSTR]a\\\\n\\nb\n");
    // Without a line break there is no prefix, and the backslash goes out unchanged.
    QTest::newRow("backslash alone stays plain") << "a\\nb" << QByteArray("a\\nb\n");
    QTest::newRow("leading blank") << " a.jpg" << QByteArray("#[CSTR] a.jpg\n");
    QTest::newRow("leading hash") << "#a.jpg" << QByteArray("#[CSTR]#a.jpg\n");
    // A blank directly after "=" is enough to need the prefix. A second "=" in the value, as in
    // the next row, is not.
    QTest::newRow("assignment with blank value") << "-Comment= x" << QByteArray("#[CSTR]-Comment= x\n");
    QTest::newRow("assignment with equals") << "-Comment=a=b" << QByteArray("-Comment=a=b\n");
    // With the prefix, "$", "@" and the quote pass unescaped; only the newline is escaped.
    QTest::newRow("dollar and quote stay literal") << "$x\"@\ny" << QByteArray("#[CSTR]$x\"@\\ny\n");
  }

  void argument_lines()
  {
    QFETCH(QString, argument);
    QFETCH(QByteArray, line);
    // encode_argument returns an optional. Every row here must succeed and match byte for byte,
    // including the closing newline.
    const auto encoded = encode_argument(argument);
    QVERIFY(encoded.has_value());
    QCOMPARE(*encoded, line);
  }

  void nul_is_refused()
  {
    // A NUL cannot travel in a line, so the argument encodes to no value at all.
    QVERIFY(!encode_argument(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).has_value());
    // encode_command fails as a whole when any one of its arguments holds a NUL, even though "ok"
    // alone would encode.
    QVERIFY(!encode_command({QStringLiteral("ok"), QString(QChar(0))}).has_value());
  }

  void option_like_relative_path_is_kept_a_path()
  {
    // A relative path starting with "-", a blank or "#" gets "./" in front, so it is read as a
    // file name. Absolute paths and other names, "$" and "@" included, pass unchanged.
    QCOMPARE(path_argument(QStringLiteral("-echo")), QStringLiteral("./-echo"));
    QCOMPARE(path_argument(QStringLiteral("/tmp/-echo")), QStringLiteral("/tmp/-echo"));
    QCOMPARE(path_argument(QStringLiteral(" a.jpg")), QStringLiteral("./ a.jpg"));
    QCOMPARE(path_argument(QStringLiteral("#a.jpg")), QStringLiteral("./#a.jpg"));
    QCOMPARE(path_argument(QStringLiteral("a$@.jpg")), QStringLiteral("a$@.jpg"));
  }

  // ExifTool's "#[CSTR]" reading turns "$" and "@" into "\$" and "\@"; no escape avoids it.
  void lines_that_cannot_carry_an_argument_data()
  {
    // line_can_carry is true when an argument can go out plain, or needs the prefix but holds
    // neither "$" nor "@". It is false for the prefix combined with either character, for a NUL,
    // and for a lone surrogate, which has no UTF-8 form.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("carried");
    QTest::newRow("dollar") << "/a$b" << true;
    QTest::newRow("at") << "/a@b" << true;
    QTest::newRow("newline") << "/a\nb" << true;
    QTest::newRow("newline and dollar") << "/a\n$b" << false;
    QTest::newRow("carriage return and at") << "/a\r@b" << false;
    QTest::newRow("blank after equals and dollar") << "-Comment= cost $5" << false;
    QTest::newRow("leading blank and at") << " @x" << false;
    // This row needs no prefix, since no blank follows "=". The "$" and "@" therefore arrive as
    // written.
    QTest::newRow("plain assignment with dollar and at") << "-Comment=$5 @x" << true;
    QTest::newRow("nul") << QString("/a") + QChar(0) << false;
    QTest::newRow("byte that is no UTF-8") << QString("/a") + QChar(0xDCFF) << false;
    // A proper surrogate pair encodes to valid UTF-8 and is carried.
    QTest::newRow("surrogate pair") << QString::fromUtf8("/\xf0\x9f\x98\x80") << true;
  }

  void lines_that_cannot_carry_an_argument()
  {
    QFETCH(QString, argument);
    // QTEST compares the result with the "carried" column of the current row.
    QTEST(line_can_carry(argument), "carried");
  }

  void marker_data()
  {
    // find_marker accepts the marker only where it starts a line. After "-C={ready1}\n" (12 bytes)
    // the real marker is at 12, and a match that follows "=" gives -1.
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("position");
    QTest::newRow("at start") << QByteArray("{ready1}\n") << 0;
    QTest::newRow("after a line") << QByteArray("-A=b\n{ready1}\n") << 5;
    QTest::newRow("inside a value") << QByteArray("-UserComment={ready1}\n") << -1;
    QTest::newRow("value then real marker") << QByteArray("-C={ready1}\n{ready1}\n") << 12;
    // "{ready12}\n" is 10 bytes. It starts like "{ready1" but is not the marker for id 1, so the
    // search goes on to offset 10.
    QTest::newRow("other id") << QByteArray("{ready12}\n{ready1}\n") << 10;
    // Without its newline the marker is not yet complete, so the result is -1.
    QTest::newRow("incomplete") << QByteArray("-A=b\n{ready1") << -1;
  }

  void marker()
  {
    QFETCH(QByteArray, buffer);
    QFETCH(int, position);
    QCOMPARE(find_marker(buffer, gen_marker(1)), position);
  }

  void marker_split_between_chunks_is_found_from_resume_point()
  {
    // Each cut from 0 to the full size is tried, including cuts inside the marker. If the first
    // chunk has no complete marker, next_search_start gives the offset to resume from once more
    // data is appended. The marker at 10 ("-A=b\n" plus "-C=d\n") must still be found.
    const QByteArray marker = gen_marker(3);
    const QByteArray whole = "-A=b\n-C=d\n{ready3}\n";
    for (int cut = 0; cut <= whole.size(); ++cut) {
      QByteArray buffer = whole.left(cut);
      int from = 0;
      if (find_marker(buffer, marker, from) < 0)
        from = next_search_start(buffer, marker);
      buffer += whole.mid(cut);
      QCOMPARE(find_marker(buffer, marker, from), 10);
    }
  }

  void parse_data()
  {
    // parse_reply drops the leading "-" from the key and splits at the first "=". The value is
    // trimmed, a later duplicate overwrites an earlier one, and a group prefix stays part of the
    // key.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("equals in value") << QByteArray("-Comment=a=b\n") << "Comment" << "a=b";
    QTest::newRow("trimmed") << QByteArray("-Model=  X100  \n") << "Model" << "X100";
    QTest::newRow("later duplicate wins") << QByteArray("-Model=A\n-Model=B\n") << "Model" << "B";
    QTest::newRow("group name") << QByteArray("-IFD0:Model=A\n") << "IFD0:Model" << "A";
    // The length 16 covers all of "-Model=A\n-Make=B", so the NUL follows "B" directly and Make
    // still reads "B".
    QTest::newRow("up to nul") << QByteArray("-Model=A\n-Make=B", 16) + QByteArray(1, '\0') + "\n-X=1\n"
                               << "Make" << "B";
    QTest::newRow("utf8") << QByteArray("-Artist=J\xc3\xb6rg\n") << "Artist" << QString::fromUtf8("Jörg");
  }

  void parse()
  {
    QFETCH(QByteArray, reply);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const orv::exif_tag_map tags = parse_reply(reply);
    QCOMPARE(tags.at(key), value);
  }

  void parse_skips_lines_without_equals()
  {
    // Blank lines and ExifTool's summary line have no "=" and give no entry; only "-A=1" does.
    const orv::exif_tag_map tags = parse_reply("\n\n    1 image files read\n-A=1\n");
    QCOMPARE(tags.size(), size_t(1));
  }

  // As ExifTool derives them from the path it is given (File::Basename, its BaseName pattern).
  void path_tags_data()
  {
    // set_path_tags takes FileName as-is from the path, including blanks, newlines, "$" and "@".
    // Directory is what precedes the last "/", with doubled slashes kept; a bare name gives "."
    // and a file in the root gives "/". BaseName runs up to the last dot of the first line that
    // holds one.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("file name as it is") << "/d/ a\n$b@.jpg " << "FileName" << " a\n$b@.jpg ";
    QTest::newRow("group name") << "/d/x.jpg" << "System:FileName" << "x.jpg";
    QTest::newRow("directory") << "/d//e/x.jpg" << "Directory" << "/d//e";
    QTest::newRow("bare name") << "x.jpg" << "Directory" << ".";
    QTest::newRow("root") << "/x.jpg" << "Directory" << "/";
    QTest::newRow("base name") << "/d/a.b.jpg" << "BaseName" << "a.b";
    QTest::newRow("base name from the first line with a dot") << "/d/a\n$b.jpg" << "BaseName" << "$b";
    QTest::newRow("base name without dot") << "/d/abc" << "BaseName" << "abc";
  }

  void path_tags()
  {
    QFETCH(QString, path);
    QFETCH(QString, key);
    // The tag under test is seeded with "file.jpg" so its replacement can be seen.
    orv::exif_tag_map tags{{key, "file.jpg"}, {"Model", "M"}};
    set_path_tags(tags, path);
    QTEST(tags.at(key), "value");
    QCOMPARE(tags.at("Model"), QStringLiteral("M"));
    // A size of 2 shows only keys already present are rewritten. With FileName seeded, no
    // Directory or BaseName is added, and Model is untouched.
    QCOMPARE(tags.size(), size_t(2));
  }

  void path_tags_without_path_change_nothing()
  {
    orv::exif_tag_map tags{{"Directory", "/tmp/x"}};
    // With an empty path, the existing Directory value stays.
    set_path_tags(tags, QString());
    QCOMPARE(tags.at("Directory"), QStringLiteral("/tmp/x"));
  }

  void forbidden_table_is_sorted_unique_and_well_formed()
  {
    const auto& table = orv::exiftool_data::forbidden_tags;
    QVERIFY(table.size() > 10000);
    // greater_equal finds the first pair that does not strictly ascend. Finding none proves the
    // table is both sorted and free of duplicates, which the binary_search further down depends
    // on.
    QVERIFY(std::adjacent_find(table.begin(), table.end(), std::greater_equal<>()) == table.end());
    for (std::string_view name : table) {
      QVERIFY(name.size() >= 2 && name.size() <= 50);
      // The cast to uchar keeps std::isalnum away from negative char values.
      QVERIFY(std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(uchar(c)) || c == '_' || c == '-'; }));
    }
    // Byte order puts capitals before lower case, so "iTunesU" comes last.
    QCOMPARE(table.front(), std::string_view("A100DataOffset"));
    QCOMPARE(table.back(), std::string_view("iTunesU"));
  }

  void forbidden_table_membership_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("forbidden");
    // These rows must be in the table. The rows in the second list, which include FileName and the
    // create and modify dates, must not be.
    for (const char* in : {"Directory", "Make", "Model", "DateTimeOriginal", "Orientation", "ExifImageWidth",
                           "Software", "CreatorTool", "ThumbnailLength", "ThumbnailOffset", "PhotoshopThumbnail",
                           "FileAccessDate"})
      QTest::newRow(in) << in << true;
    for (const char* out : {"FileName", "FileCreateDate", "FileModifyDate", "LookParametersToneCurvePV2012Blue",
                            "LookParametersToneCurvePV2012Green", "LookParametersToneCurvePV2012Red", "LookUuid"})
      QTest::newRow(out) << out << false;
  }

  void forbidden_table_membership()
  {
    QFETCH(QString, name);
    QFETCH(bool, forbidden);
    const auto& table = orv::exiftool_data::forbidden_tags;
    // The lookup is exact and case-sensitive on the bare name, with no group prefix removed.
    QCOMPARE(std::binary_search(table.begin(), table.end(), name.toStdString()), forbidden);
  }

  void other_tables()
  {
    // Both sizes are fixed counts, so any change to these tables shows up here.
    QCOMPARE(orv::exiftool_data::writable_file_extensions.size(), size_t(104));
    QVERIFY(orv::exiftool_data::writable_file_extensions.count("jpg"));
    QCOMPARE(orv::exiftool_data::filesystem_tags.size(), size_t(3));
  }

  void filter_data()
  {
    // remove_nonwriteable_tags returns a filtered copy. It removes Make, Directory and
    // FileAccessDate, and removes FileName too unless keep_filename is set. Keys with a group
    // prefix or a trailing "#" are kept. LookUuid is not in the forbidden table, yet it is still
    // removed.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("keep_filename");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("make goes, modify date stays") << QStringList{"Make", "FileModifyDate"} << false
                                                  << QStringList{"FileModifyDate"};
    QTest::newRow("keep flag keeps file name only") << QStringList{"FileName", "Directory"} << true
                                                    << QStringList{"FileName"};
    QTest::newRow("file name goes without flag") << QStringList{"FileName"} << false << QStringList{};
    QTest::newRow("group prefix and hash stay") << QStringList{"IFD0:Make", "Orientation#", "Orientation"} << false
                                                << QStringList{"IFD0:Make", "Orientation#"};
    QTest::newRow("create date passes, access date not") << QStringList{"FileCreateDate", "FileAccessDate"} << false
                                                         << QStringList{"FileCreateDate"};
    QTest::newRow("look and thumbnail tags go") << QStringList{"LookUuid", "LookAmount", "ThumbnailOffset"} << false
                                                << QStringList{};
    QTest::newRow("empty") << QStringList{} << false << QStringList{};
  }

  void filter()
  {
    QFETCH(QStringList, keys);
    QFETCH(bool, keep_filename);
    QFETCH(QStringList, kept);
    orv::exif_tag_map tags;
    // Values do not matter to the filter, so every key gets "v".
    for (const QString& key : keys)
      tags[key] = QStringLiteral("v");
    const orv::exif_tag_map before = tags;
    const orv::exif_tag_map result = orv::exiftool::remove_nonwriteable_tags(tags, keep_filename);
    QStringList result_keys;
    for (const auto& entry : result)
      result_keys << entry.first;
    // Result keys are read in the map's own order, so the expected list is sorted before the
    // comparison.
    kept.sort();
    QCOMPARE(result_keys, kept);
    // The input must be left as it was, because the filter works on a copy.
    QVERIFY(tags == before);
  }

  void application_info_replaces_software()
  {
    orv::exif_tag_map tags{{"Software", "old"}};
    // The fixed application text replaces Software and is also written to CreatorTool.
    orv::exiftool::set_application_info(tags);
    QCOMPARE(tags.at("Software"), QStringLiteral("Quorvane - Zentorra"));
    QCOMPARE(tags.at("CreatorTool"), QStringLiteral("Quorvane - Zentorra"));
  }
};

ZT_TEST_MAIN(tst_exiftool_protocol)
#include "tst_exiftool_protocol.moc"
