/*
 * Tests the image drop area: which paths a dropped list of URLs turns into, what gets logged for
 * skipped entries, and which drag contents it accepts. Each test function redirects std::cout to a
 * string stream in init and restores it in cleanup, so output() holds only that function's log
 * lines. initTestCase builds a folder with three visible files, one hidden file and a subfolder,
 * plus a single file beside it. drop sends a widget an enter event and a drop event, then reads
 * the files_dropped signal.
 */
#include "zt_test.h"

#include "drop_images_widget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <iostream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Creates a one-byte file; a failed open fails the calling test through QVERIFY.
void touch(const QString& path)
{
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("x");
}

QUrl url_of(const QString& path)
{
  return QUrl::fromLocalFile(path);
}
}

// Standard output is captured for every test function: the drop area logs there.
class tst_drop_images_widget : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  std::ostringstream out;
  // The buffer cout had before init, kept so cleanup can put it back; leaving it swapped would
  // send later output into this object's stream.
  std::streambuf* old_buffer = nullptr;

  QString path(const QString& name) const { return dir.filePath(name); }
  QString output() const { return QString::fromStdString(out.str()); }

  // Sends enter and drop as a desktop would; returns the one files_dropped emission.
  QStringList drop(QMimeData* data)
  {
    drop_images_widget widget;
    // Drops are ignored unless the widget accepts them, so accepting is switched on explicitly.
    widget.setAcceptDrops(true);
    QSignalSpy spy(&widget, &drop_images_widget::files_dropped);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &dropped);
    // The events only point at the mime data, so it is freed after both have been handled.
    delete data;
    // Returning a marker string instead of failing here lets the caller's QCOMPARE show which case
    // went wrong.
    if (spy.count() != 1 || !dropped.isAccepted())
      return {QStringLiteral("<no single accepted drop>")};
    return spy.at(0).at(0).toStringList();
  }

  QStringList drop_urls(const QList<QUrl>& urls)
  {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return drop(data);
  }

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("pictures/sub"));
    for (const char* name : {"pictures/a.jpg", "pictures/b.png", "pictures/c.tif", "pictures/.hidden.jpg",
                             "pictures/sub/d.jpg", "single.jpg"})
      touch(path(name));
  }

  void init()
  {
    out.str({});
    old_buffer = std::cout.rdbuf(out.rdbuf());
  }

  void cleanup() { std::cout.rdbuf(old_buffer); }

  void folder_gives_its_visible_files_only()
  {
    QStringList files = drop_urls({url_of(path("pictures"))});
    files.sort();
    // Hidden files and the contents of the subfolder are left out; the order is not relied on,
    // hence the sort.
    QCOMPARE(files, QStringList({path("pictures/a.jpg"), path("pictures/b.png"), path("pictures/c.tif")}));
  }

  void file_and_its_folder_list_the_file_twice()
  {
    const QStringList files = drop_urls({url_of(path("pictures/a.jpg")), url_of(path("pictures"))});
    QCOMPARE(files.count(path("pictures/a.jpg")), 2);
    QCOMPARE(files.first(), path("pictures/a.jpg"));
    // Entries keep drop order and are not deduplicated: a.jpg, then the three files of the folder,
    // four in all.
    QCOMPARE(files.size(), 4);
  }

  void web_address_is_logged_and_skipped()
  {
    const QStringList files = drop_urls({QUrl("https://example.org/photo.jpg"), url_of(path("single.jpg"))});
    QCOMPARE(files, QStringList({path("single.jpg")}));
    QCOMPARE(output(), QString("[Info] https://example.org/photo.jpg is not a local file... skipping\n"));
  }

  void missing_path_is_logged_and_left_out()
  {
    const QString missing = path("gone.jpg");
    QCOMPARE(drop_urls({url_of(missing)}), QStringList());
    QCOMPARE(output(), "[Info] Ignoring " + missing + ": Not a file!\n");
  }

  // A folder that can't be read gives no files and a line with the system's reason: here no
  // descriptor is free for it.
  void unreadable_folder_is_told()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("UndefinedBehaviorSanitizer reads memory through a pipe, and with no descriptor free it reports every "
          "object it checks as invalid");
#endif
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup returns the lowest free descriptor; making that number the soft limit leaves no
    // descriptor for opening the folder.
    const int lowest_free = dup(0);
    QVERIFY(lowest_free >= 0);
    close(lowest_free);
    QVERIFY(zt::test::set_soft_limit(RLIMIT_NOFILE, rlim_t(lowest_free)));
    const QStringList files = drop_images_widget::collect_paths({path("pictures")});
    // The limit is restored before any assertion, so a failure cannot leave the rest of the
    // process without descriptors.
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &before), 0);
    QCOMPARE(files, QStringList());
    // The log line carries the system's text for the error.
    QCOMPARE(output(), "[Error] The folder " + path("pictures") + " can't be read: Too many open files\n");
  }

  void enter_accepts_uri_lists_only_data()
  {
    QTest::addColumn<bool>("with_urls");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("uri_list") << true << true;
    QTest::newRow("plain_text") << false << false;
  }

  void enter_accepts_uri_lists_only()
  {
    QFETCH(bool, with_urls);
    QFETCH(bool, accepted);
    QMimeData data;
    if (with_urls)
      data.setUrls({url_of(path("single.jpg"))});
    else
      data.setText(path("single.jpg"));
    drop_images_widget widget;
    widget.setAcceptDrops(true);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is cleared first so that its accepted state afterwards reflects only the widget's
    // handler.
    enter.ignore();
    QApplication::sendEvent(&widget, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
  }
};

ZT_TEST_MAIN(tst_drop_images_widget)
#include "tst_drop_images_widget.moc"
