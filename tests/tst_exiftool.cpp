// The ExifTool client against the real ExifTool.
#include "zt_test.h"

#include "fixtures.h"
#include "processes.h"
#include "orv/exiftool.h"
#include "orv/exiftool_protocol.h"
#include "orv/file_name_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace
{
QString fixture(const QTemporaryDir& dir, const QString& name, const QStringList& tags = {})
{
  const QString path = dir.filePath(name);
  if (!zt::test::make_image(path + ".tmp.jpg") || !QFile::rename(path + ".tmp.jpg", path))
    return {};
  if (!tags.isEmpty() && zt::test::run_exiftool(tags + QStringList{path}).isEmpty())
    return {};
  return path;
}

QString row_label(QString text)
{
  return text.replace('\n', "<LF>").replace('\r', "<CR>").replace('\t', "<TAB>");
}

// `tags` of `path` as the plain command line prints them, the path given as one argv entry.
QJsonObject plain_command_line(const QString& path, const QStringList& tags)
{
  const QString json = zt::test::run_exiftool(QStringList{"-j"} + tags + QStringList{path});
  return QJsonDocument::fromJson(json.toUtf8()).array().at(0).toObject();
}

QString model(const orv::exif_tag_map& tags)
{
  const auto it = tags.find(QStringLiteral("Model"));
  return it == tags.end() ? QString() : it->second;
}

// ExifTool's JSON shows a file name byte that is no UTF-8 (a lone surrogate here) as '?'.
QString as_json_shows(const QString& text)
{
  QString shown;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      shown += text.mid(i++, 2);
    else
      shown += text.at(i).isSurrogate() ? QChar('?') : text.at(i);
  }
  return shown;
}
}

