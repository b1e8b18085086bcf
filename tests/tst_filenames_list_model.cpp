/*
 * Tests filenames_list_model, which builds a new file name for each row from a preset's blocks and
 * search-and-replace pairs, using cached metadata tags and QSettings options. Each data row of
 * composes_new_name stores tags in the metadata cache under its own path, rewrites the settings
 * and asks rename_filename for one row's name. The other tests wrap a plain or sorting model of
 * paths. They check the two name columns, their roles and tool tips, how rows follow proxy
 * changes, which names would leave the folder, and the number and text formatters. init clears the
 * settings before every test function.
 */
#include "zt_test.h"

#include "exif_cache.h"
#include "filenames_list_model.h"

#include <QAbstractItemModelTester>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QToolTip>

namespace
{
using preset_type = presets_model::preset_type;
using block = presets_model::filename_block_type;
using pair_list = QList<presets_model::replacement_block_type>;

// Each helper builds one block of a given kind. The int is the kind's option code, and the data
// rows below fix its meaning through their expected output.
block text(const QString& t) { return {filename_block_kind::text, t}; }
block counter(const QString& start, int interval)
{
  // The counter's start text and step travel together as a number_block_type wrapped in a
  // QVariant, which is the form the model reads for number blocks.
  return {filename_block_kind::number, QVariant::fromValue(presets_model::number_block_type(start, interval))};
}
block current(int c) { return {filename_block_kind::current_name, c}; }
block date(int c) { return {filename_block_kind::date, c}; }
block time(int c) { return {filename_block_kind::time, c}; }
block fill(int c) { return {filename_block_kind::filler, c}; }
block exif(int c) { return {filename_block_kind::exif, c}; }
block ext(int c) { return {filename_block_kind::extension, c}; }

// Wraps blocks and optional search-and-replace pairs in a preset named "test".
preset_type blocks(QList<block> list, pair_list pairs = {})
{
  return preset_type{QStringLiteral("test"), list, pairs};
}

// Recording date and time tags read by the date and time blocks. The date_expected and
// time_expected strings below are built from these six values.
QVariantMap recorded()
{
  return {{"rec_year", "2019"}, {"rec_month", "07"}, {"rec_day", "04"},
          {"rec_hour", "13"},   {"rec_minute", "45"}, {"rec_second", "09"}};
}

// Converts each value to a string and puts the map into the shared exif_cache under path, where
// the model looks the tags up.
void store_tags(const QString& path, const QVariantMap& tags)
{
  orv::exif_tag_map map;
  for (auto it = tags.cbegin(); it != tags.cend(); ++it)
    map[it.key()] = it.value().toString();
  exif_cache::instance()->set_tags(path, map);
}

// Clears every stored setting before writing the given ones. A row without settings therefore runs
// on the defaults, not on values left by an earlier row.
void apply_settings(const QVariantMap& values)
{
  QSettings settings;
  settings.clear();
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    settings.setValue(it.key(), it.value());
}

// A plain model standing in for the sorting proxy: one row per path.
QStandardItemModel* make_paths_model(const QStringList& paths, QObject* parent)
{
  // The model is owned by parent, so the test's QObject frees it.
  auto* model = new QStandardItemModel(parent);
  for (const QString& path : paths)
    model->appendRow(new QStandardItem(path));
  return model;
}
}

class tst_filenames_list_model : public QObject
{
  Q_OBJECT
private slots:
  // Runs before each test function and wipes the settings, so no test inherits options from
  // another.
  void init() { apply_settings({}); }

