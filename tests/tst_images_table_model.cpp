/*
 * Drives images_table_model against real JPEG files written into a temporary folder, with exiftool
 * adding tags to one of them and a fixed modification time given to another. Tag values are read
 * back through the exif_cache singleton, which outlives each model, so later tests see what
 * earlier loads stored. Other cases watch the signals and rows of the model while paths are added
 * twice, removed, cleared or added from an event that fires inside a running load, with
 * QAbstractItemModelTester checking consistency throughout.
 */
#include "zt_test.h"

#include "exif_cache.h"
#include "fixtures.h"
#include "filenames_list_model.h"
#include "images_table_model.h"
#include "sort_images_set_proxy_model.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

namespace
{
// Returns "<absent>" when the key is missing, so a check against an empty QString shows the key is
// present with no value rather than missing.
QString tag(const QString& path, const char* key)
{
  const auto tags = exif_cache::instance()->get_tags(path);
  const auto it = tags.find(QLatin1String(key));
  return it == tags.end() ? QStringLiteral("<absent>") : it->second;
}
}

class tst_images_table_model : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString tagged, plain, second;

  QString make(const QString& name)
  {
    const QString path = dir.filePath(name);
    // qFatal ends the whole run, since every later test depends on these files.
    if (!zt::test::make_image(path))
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }

private slots:
  void initTestCase()
  {
    // With UTC and tzset the file time set below comes back unchanged on any machine: 06:07:08
    // gives rec_hour "06".
    qputenv("TZ", "UTC");
    tzset();
    // exiftool must be available; without it the tags below cannot be written.
    QVERIFY(!zt::test::exiftool_script().isEmpty());
    tagged = make(QStringLiteral("tagged photo.jpg"));
    plain = make(QStringLiteral("plain.jpg"));
    second = make(QStringLiteral("second.jpg"));
    const QString out = zt::test::run_exiftool(
        {"-DateTimeOriginal=2019:07:04 13:45:09", "-XMP:Rating=4", "-FNumber=5.6", "-ISO=200", "-FocalLength=50",
         "-Model=X100V", "-LensModel=EF 24-70mm f/2.8L", "-ExposureTime=1/250", "-Orientation#=6",
         "-UserComment=hello", tagged});
    // exiftool reports how many files it changed; any other output means the tags were not
    // written.
    QVERIFY(out.contains(QLatin1String("1 image files updated")));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // plain has no EXIF record time, so its rec_ values must come from this modification time.
    QVERIFY(file.setFileTime(QDateTime(QDate(2021, 3, 5), QTime(6, 7, 8), Qt::UTC), QFileDevice::FileModificationTime));
  }

  void loads_metadata_of_real_files()
  {
    images_table_model model;
    QAbstractItemModelTester tester(&model);
    model.add_images({tagged, plain});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(tag(tagged, "has_data"), QStringLiteral("true"));
    QCOMPARE(tag(tagged, "rec_year"), QStringLiteral("2019"));
    QCOMPARE(tag(tagged, "rec_month"), QStringLiteral("07"));
    QCOMPARE(tag(tagged, "rec_second"), QStringLiteral("09"));
    QCOMPARE(tag(tagged, "rating"), QStringLiteral("4"));
    QCOMPARE(tag(tagged, "fstop"), QStringLiteral("5.6"));
    QCOMPARE(tag(tagged, "iso"), QStringLiteral("200"));
    // The focal length comes back with one decimal, while "5.6" and "200" keep their written form.
    QCOMPARE(tag(tagged, "focal_length"), QStringLiteral("50.0"));
    QCOMPARE(tag(tagged, "camera"), QStringLiteral("X100V"));
    QCOMPARE(tag(tagged, "lens"), QStringLiteral("EF 24-70mm f/2.8L"));
    QCOMPARE(tag(tagged, "shutter_speed_fractional"), QStringLiteral("1/250"));
    // The decimal shutter speed is 1/250 as the nearest float, printed in full.
    QCOMPARE(tag(tagged, "shutter_speed_decimal"), QStringLiteral("0.0040000001899898052215576171875"));
    // Orientation was written as the numeric value 6 and comes back as its text form.
    QCOMPARE(tag(tagged, "orientation"), QStringLiteral("Rotate 90 CW"));
    QCOMPARE(tag(tagged, "user_comment"), QStringLiteral("hello"));
    QCOMPARE(tag(tagged, "image_w"), QStringLiteral("64"));
    QCOMPARE(tag(plain, "has_data"), QStringLiteral("true"));
    QCOMPARE(tag(plain, "rec_year"), QStringLiteral("2021"));
    QCOMPARE(tag(plain, "rec_hour"), QStringLiteral("06"));
    // plain has no rating: the key is present but empty.
    QCOMPARE(tag(plain, "rating"), QString());
  }

  void unreadable_file_is_still_added()
  {
    images_table_model model;
    const QString missing = dir.filePath(QStringLiteral("gone.jpg"));
    // A missing file still makes a row; has_data is "true" even though nothing could be read, and
    // camera is empty.
    model.add_images({missing});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(tag(missing, "has_data"), QStringLiteral("true"));
    QCOMPARE(tag(missing, "camera"), QString());
  }

  // Several reads are in flight at once: each file still gets its own tags, and a file that
  // cannot be read between readable ones spoils neither them nor the order.
  void each_file_of_a_long_batch_gets_its_own_tags()
  {
    QStringList batch;
    QStringList arguments;
    // Indices 1, 4, 7 and 10 are only paths that are never created; the other files each get a
    // distinct camera model.
    for (int i = 0; i < 12; ++i) {
      if (i % 3 == 1) {
        batch << dir.filePath(QStringLiteral("batch_missing_%1.jpg").arg(i));
        continue;
      }
      batch << make(QStringLiteral("batch_%1.jpg").arg(i));
      // -execute ends each command, so one exiftool run writes each file with its own model.
      arguments << QStringLiteral("-Model=camera %1").arg(i) << batch.last() << QStringLiteral("-execute");
    }
    QVERIFY(zt::test::run_exiftool(arguments).contains(QLatin1String("1 image files updated")));
    images_table_model model;
    model.add_images(batch);
    // The model keeps the batch order, unreadable paths included.
    QCOMPARE(model.get_file_names(), batch);
    for (int i = 0; i < batch.size(); ++i) {
      QCOMPARE(tag(batch.at(i), "has_data"), QStringLiteral("true"));
      QCOMPARE(tag(batch.at(i), "camera"), i % 3 == 1 ? QString() : QStringLiteral("camera %1").arg(i));
    }
  }

  void new_rows_appear_in_one_insertion_each_path_once()
  {
    images_table_model model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The repeated plain is dropped within the same call, so two rows arrive in a single
    // rowsInserted.
    model.add_images({plain, second, plain});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.get_file_names(), QStringList({plain, second}));
    // Qt::UserRole gives the row number in any column, while the display data of column 1 is
    // empty.
    QCOMPARE(model.index(0, 0).data(Qt::UserRole).toInt(), 0);
    QCOMPARE(model.index(1, 1).data(Qt::UserRole).toInt(), 1);
    QVERIFY(!model.index(1, 1).data().isValid());
  }

  void paths_already_held_change_nothing()
  {
    images_table_model model;
    model.add_images({plain});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // A path already held adds no row and emits no rowsInserted.
    model.add_images({plain});
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.rowCount(), 1);
  }

  void sorting_indices_keep_growing()
  {
    images_table_model model;
    // plain gets index 0 and second 1; plain added again gets 2, so indices are not reused after
    // removal.
    model.add_images({plain, second});
    model.remove_image(plain);
    model.add_images({plain});
    QCOMPARE(model.get_sorting_index(plain), 2);
    // A path never added gives 0.
    QCOMPARE(model.get_sorting_index(dir.filePath("never.jpg")), 0);
    model.clear_model();
    QCOMPARE(model.rowCount(), 0);
    model.add_images({second});
    // clear_model empties the rows but not the counter, so second comes back with 3.
    QCOMPARE(model.get_sorting_index(second), 3);
    QCOMPARE(model.image_name(0), second);
  }

  void removing_an_unknown_path_sends_nothing()
  {
    images_table_model model;
    model.add_images({plain});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    // Removing an unknown path emits no rowsAboutToBeRemoved and leaves the row count alone.
    model.remove_image(dir.filePath("never.jpg"));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.rowCount(), 1);
  }

  void clearing_keeps_the_store()
  {
    images_table_model model;
    model.add_images({tagged});
    model.clear_model();
    // Tags stay in exif_cache after clear_model.
    QCOMPARE(tag(tagged, "camera"), QStringLiteral("X100V"));
  }

  void user_order_is_stored()
  {
    images_table_model model;
    model.set_user_sorting_order({2, 0, 1});
    QCOMPARE(model.get_user_sorting_order(), QList<int>({2, 0, 1}));
  }

  // Events processed between files (a new sort mode, a removal) see a consistent model.
  void sort_and_removal_during_a_load()
  {
    images_table_model model;
    sort_images_set_proxy_model proxy(&model);
    filenames_list_model names(&proxy);
    QAbstractItemModelTester model_tester(&model);
    QAbstractItemModelTester proxy_tester(&proxy);
    QAbstractItemModelTester names_tester(&names);
    model.add_images({second});
    bool fired = false;
    // A zero-delay timer fires only if add_images processes events between files, so fired proves
    // that happened; it changes the sort and removes the already loaded second mid-load.
    QTimer::singleShot(0, &model, [&] {
      proxy.sort_by(image_sort_type::filename_descending);
      model.remove_image(second);
      fired = true;
    });
    model.add_images({plain, tagged});
    QVERIFY(fired);
    // After the removal plain and tagged remain; descending by file name puts "tagged photo.jpg"
    // first, and the names model shows the bare file name.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(proxy.rowCount(), 2);
    QCOMPARE(names.rowCount(), 2);
    QCOMPARE(proxy.index(0, 0).data().toString(), tagged);
    QCOMPARE(names.index(1, 0).data().toString(), QStringLiteral("plain.jpg"));
  }

  void load_started_during_a_load_adds_each_path_once()
  {
    images_table_model model;
    QAbstractItemModelTester tester(&model);
    // The nested call adds second and plain while the outer call is loading plain; plain ends up
    // once, three rows in total.
    QTimer::singleShot(0, &model, [&] { model.add_images({second, plain}); });
    model.add_images({plain, tagged});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.get_file_names().count(plain), 1);
  }
};

ZT_TEST_MAIN(tst_images_table_model)
#include "tst_images_table_model.moc"