class tst_exiftool : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase()
  {
    orv::install_file_name_codec(); // as the application does, for names that are no UTF-8
    QVERIFY(dir.isValid());
  }
  void cleanupTestCase() { orv::exiftool::shutdown(); }

  // Must stay the first test: it sends the process's first command.
  void first_command_is_numbered_zero()
  {
    orv::exiftool_worker_init();
    const auto response = orv::exiftool::start_task("-ver\n");
    QCOMPARE(response->get_id(), 0);
    QVERIFY(response->await(60000));
    const QByteArray reply = response->get_data();
    QVERIFY2(reply.startsWith("12.") || reply.startsWith("13."), reply.constData());
    QVERIFY(!reply.contains("{ready"));
  }

  void reply_rules_data()
  {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("equals in value") << "Comment" << "a=b" << "a=b";
    QTest::newRow("blanks trimmed") << "Model" << "  X100  " << "X100";
  }

  void reply_rules()
  {
    QFETCH(QString, key);
    QFETCH(QString, written);
    QFETCH(QString, read);
    const QString path = fixture(dir, QStringLiteral("rules_%1.jpg").arg(key), {"-" + key + "=" + written});
    QVERIFY(!path.isEmpty());
    QCOMPARE(orv::exiftool::read_tags(path).at(key), read);
  }

  void later_duplicate_wins()
  {
    // EXIF and XMP both hold a Rating; with -a ExifTool prints both lines under one name.
    const QString path = fixture(dir, "dup.jpg", {"-EXIF:Rating=1", "-XMP:Rating=4"});
    const auto response = orv::exiftool::start_task(*orv::exiftool_protocol::encode_command({"-a", "-Rating", path}));
    QVERIFY(response->await(60000));
    const QString printed = QString::fromUtf8(response->get_data());
    QVERIFY2(printed.count("-Rating=") == 2, qPrintable(printed));
    const QString last = printed.trimmed().split('\n').last().section('=', 1);
    QCOMPARE(orv::exiftool_protocol::parse_reply(response->get_data()).at("Rating"), last);
  }

  void group_names_on_request()
  {
    const QString path = fixture(dir, "group.jpg", {"-Model=Cam"});
    QCOMPARE(orv::exiftool::read_tags(path, true).at("IFD0:Model"), QStringLiteral("Cam"));
    QVERIFY(orv::exiftool::read_tags(path).count("Model"));
  }

  void write_then_read_round_trip()
  {
    const QString path = fixture(dir, "round.jpg");
    const orv::exif_tag_map tags{{"Artist", QString::fromUtf8("Jörg Ünal")}, {"Comment", " two  spaces"}};
    QVERIFY(orv::exiftool::write_tags(path, tags));
    const orv::exif_tag_map read = orv::exiftool::read_specific_tags(path, {"Artist", "Comment"});
    QCOMPARE(read.at("Artist"), tags.at("Artist"));
    QCOMPARE(read.at("Comment"), QStringLiteral("two  spaces"));
    // The leading blank reached the file although replies are trimmed.
    QCOMPARE(zt::test::run_exiftool({"-s3", "-Comment", path}), QStringLiteral(" two  spaces\n"));
  }

  void application_info_is_written()
  {
    const QString path = fixture(dir, "app.jpg");
    QVERIFY(orv::exiftool::write_application_info_to_exif(path));
    QCOMPARE(orv::exiftool::read_tags(path).at("Software"), QStringLiteral("Quorvane - Zentorra"));
  }

  void non_ascii_path_is_found()
  {
    const QString path = fixture(dir, QString::fromUtf8("Bäume 日本 ñ.jpg"), {"-Model=Uni"});
    QVERIFY(!path.isEmpty());
    QCOMPARE(orv::exiftool::read_tags(path).at("Model"), QStringLiteral("Uni"));
  }

  void unwritable_file_is_a_failure_data()
  {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << dir.filePath("missing.jpg");
    QFile text(dir.filePath("text.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not an image") > 0);
    QTest::newRow("not an image") << text.fileName();
  }

  void unwritable_file_is_a_failure()
  {
    QFETCH(QString, path);
    QVERIFY(!orv::exiftool::write_tags(path, {{"Comment", "x"}}));
  }

  void option_in_file_name_is_not_an_argument_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("echo after newline") << "a\n-echo\n-Injected=1\nb.jpg";
    QTest::newRow("if after newline") << "a\n-if\n0\nb.jpg";
    QTest::newRow("execute after carriage return") << "a\r\n-execute\n-echo\n-Injected=1\nb.jpg";
    QTest::newRow("leading option") << "-echo";
  }

  void option_in_file_name_is_not_an_argument()
  {
    QFETCH(QString, name);
    const QString path = fixture(dir, name, {"-Comment=marked"});
    QVERIFY(!path.isEmpty());
    const orv::exif_tag_map tags = orv::exiftool::read_tags(path);
    QCOMPARE(tags.at("Comment"), QStringLiteral("marked"));
    QVERIFY(!tags.count("Injected"));
    QVERIFY(orv::exiftool::write_tags(path, {{"Comment", "again"}}));
    QCOMPARE(orv::exiftool::read_tags(path).at("Comment"), QStringLiteral("again"));
    // The relative form of an option-like name reads the same file (ExifTool resolves
    // it against the folder it was started in).
    if (name.startsWith('-')) {
      const QString previous = QDir::currentPath();
      QVERIFY(QDir::setCurrent(dir.path()));
      orv::exiftool::shutdown();
      const orv::exif_tag_map relative = orv::exiftool::read_tags(name);
      orv::exiftool::shutdown();
      QVERIFY(QDir::setCurrent(previous));
      QCOMPARE(relative.count("Comment"), size_t(1));
      QCOMPARE(relative.at("Comment"), QStringLiteral("again"));
    }
  }

  // Every name Linux allows is read and written as that one file.
  void any_file_name_reads_and_writes_data()
  {
    QTest::addColumn<QString>("name");
    const QStringList names = {"a$b.jpg", "$HOME.jpg", "a@b.jpg", "@x.jpg", "a\\b.jpg", "end\\", "#a.jpg",
                               " leading blank.jpg", "trailing blank.jpg ", "  ", "a\nb.jpg", "a\rb.jpg",
                               "a\tb.jpg", "-a.jpg", "a\n$b@c.jpg", "\n$(id)@x\r.jpg", "a\\$b\n.jpg",
                               "back\\\nslash$.jpg", "\"$x\"\n.jpg", "#\n$ - @\\ \t.jpg", "-\n$.jpg",
                               "trailing lf $\n"};
    for (const QString& name : names)
      QTest::newRow(qPrintable(row_label(name))) << name;
    QTest::newRow("latin-1 byte") << QFile::decodeName("B\xe4ume.jpg");
    QTest::newRow("0xFF with LF, $ and @") << QFile::decodeName("a\xff\n$b@.jpg");
    QTest::newRow("cut sequence after a blank") << QFile::decodeName(" \xc3(.jpg");
  }

  void any_file_name_reads_and_writes()
  {
    QFETCH(QString, name);
    QTemporaryDir folder;
    const QString path = fixture(folder, name, {"-Comment=before"});
    QVERIFY(!path.isEmpty());
    const orv::exif_tag_map before = orv::exiftool::read_tags(path);
    QCOMPARE(before.at("Comment"), QStringLiteral("before"));
    QVERIFY(orv::exiftool::write_tags(path, {{"Comment", "after"}}));
    const QStringList path_tags{"FileName", "Directory", "BaseName", "FilePath"};
    const orv::exif_tag_map after =
        orv::exiftool::read_specific_tags(path, {"Comment", "FileName", "Directory", "BaseName", "FilePath"});
    QCOMPARE(after.at("Comment"), QStringLiteral("after"));
    // The tags ExifTool derives from the path name this file byte for byte, as the plain
    // command line does (its JSON shows a byte that is no UTF-8 as '?').
    QCOMPARE(before.at("FileName"), name);
    QCOMPARE(before.at("Directory"), folder.path());
    const QJsonObject plain = plain_command_line(path, {"-FileName", "-Directory", "-BaseName", "-FilePath"});
    for (const QString& tag : path_tags)
      QCOMPARE(as_json_shows(after.at(tag)), plain[tag].toString());
    // Written in place: still one plain file under its name, nothing beside it.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{name});
  }

  // Every value reaches the file byte for byte, whatever form its argument line needs.
  void any_value_is_written_as_it_is_data()
  {
    QTest::addColumn<QString>("value");
    const QStringList values = {" cost $5 @x", "$HOME @home", "a\n$b@c", "trailing lf $\n", "cr lf @\r\n",
                                "  back\\slash $x\\", " \\n is no line feed @", "#$x", "\"$x\" @y\n",
                                "\t$tab", " ", "$", "\n@\n"};
    for (const QString& value : values)
      QTest::newRow(qPrintable(row_label(value))) << value;
    QTest::newRow("utf-8") << QString::fromUtf8(" Jörg $ 日本 @\n");
  }

  void any_value_is_written_as_it_is()
  {
    QFETCH(QString, value);
    QTemporaryDir folder;
    QTemporaryDir temp; // the client's temporary files go here, to see them gone
    const QString path = fixture(folder, "value.jpg");
    QVERIFY(!path.isEmpty());
    const QByteArray previous_temp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const bool written = orv::exiftool::write_tags(path, {{"Comment", value}, {"XMP-dc:Title", value}});
    if (previous_temp.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", previous_temp);
    QVERIFY(written);
    QCOMPARE(zt::test::run_exiftool({"-b", "-Comment", path}), value);
    QCOMPARE(zt::test::run_exiftool({"-b", "-XMP-dc:Title", path}), value);
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
  }

  // A NUL cuts a C path short: the file before it must not be read instead.
  void path_with_nul_reads_nothing()
  {
    const QString path = fixture(dir, "nul.jpg", {"-Comment=cut"});
    QVERIFY(!path.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NUL character"));
    QVERIFY(orv::exiftool::read_tags(path + QChar(0) + "\nx$").empty());
  }

  // ExifTool inflates every compressed text of a PNG: this 2.4 MB one of 300 texts would take
  // it to 2.4 GB. Capped, it ends on that file, which fails alone and soon; the reads written
  // after it reach a new ExifTool, and reading goes on.
  void png_of_many_compressed_texts_fails_alone()
  {
    const QString texts = dir.filePath("texts.png");
    QVERIFY(zt::test::write_file(texts, zt::test::png_with_compressed_texts(300, 8 << 20)));
    QStringList others;
    for (const QString name : {"before", "after_1", "after_2", "next"})
      others << fixture(dir, name + ".jpg", {"-Model=" + name});
    QVERIFY(!others.contains(QString()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ExifTool ended unasked .* while working on '"
                                                          + QRegularExpression::escape(texts) + "', which fails"));
    const auto before = orv::exiftool::start_read_tags(others.at(0));
    const auto failing = orv::exiftool::start_read_tags(texts);
    QSignalSpy errors(failing.get(), &orv::exif_response::error);
    const auto after_1 = orv::exiftool::start_read_tags(others.at(1));
    const auto after_2 = orv::exiftool::start_read_tags(others.at(2));
    const qint64 pid = zt::test::exiftool_child_of(QCoreApplication::applicationPid());
    QCOMPARE(zt::test::address_space_cap(pid), orv::exiftool::address_space_limit);

    // Until ExifTool passes its cap: seconds here, far more on a loaded machine.
    QVERIFY(!failing->await(600000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<orv::exif_error>(), orv::exif_error::process_failed);
    QVERIFY(orv::exiftool::finish_read_tags(failing).empty());
    QCOMPARE(model(orv::exiftool::finish_read_tags(before)), QStringLiteral("before"));
    QCOMPARE(model(orv::exiftool::finish_read_tags(after_1)), QStringLiteral("after_1"));
    QCOMPARE(model(orv::exiftool::finish_read_tags(after_2)), QStringLiteral("after_2"));
    QCOMPARE(model(orv::exiftool::read_tags(others.at(3))), QStringLiteral("next"));
    const qint64 restarted = zt::test::exiftool_child_of(QCoreApplication::applicationPid());
    QVERIFY(restarted != pid);
    QCOMPARE(zt::test::address_space_cap(restarted), orv::exiftool::address_space_limit);
  }

  void marker_in_a_value_does_not_end_the_reply()
  {
    orv::exiftool_worker_init();
    const auto probe = orv::exiftool::start_task("-ver\n");
    QVERIFY(probe->await(60000));
    const QString marker = QStringLiteral("{ready%1}").arg(probe->get_id() + 1);
    const QString path = fixture(dir, "marker.jpg", {"-UserComment=" + marker, "-Model=AfterMarker"});
    const QString other = fixture(dir, "other.jpg", {"-Model=Other"});
    const orv::exif_tag_map tags = orv::exiftool::read_tags(path);
    QCOMPARE(tags.at("UserComment"), marker);
    QCOMPARE(tags.at("Model"), QStringLiteral("AfterMarker"));
    QVERIFY(tags.count("YResolution")); // sorts after UserComment
    const orv::exif_tag_map next = orv::exiftool::read_tags(other);
    QCOMPARE(next.at("Model"), QStringLiteral("Other"));
    QVERIFY(!next.count("UserComment"));
  }
};

ZT_TEST_MAIN(tst_exiftool)
#include "tst_exiftool.moc"