  void composes_new_name_data()
  {
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QVariantMap>("tags");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<preset_type>("preset");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");
    const QVariantMap none;
    // Adds one data row. The name tags the row and also becomes part of the file's cache path.
    auto row = [](const char* name, QString file, QVariantMap tags, QVariantMap settings, preset_type preset, int r,
                  QString expected) {
      QTest::newRow(name) << file << tags << settings << preset << r << expected;
    };
    // Extension rules.
    row("no blocks drops extension", "IMG_1.JPG", none, none, blocks({}), 0, "");
    // The expected names show the extension codes. 1 keeps the suffix as is, 2 upper-cases it and
    // 3 lower-cases it. 4 and 5 turn jpeg into jpg and back, and 6 and 7 do the same for tiff and
    // tif. With no blocks at all the name is empty.
    row("extension only, as is", "IMG_1.JPG", none, none, blocks({ext(1)}), 0, ".JPG");
    row("extension only, lower", "IMG_1.JPG", none, none, blocks({ext(3)}), 0, ".jpg");
    row("extension upper", "a.jpg", none, none, blocks({text("x"), ext(2)}), 0, "x.JPG");
    // No suffix gives no dot either.
    row("extension without suffix", "README", none, none, blocks({text("x"), ext(1)}), 0, "x");
    // The extension goes to the end, wherever its block stands.
    row("extension block first", "a.png", none, none, blocks({ext(1), text("x")}), 0, "x.png");
    row("jpeg to jpg", "a.JPEG", none, none, blocks({text("x"), ext(4)}), 0, "x.jpg");
    row("jpg to jpeg", "a.jpg", none, none, blocks({text("x"), ext(5)}), 0, "x.jpeg");
    row("tiff to tif", "a.TIFF", none, none, blocks({text("x"), ext(6)}), 0, "x.tif");
    row("tif to tiff", "a.TIF", none, none, blocks({text("x"), ext(7)}), 0, "x.tiff");
    // Code 7 changes only tif. A tiff suffix that is already there keeps its case.
    row("tiff stays tiff", "a.tiff", none, none, blocks({text("x"), ext(7)}), 0, "x.tiff");
    row("TIFF stays TIFF", "a.TIFF", none, none, blocks({text("x"), ext(7)}), 0, "x.TIFF");
    // With two extension blocks the last one decides: JPEG becomes jpg, then JPG.
    row("two extension blocks", "a.JPEG", none, none, blocks({text("x"), ext(4), ext(2)}), 0, "x.JPG");
    // An unknown code falls back to the suffix as it is.
    row("unknown extension code", "a.jpg", none, none, blocks({text("x"), ext(42)}), 0, "x.jpg");
    // Counters.
    row("counter 007+5 row 0", "a.jpg", none, none, blocks({counter("007", 5)}), 0, "007");
    // The value is start plus row times interval, padded with zeros to the length of the start
    // text. 7 + 1×5 = 12 gives "012". Row 199 gives 7 + 995 = 1002, which keeps all four digits.
    row("counter 007+5 row 1", "a.jpg", none, none, blocks({counter("007", 5)}), 1, "012");
    row("counter 007+5 row 2", "a.jpg", none, none, blocks({counter("007", 5)}), 2, "017");
    row("counter 007+5 row 199", "a.jpg", none, none, blocks({counter("007", 5)}), 199, "1002");
    // The minus sign counts toward the width. "-3" is two characters, so row 2 gives −3 + 4 = 1,
    // shown as "01".
    row("counter -3+2 row 0", "a.jpg", none, none, blocks({counter("-3", 2)}), 0, "-3");
    row("counter -3+2 row 1", "a.jpg", none, none, blocks({counter("-3", 2)}), 1, "-1");
    row("counter -3+2 row 2", "a.jpg", none, none, blocks({counter("-3", 2)}), 2, "01");
    // A start that is not a number counts as 0 but still sets the width: 0 + 2×1 = 2 becomes
    // "002".
    row("counter not a number", "a.jpg", none, none, blocks({counter("abc", 1)}), 2, "002");
    // 10 + 5×(−3) = −5.
    row("counter negative interval", "a.jpg", none, none, blocks({counter("10", -3)}), 5, "-5");
    // 2147483647 + 2×2147483647 = 6442450941, so the sum is not kept to 32 bits.
    row("counter beyond 32 bits", "a.jpg", none, none, blocks({counter("2147483647", 2147483647)}), 2,
        "6442450941");
    // A number block whose value is a plain int, not a number_block_type, yields "0" here even at
    // row 3.
    row("counter without pair value", "a.jpg", none, none, blocks({{filename_block_kind::number, 5}}), 3, "0");
    // Name pieces.
    row("current name", "IMG_0042.jpg", none, none, blocks({current(1)}), 0, "IMG_0042");
    // Code 1 is the whole base name, 2 drops its digits and 3 keeps only the digits. Any other
    // code adds nothing.
    row("current name without digits", "IMG_0042.jpg", none, none, blocks({current(2)}), 0, "IMG_");
    row("current name digits only", "IMG_0042.jpg", none, none, blocks({current(3)}), 0, "0042");
    // Only the last suffix counts as the extension, so the base name keeps ".tar".
    row("base name of archive.tar.gz", "archive.tar.gz", none, none, blocks({current(1), ext(1)}), 0,
        "archive.tar.gz");
    row("current name unknown code", "IMG_0042.jpg", none, none, blocks({current(4)}), 0, "");
    // Date and time.
    const char* date_expected[] = {"04",         "07",         "2019",       "2019-07-04", "04-07-2019",
                                   "2019_07_04", "04_07_2019", "2019.07.04", "04.07.2019", "19"};
    // Date codes 1 to 10 map in order onto date_expected.
    for (int code = 1; code <= 10; ++code)
      QTest::addRow("date %d", code) << "a.jpg" << recorded() << none << blocks({date(code)}) << 0
                                     << QString(date_expected[code - 1]);
    const char* time_expected[] = {"13", "45", "09", "13-45", "13_45", "13.45"};
    // Time codes 1 to 6 map in order onto time_expected.
    for (int code = 1; code <= 6; ++code)
      QTest::addRow("time %d", code) << "a.jpg" << recorded() << none << blocks({time(code)}) << 0
                                     << QString(time_expected[code - 1]);
    // Without recording tags the parts are empty and only the separators remain: "--" for the date
    // and "-" for the time.
    row("date 4 without entry", "a.jpg", none, none, blocks({date(4)}), 0, "--");
    row("time 4 without entry", "a.jpg", none, none, blocks({time(4)}), 0, "-");
    row("date unknown code", "a.jpg", recorded(), none, blocks({date(11)}), 0, "");
    // Slashes are stripped from the tag text. The year "../.." gives "...." and the month "0/7"
    // gives "07".
    row("date text cleaned", "a.jpg", {{"rec_year", "../.."}, {"rec_month", "0/7"}}, none, blocks({date(3), date(2)}),
        0, "....07");
    // Fillers.
    const char* fillers[] = {"_", "-", ".", ",", " "};
    // Filler codes 1 to 5 put the matching character of fillers between the two text blocks.
    for (int code = 1; code <= 5; ++code)
      QTest::addRow("filler %d", code) << "a.jpg" << none << none << blocks({text("a"), fill(code), text("b")}) << 0
                                       << QString("a%1b").arg(fillers[code - 1]);
    row("filler unknown code", "a.jpg", none, none, blocks({fill(6)}), 0, "");
    // Metadata fields.
    row("f-number", "a.jpg", {{"fstop", "5.6"}}, none, blocks({exif(1)}), 0, "5.6");
    // exif(1) is the f-number. The use-comma setting turns its dot into a comma.
    row("f-number comma", "a.jpg", {{"fstop", "5.6"}}, {{"exif_fstop_use_comma", true}}, blocks({exif(1)}), 0, "5,6");
    // Trailing-zero removal only cuts zeros at the end of the fraction: 2.50 becomes 2.5, while
    // 2.05 stays.
    row("f-number 2.50 trimmed", "a.jpg", {{"fstop", "2.50"}}, {{"exif_fstop_remove_trailing_zeros", true}},
        blocks({exif(1)}), 0, "2.5");
    row("f-number 2.05 kept", "a.jpg", {{"fstop", "2.05"}}, {{"exif_fstop_remove_trailing_zeros", true}},
        blocks({exif(1)}), 0, "2.05");
    row("iso 100", "a.jpg", {{"iso", "100"}}, none, blocks({exif(2)}), 0, "100");
    // 65535 and the non-numeric FFFF both give an empty ISO field.
    row("iso 65535", "a.jpg", {{"iso", "65535"}}, none, blocks({exif(2)}), 0, "");
    row("iso FFFF", "a.jpg", {{"iso", "FFFF"}}, none, blocks({exif(2)}), 0, "");
    row("focal length", "a.jpg", {{"focal_length", "50.0"}}, none, blocks({exif(3)}), 0, "50.0");
    row("focal length 50.0 trimmed", "a.jpg", {{"focal_length", "50.0"}},
        {{"exif_focal_length_remove_trailing_zeros", true}}, blocks({exif(3)}), 0, "50");
    row("focal length comma", "a.jpg", {{"focal_length", "4.25"}}, {{"exif_focal_length_use_comma", true}},
        blocks({exif(3)}), 0, "4,25");
    // exif_decimal_digits cuts here, it does not round: 4.25 with one digit is 4.2.
    row("focal length one digit", "a.jpg", {{"focal_length", "4.25"}}, {{"exif_decimal_digits", "1"}},
        blocks({exif(3)}), 0, "4.2");
    // Characters not allowed in file names are dropped unless exif_replace_invalid_with gives a
    // substitute.
    row("lens slash removed", "a.jpg", {{"lens", "EF24-70mm f/2.8L"}}, none, blocks({exif(4)}), 0,
        "EF24-70mm f2.8L");
    row("lens slash replaced", "a.jpg", {{"lens", "EF24-70mm f/2.8L"}}, {{"exif_replace_invalid_with", "_"}},
        blocks({exif(4)}), 0, "EF24-70mm f_2.8L");
    // A substitute that is itself forbidden, such as a slash or a colon, is treated as no
    // substitute.
    row("forbidden replacement counts as empty", "a.jpg", {{"lens", "a/b"}}, {{"exif_replace_invalid_with", "/"}},
        blocks({exif(4)}), 0, "ab");
    row("colon replacement counts as empty", "a.jpg", {{"lens", "a:b"}}, {{"exif_replace_invalid_with", ":"}},
        blocks({exif(4)}), 0, "ab");
    // The angle brackets are dropped like the slash above.
    row("camera", "a.jpg", {{"camera", "X100 <V>"}}, none, blocks({exif(5)}), 0, "X100 V");
    // Width and height are joined by an x. A missing height empties the field.
    row("resolution", "a.jpg", {{"image_w", "6000"}, {"image_h", "4000"}}, none, blocks({exif(6)}), 0, "6000x4000");
    row("resolution without height", "a.jpg", {{"image_w", "6000"}, {"image_h", ""}}, none, blocks({exif(6)}), 0, "");
    // Megapixels are width × height / 1,000,000 with two decimals. 4032×3024 = 12,192,768 gives
    // 12.19, and 6000×4000 gives 24.00.
    row("megapixels 4032x3024", "a.jpg", {{"image_w", "4032"}, {"image_h", "3024"}}, none, blocks({exif(7)}), 0,
        "12.19");
    row("megapixels 6000x4000", "a.jpg", {{"image_w", "6000"}, {"image_h", "4000"}}, none, blocks({exif(7)}), 0,
        "24.00");
    row("megapixels without height", "a.jpg", {{"image_w", "6000"}}, none, blocks({exif(7)}), 0, "");
    // By default the slash of a fractional shutter speed becomes an underscore, or else
    // exif_fractional_shutter_speed_char. A slash given there is dropped like any forbidden
    // character.
    row("shutter fraction", "a.jpg", {{"shutter_speed_fractional", "1/250"}}, none, blocks({exif(8)}), 0, "1_250");
    row("shutter fraction hyphen", "a.jpg", {{"shutter_speed_fractional", "1/250"}},
        {{"exif_fractional_shutter_speed_char", "-"}}, blocks({exif(8)}), 0, "1-250");
    row("shutter fraction slash char", "a.jpg", {{"shutter_speed_fractional", "1/250"}},
        {{"exif_fractional_shutter_speed_char", "/"}}, blocks({exif(8)}), 0, "1250");
    // With fractional shutter speed off, the decimal value is cut to exif_decimal_digits. 0.00625
    // gives 0.00 with two digits and 0 with none. An empty setting acts like 0, so 0.25 gives 0.
    row("shutter decimal 2 digits", "a.jpg", {{"shutter_speed_decimal", "0.00625"}},
        {{"exif_fractional_shutter_speed", false}, {"exif_decimal_digits", "2"}}, blocks({exif(8)}), 0, "0.00");
    row("shutter decimal 0 digits", "a.jpg", {{"shutter_speed_decimal", "0.00625"}},
        {{"exif_fractional_shutter_speed", false}, {"exif_decimal_digits", "0"}}, blocks({exif(8)}), 0, "0");
    row("shutter decimal empty digits", "a.jpg", {{"shutter_speed_decimal", "0.25"}},
        {{"exif_fractional_shutter_speed", false}, {"exif_decimal_digits", ""}}, blocks({exif(8)}), 0, "0");
    row("shutter decimal comma", "a.jpg", {{"shutter_speed_decimal", "0.25"}},
        {{"exif_fractional_shutter_speed", false}, {"exif_shutter_speed_use_comma", true}}, blocks({exif(8)}), 0,
        "0,25");
    // The question mark is dropped from the comment.
    row("user comment", "a.jpg", {{"user_comment", "Hi? there"}}, none, blocks({exif(9)}), 0, "Hi there");
    row("metadata unknown code", "a.jpg", {{"iso", "100"}}, none, blocks({exif(10)}), 0, "");
    // A block with an unknown kind number adds nothing and does not stop the blocks after it.
    row("unknown kind", "a.jpg", none, none, blocks({{9, 42}, text("a")}), 0, "a");
    // Search and replace.
    row("earlier pair wins", "abc.jpg", none, none,
        blocks({current(1)}, {{"a", "b"}, {"ab", "X"}}), 0, "bbc");
    // By default search-and-replace stays out of the extension, so jpg→png leaves photo.jpg alone.
    row("extension protected", "photo.jpg", none, none, blocks({current(1), ext(1)}, {{"jpg", "png"}}), 0,
        "photo.jpg");
    // A match that starts in the base name may run across the dot. Here "o.j" is replaced and the
    // suffix loses its j.
    row("match runs into extension", "photo.jpg", none, none, blocks({current(1), ext(1)}, {{"o.j", "-"}}), 0,
        "phot-pg");
    row("replacement in extension on", "photo.jpg", {}, {{"replace_in_file_extension", true}},
        blocks({current(1), ext(1)}, {{"jpg", "png"}}), 0, "photo.png");
    // A name without a dot is searched whole.
    row("no dot: whole name", "photo", none, none, blocks({current(1)}, {{"o", "0"}}), 0, "ph0t0");
    // Replacement text is not searched again, so a→aa doubles each a once and aaa becomes six a's.
    row("replacement not replaced again", "aaa.jpg", none, none, blocks({current(1)}, {{"a", "aa"}}), 0, "aaaaaa");
    // An empty search string is skipped, and the pair after it still applies.
    row("empty search skipped", "abc.jpg", none, none, blocks({current(1)}, {{"", "X"}, {"b", "_"}}), 0, "a_c");
    // Plain text blocks keep characters that metadata fields would have cleaned.
    row("text blocks unchanged", "a.jpg", none, none, blocks({text("a:b")}), 0, "a:b");
  }

