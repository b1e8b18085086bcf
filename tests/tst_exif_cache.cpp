/*
 * Tests the shared EXIF tag store: one instance for the process, per-path tag maps, a generation
 * value that changes on every write, and whole-map replacement that a concurrent reader sees
 * consistently. All tests use the same instance, so each one uses its own path to avoid seeing
 * another test's tags.
 */
#include "zt_test.h"

#include "exif_cache.h"

#include <atomic>
#include <thread>

class tst_exif_cache : public QObject
{
  Q_OBJECT
private slots:
  void instance_is_one_store()
  {
    QVERIFY(exif_cache::instance());
    // instance() returns the same pointer each time, so all callers share one store.
    QCOMPARE(exif_cache::instance().get(), exif_cache::instance().get());
  }

  void unknown_path_gives_empty_map()
  {
    QVERIFY(exif_cache::instance()->get_tags(QStringLiteral("/never/loaded.jpg")).empty());
  }

  void set_tag_adds_and_replaces()
  {
    auto store = exif_cache::instance();
    const QString path = QStringLiteral("/a/set_tag.jpg");
    store->set_tag(path, QStringLiteral("iso"), QStringLiteral("100"));
    store->set_tag(path, QStringLiteral("iso"), QStringLiteral("200"));
    store->set_tag(path, QStringLiteral("lens"), QStringLiteral("L"));
    const auto tags = store->get_tags(path);
    // Setting a tag twice replaces its value instead of adding a second entry, so two tags remain.
    QCOMPARE(tags.size(), size_t(2));
    QCOMPARE(tags.at(QStringLiteral("iso")), QStringLiteral("200"));
  }

  void set_tags_replaces_the_whole_map()
  {
    auto store = exif_cache::instance();
    const QString path = QStringLiteral("/a/set_tags.jpg");
    store->set_tag(path, QStringLiteral("old"), QStringLiteral("x"));
    store->set_tags(path, {{QStringLiteral("new"), QStringLiteral("y")}});
    const orv::exif_tag_map expected{{QStringLiteral("new"), QStringLiteral("y")}};
    // Unlike set_tag, set_tags drops every tag absent from the new map.
    QVERIFY(store->get_tags(path) == expected);
  }

  void every_write_changes_the_generation()
  {
    auto store = exif_cache::instance();
    const auto before = store->generation();
    store->set_tag(QStringLiteral("/a/g.jpg"), QStringLiteral("iso"), QStringLiteral("1"));
    const auto middle = store->generation();
    // Writing an empty map also counts as a write.
    store->set_tags(QStringLiteral("/a/g.jpg"), {});
    QVERIFY(middle != before);
    QVERIFY(store->generation() != middle);
    const auto after = store->generation();
    store->get_tags(QStringLiteral("/a/g.jpg"));
    // Reads leave the generation unchanged, so comparing it tells whether anything was written
    // since.
    QCOMPARE(store->generation(), after);
  }

  // A reader polling while a file is reloaded sees a complete map whenever has_data is set.
  void reader_never_sees_a_half_written_map()
  {
    auto store = exif_cache::instance();
    const QString path = QStringLiteral("/a/concurrent.jpg");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // Any map seen with has_data true but without exactly three entries would be a partly written
    // one.
    std::thread reader([&] {
      while (!stop) {
        const auto tags = store->get_tags(path);
        const auto mark = tags.find(QStringLiteral("has_data"));
        if (mark != tags.end() && mark->second == QLatin1String("true") && tags.size() != 3)
          ++torn;
      }
    });
    // 2000 full replacements give the reader many chances to catch one mid-write.
    for (int i = 0; i < 2000; ++i) {
      const QString v = QString::number(i);
      store->set_tags(path, {{QStringLiteral("iso"), v}, {QStringLiteral("lens"), v}, {QStringLiteral("has_data"), QStringLiteral("true")}});
    }
    // stop is atomic, so the reader's loop sees the change and ends before the join.
    stop = true;
    reader.join();
    QCOMPARE(torn.load(), 0);
  }
};

ZT_TEST_MAIN(tst_exif_cache)
#include "tst_exif_cache.moc"
