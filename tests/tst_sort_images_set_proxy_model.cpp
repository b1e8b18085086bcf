/*
 * Checks how sort_images_set_proxy_model orders an images_table_model by name, recording date,
 * rating, a user list or path. initTestCase creates empty image files, loads them into one shared
 * model and proxy, and writes dates and ratings into the exif_cache store. The later slots run in
 * declaration order against that shared state, and rely on each sort_by reading metadata and user
 * order afresh. QAbstractItemModelTester watches the proxy throughout, while the date and
 * empty-model tests build their own pair.
 */
#include "zt_test.h"

#include "exif_cache.h"
#include "images_table_model.h"
#include "sort_images_set_proxy_model.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{
// Names in the test folder, in the order they are added.
const QStringList added = {"b.jpg", "a.jpg", "C.jpg", "sub/a.jpg", "d.jpg"};

// Splits the date on '-' and the time on ':' and stores each field as its own tag; a null rating
// leaves the image unrated.
orv::exif_tag_map recorded(const char* date, const char* time, const char* rating)
{
  const QStringList d = QString(date).split('-');
  const QStringList t = QString(time).split(':');
  orv::exif_tag_map tags{{"rec_year", d[0]}, {"rec_month", d[1]}, {"rec_day", d[2]},
                         {"rec_hour", t[0]}, {"rec_minute", t[1]}, {"rec_second", t[2]},
                         {"has_data", "true"}};
  if (rating)
    tags["rating"] = rating;
  return tags;
}
}

class tst_sort_images_set_proxy_model : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  images_table_model* model = nullptr;
  sort_images_set_proxy_model* proxy = nullptr;

  QString path(const QString& name) const { return dir.filePath(name); }

  // Rows are read back relative to the test folder, so they compare with names such as sub/a.jpg.
  QStringList proxy_order() const
  {
    QStringList names;
    for (int row = 0; row < proxy->rowCount(); ++row)
      names << QDir(dir.path()).relativeFilePath(proxy->index(row, 0).data().toString());
    return names;
  }