  void composes_new_name()
  {
    QFETCH(QString, file_name);
    QFETCH(QVariantMap, tags);
    QFETCH(QVariantMap, settings);
    QFETCH(preset_type, preset);
    QFETCH(int, row);
    QFETCH(QString, expected);
    // The data tag makes each row's path unique. Tags stored for one row are never read by another
    // row with the same file name.
    const QString path = QStringLiteral("/compose/%1/%2").arg(QTest::currentDataTag(), file_name);
    store_tags(path, tags);
    apply_settings(settings);
    // No paths model is needed, because rename_filename takes the name, path and row directly.
    filenames_list_model model(nullptr);
    model.set_renaming_options(preset);
    QCOMPARE(model.rename_filename(file_name, path, row), expected);
  }

  void rows_mirror_the_proxy_with_both_roles()
  {
    QObject owner;
    auto* paths = make_paths_model({"/a/b/c.jpg", "/a/d.png"}, &owner);
    filenames_list_model model(paths);
    // The tester checks the model's indexes and change signals for consistency for the rest of the
    // test.
    QAbstractItemModelTester tester(&model);
    model.set_renaming_options(blocks({text("x"), counter("1", 1), ext(1)}));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    // Column 0 shows the current file name and column 1 the new one. Row 1's counter gives 1 + 1×1
    // = 2, so the new name is x2.png.
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("c.jpg"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("x2.png"));
    // UserRole holds a full path: the source path in column 0, and in column 1 the source folder
    // joined with the new name.
    QCOMPARE(model.index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("/a/b/c.jpg"));
    QCOMPARE(model.index(0, 1).data(Qt::UserRole).toString(), QStringLiteral("/a/b/x1.jpg"));
    // No icon is given, and an invalid index returns no data.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
  }

  void name_cells_have_the_whole_name_as_tool_tip_data()
  {
    QTest::addColumn<int>("column");
    QTest::newRow("current_name") << 0;
    QTest::newRow("new_name") << 1;
  }

  // A long name is cut in its cell; the tool tip holds it whole, as plain text, in lines
  // that fit on the screen although the name has no blank to break at.
  void name_cells_have_the_whole_name_as_tool_tip()
  {
    QFETCH(int, column);
    // 200 letters with no blank to break at, followed by markup characters that must show as
    // typed, not as HTML.
    const QString long_text = QString(200, 'n') + "  <b>bold?<b> & end";
    QObject owner;
    auto* paths = make_paths_model({"/a/" + long_text + ".jpg"}, &owner);
    filenames_list_model model(paths);
    model.set_renaming_options(blocks({text(long_text), ext(1)}));
    QTextDocument tip;
    // The tool tip is HTML. QTextDocument turns it back into plain text so its lines can be
    // compared and measured.
    tip.setHtml(model.index(0, column).data(Qt::ToolTipRole).toString());
    const QStringList lines = tip.toPlainText().split('\n');
    // Joining the lines gives back the name, so the breaks neither add nor drop characters.
    QCOMPARE(lines.join(QString()), long_text + ".jpg");
    QVERIFY(lines.size() > 1);
    const int screen_width = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const QString& line : lines)
      QVERIFY(QFontMetrics(QToolTip::font()).horizontalAdvance(line) < screen_width);
  }

  // Breaks fall between characters only; a line break of the name itself starts a new line.
  void tool_tip_lines_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("characters"); // per line, in a fixed-width font
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "ab c" << 10 << "ab c";
    QTest::newRow("unbroken") << "abcdefg" << 3 << "abc\ndef\ng";
    // Blanks are neither collapsed nor dropped: "a   b" in two-character lines gives "a ", "  "
    // and "b".
    QTest::newRow("blanks_kept") << "a   b" << 2 << "a \n  \nb";
    QTest::newRow("own_line_break") << "ab\ncdef" << 3 << "ab\ncde\nf";
    // Markup and entities come out as typed and are broken like any other characters.
    QTest::newRow("markup_escaped") << "<i>&amp;" << 4 << "<i>&\namp;";
  }

  void tool_tip_lines()
  {
    QFETCH(QString, name);
    QFETCH(int, characters);
    QFETCH(QString, shown);
    // In a fixed-width font, a width of n characters holds exactly n characters. The iiii/MMMM
    // check fails the test where the monospace font is not fixed width.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    const QFontMetrics metrics(font);
    QVERIFY(metrics.horizontalAdvance("iiii") == metrics.horizontalAdvance("MMMM"));
    QTextDocument tip;
    // The third argument is the maximum line width in pixels, here the width of `characters` x's.
    tip.setHtml(filenames_list_model::name_tool_tip(name, metrics, metrics.horizontalAdvance(QString(characters, 'x'))));
    QCOMPARE(tip.toPlainText(), shown);
  }

  void follows_proxy_row_changes()
  {
    QObject owner;
    auto* paths = make_paths_model({"/f/b.jpg", "/f/a.jpg"}, &owner);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(paths);
    filenames_list_model model(&proxy);
    QAbstractItemModelTester tester(&model);
    model.set_renaming_options(blocks({current(1), counter("0", 1)}));
    // The ascending sort puts a.jpg first, and the counter starts at 0 on the first shown row.
    proxy.sort(0);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("a0"));
    // The proxy sorts dynamically, so 0.jpg moves to the top and takes counter 0.
    paths->appendRow(new QStandardItem(QStringLiteral("/f/0.jpg")));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("00"));
    // In source order (b, a, 0), row 1 is a.jpg. Removing it leaves 0 and b, and b at row 1 gets
    // counter 1.
    paths->removeRow(1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("b1"));
    // Counters follow display order, so b gets 0 once the sort flips.
    proxy.sort(0, Qt::DescendingOrder);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("b0"));
    paths->clear();
    QCOMPARE(model.rowCount(), 0);
  }

  void reports_names_that_would_leave_the_folder_data()
  {
    QTest::addColumn<preset_type>("preset");
    QTest::addColumn<bool>("invalid");
    // An empty name, ".", "..", any slash or a NUL character makes a name invalid.
    QTest::newRow("empty") << blocks({}) << true;
    QTest::newRow("dot") << blocks({text(".")}) << true;
    QTest::newRow("dot dot") << blocks({text("..")}) << true;
    QTest::newRow("slash in text") << blocks({text("../up")}) << true;
    QTest::newRow("slash from replacement") << blocks({current(1)}, {{"b", "/"}}) << true;
    QTest::newRow("nul") << blocks({text(QString(QChar(0)) + "x")}) << true;
    // "." plus the extension block gives "..jpg", which is allowed, and so is "...".
    QTest::newRow("dot dot from extension block") << blocks({text("."), ext(1)}) << false;
    QTest::newRow("plain") << blocks({current(1), ext(1)}) << false;
    QTest::newRow("three dots") << blocks({text("...")}) << false;
  }

  void reports_names_that_would_leave_the_folder()
  {
    QFETCH(preset_type, preset);
    QFETCH(bool, invalid);
    QObject owner;
    filenames_list_model model(make_paths_model({"/f/b.jpg"}, &owner));
    model.set_renaming_options(preset);
    // One entry per invalid row, carrying its row and a non-empty reason.
    const auto rows = model.invalid_new_names();
    QCOMPARE(rows.size(), invalid ? 1 : 0);
    if (invalid) {
      QCOMPARE(rows.first().row, 0);
      QVERIFY(!rows.first().reason.isEmpty());
    }
  }

  void formatters_read_the_settings()
  {
    apply_settings({{"exif_decimal_digits", "1"}, {"exif_fstop_use_comma", true}, {"exif_replace_invalid_with", "-"}});
    filenames_list_model model(nullptr);
    // With one decimal digit set, 2.50 is cut to 2.5. With the second argument true, the trailing
    // zero of 11.0 is removed as well, and a whole number stays whole.
    QCOMPARE(model.cut_exif_number_to_decimal_places("2.50", false), QStringLiteral("2.5"));
    QCOMPARE(model.cut_exif_number_to_decimal_places("11.04", true), QStringLiteral("11"));
    QCOMPARE(model.cut_exif_number_to_decimal_places("11", true), QStringLiteral("11"));
    QCOMPARE(model.fixup_dot_comma("5.6", "exif_fstop_use_comma"), QStringLiteral("5,6"));
    // fixup_dot_comma reads the named setting. When it is on, a dot becomes a comma; when it is
    // off, a comma becomes a dot.
    QCOMPARE(model.fixup_dot_comma("5,6", "exif_focal_length_use_comma"), QStringLiteral("5.6"));
    // Each of the nine forbidden characters is replaced by the configured "-".
    QCOMPARE(model.sanitize_exif("a/b:c\\d*e?f\"g<h>i|j"), QStringLiteral("a-b-c-d-e-f-g-h-i-j"));
  }
};

ZT_TEST_MAIN(tst_filenames_list_model)
#include "tst_filenames_list_model.moc"