private slots:
  // Real (empty) files loaded through ExifTool, then metadata set in the store.
  void initTestCase()
  {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QStringList paths;
    for (const QString& name : added) {
      QFile file(path(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      paths << path(name);
    }
    model = new images_table_model(this);
    proxy = new sort_images_set_proxy_model(model, this);
    new QAbstractItemModelTester(proxy, this);
    model->add_images(paths);
    // Before any sort_by the proxy shows the rows in the order they were added.
    QCOMPARE(proxy_order(), added); // no sort before the first sort_by
    // Metadata goes in after loading, so the store's values, not the empty files, decide the
    // sorts.
    auto store = exif_cache::instance();
    store->set_tags(path("b.jpg"), recorded("2020-01-01", "10:00:00", "3"));
    store->set_tags(path("a.jpg"), recorded("2019-05-05", "08:00:00", "-1"));
    store->set_tags(path("C.jpg"), recorded("2020-01-01", "10:00:00", nullptr));
    store->set_tags(path("sub/a.jpg"), recorded("2018-01-01", "00:00:00", "3"));
    store->set_tags(path("d.jpg"), {{"has_data", "true"}});
  }

  void sorts_by_mode_data()
  {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    // Names compare without case, so C.jpg follows b.jpg; the two a.jpg names tie and the path
    // breaks the tie, the top-level file first.
    QTest::newRow("0 name ascending") << 0 << QStringList{"a.jpg", "sub/a.jpg", "b.jpg", "C.jpg", "d.jpg"};
    QTest::newRow("1 name descending") << 1 << QStringList{"d.jpg", "C.jpg", "b.jpg", "sub/a.jpg", "a.jpg"};
    // d.jpg has no date and comes first; b.jpg and C.jpg share a timestamp and go by name, which
    // stays ascending in the descending row too.
    QTest::newRow("2 date ascending") << 2 << QStringList{"d.jpg", "sub/a.jpg", "a.jpg", "b.jpg", "C.jpg"};
    QTest::newRow("3 date descending") << 3 << QStringList{"b.jpg", "C.jpg", "a.jpg", "sub/a.jpg", "d.jpg"};
    // The two 3-star images tie and go by name; the unrated C.jpg and d.jpg rank between 3 stars
    // and a.jpg's -1 in both directions.
    QTest::newRow("4 more stars first") << 4 << QStringList{"sub/a.jpg", "b.jpg", "C.jpg", "d.jpg", "a.jpg"};
    QTest::newRow("5 fewer stars first") << 5 << QStringList{"a.jpg", "C.jpg", "d.jpg", "sub/a.jpg", "b.jpg"};
    // Modes 7 and -1 give plain case-sensitive path order: C.jpg precedes a.jpg, and d.jpg
    // precedes sub/a.jpg.
    QTest::newRow("7 default path order") << 7 << QStringList{"C.jpg", "a.jpg", "b.jpg", "d.jpg", "sub/a.jpg"};
    QTest::newRow("-1 default path order") << -1 << QStringList{"C.jpg", "a.jpg", "b.jpg", "d.jpg", "sub/a.jpg"};
  }

  void sorts_by_mode()
  {
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    QSignalSpy changed(proxy, &sort_images_set_proxy_model::sort_order_changed);
    proxy->sort_by(mode);
    // Each sort_by emits sort_order_changed once, in every mode.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(proxy_order(), expected);
  }

  void user_order_puts_unlisted_images_first()
  {
    model->set_user_sorting_order({model->get_sorting_index(path("C.jpg")), model->get_sorting_index(path("b.jpg"))});
    proxy->sort_by(image_sort_type::user_defined);
    // The unlisted a.jpg, sub/a.jpg and d.jpg keep their source order ahead of the listed C.jpg
    // and then b.jpg.
    QCOMPARE(proxy_order(), QStringList({"a.jpg", "sub/a.jpg", "d.jpg", "C.jpg", "b.jpg"}));
    // In user-defined mode the list built is the model's stored order, two entries here, not one
    // per row.
    QCOMPARE(proxy->build_sorting_order_list(image_sort_type::user_defined), model->get_user_sorting_order());
  }

  void changed_user_order_reaches_the_next_sort()
  {
    model->set_user_sorting_order({model->get_sorting_index(path("d.jpg"))});
    proxy->sort_by(image_sort_type::user_defined);
    QCOMPARE(proxy_order().last(), QStringLiteral("d.jpg"));
    // Replacing the order between sorts must move the newly listed image to the end, so the proxy
    // may not keep the earlier list.
    model->set_user_sorting_order({model->get_sorting_index(path("a.jpg"))});
    proxy->sort_by(image_sort_type::user_defined);
    QCOMPARE(proxy_order().last(), QStringLiteral("a.jpg"));
  }

  void changed_metadata_reaches_the_next_sort()
  {
    auto store = exif_cache::instance();
    const auto before = store->get_tags(path("d.jpg"));
    proxy->sort_by(image_sort_type::rating_more_first);
    QCOMPARE(proxy_order().first(), QStringLiteral("sub/a.jpg"));
    store->set_tag(path("d.jpg"), "rating", "5");
    proxy->sort_by(image_sort_type::rating_more_first);
    QCOMPARE(proxy_order().first(), QStringLiteral("d.jpg"));
    // Restoring d.jpg's tags gives the later tests back its missing rating.
    store->set_tags(path("d.jpg"), before);
  }

  void empty_user_order_keeps_source_order()
  {
    model->set_user_sorting_order({});
    proxy->sort_by(image_sort_type::user_defined);
    // With nothing listed, every image counts as unlisted and the adding order stays.
    QCOMPARE(proxy_order(), added);
  }

  void sorting_order_list_follows_proxy_rows()
  {
    proxy->sort_by(image_sort_type::filename_descending);
    QList<int> expected;
    for (const QString& name : proxy_order())
      expected << model->get_sorting_index(path(name));
    QCOMPARE(proxy->build_sorting_order_list(image_sort_type::filename_descending), expected);
  }

  // Every field of the date and time decides in its turn, years before the common era
  // included; a date that does not exist orders with the missing ones, first.
  void dates_order_field_by_field()
  {
    QTemporaryDir folder;
    const QList<QPair<QString, orv::exif_tag_map>> files = {
        {"1.jpg", recorded("2020-01-01", "00:00:00", nullptr)},
        {"2.jpg", recorded("2019-12-31", "23:59:59", nullptr)},
        {"3.jpg", recorded("2019-12-31", "23:59:58", nullptr)},
        {"4.jpg", recorded("1-03-15", "12:00:00", nullptr)},
        {"5.jpg", recorded("2019-02-30", "12:00:00", nullptr)},
        {"6.jpg", recorded("2019-12-31", "23:58:59", nullptr)},
        {"7.jpg", recorded("2019-12-30", "24:00:00", nullptr)},
    };
    QStringList paths;
    for (const auto& file : files) {
      paths << folder.filePath(file.first);
      QFile f(paths.last());
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    images_table_model images;
    sort_images_set_proxy_model sorted(&images);
    images.add_images(paths);
    for (int i = 0; i < files.size(); ++i)
      exif_cache::instance()->set_tags(paths[i], files[i].second);
    // The year is set apart because recorded splits on '-', which would leave "-44-03-15" with an
    // empty first field; this replaces 4.jpg's year 1.
    exif_cache::instance()->set_tag(paths[3], "rec_year", "-44");
    sorted.sort_by(image_sort_type::recording_date_ascending);
    QStringList order;
    for (int row = 0; row < sorted.rowCount(); ++row)
      order << QFileInfo(sorted.index(row, 0).data().toString()).fileName();
    // 5.jpg (30 February) and 7.jpg (hour 24) come before even year -44, by name; then the minute
    // puts 6 before 3, the second puts 3 before 2, and the year puts 1 last.
    QCOMPARE(order, QStringList({"5.jpg", "7.jpg", "4.jpg", "6.jpg", "3.jpg", "2.jpg", "1.jpg"}));
  }

  void sorting_order_list_of_empty_proxy_is_empty()
  {
    images_table_model empty;
    sort_images_set_proxy_model empty_proxy(&empty);
    QVERIFY(empty_proxy.build_sorting_order_list(image_sort_type::recording_date_ascending).isEmpty());
  }

  void tie_break_rule_data()
  {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("less");
    QTest::newRow("names decide") << "a.jpg" << "b.jpg" << true << true;
    QTest::newRow("names decide, descending") << "a.jpg" << "b.jpg" << false << false;
    QTest::newRow("case differs: not equal") << "a.jpg" << "A.jpg" << true << true;
    QTest::newRow("equal names: paths decide") << "x.jpg" << "x.jpg" << true << true;
  }

  void tie_break_rule()
  {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, ascending);
    QFETCH(bool, less);
    // The /1/ and /2/ prefixes make the paths differ, so when the names tie the path decides, /1/
    // first.
    QCOMPARE(proxy->do_compare(a, b, "/1/" + a, "/2/" + b, ascending), less);
  }

  void new_images_keep_the_proxy_sorted()
  {
    proxy->sort_by(image_sort_type::filename_ascending);
    QFile file(path("0.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    model->add_images({path("0.jpg")});
    // An image added after sorting appears in place right away, with no further sort_by.
    QCOMPARE(proxy_order().first(), QStringLiteral("0.jpg"));
  }
};

ZT_TEST_MAIN(tst_sort_images_set_proxy_model)
#include "tst_sort_images_set_proxy_model.moc"
