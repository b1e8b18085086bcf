#include "zt_test.h"

#include "rename_plan.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace
{
// Each file holds its own original name, so every move can be traced afterwards.
void make_files(const QString& dir, const QStringList& names)
{
  for (const auto& name : names) {
    QFile f(dir + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(name.toUtf8());
  }
}

// Folder contents as "name=original" pairs, sorted.
QStringList contents(const QString& dir)
{
  QStringList out;
  for (const auto& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    QFile f(info.absoluteFilePath());
    f.open(QIODevice::ReadOnly);
    out << info.fileName() + "=" + QString::fromUtf8(f.readAll());
  }
  return out;
}

// An empty name stands for the empty path.
QString in_dir(const QString& dir, const QString& name)
{
  return name.isEmpty() ? QString() : dir + "/" + name;
}

std::map<QString, QString> in_dir(const QString& dir, const QList<QPair<QString, QString>>& pairs)
{
  std::map<QString, QString> m;
  for (const auto& p : pairs)
    m[in_dir(dir, p.first)] = in_dir(dir, p.second);
  return m;
}

QStringList failed_paths(const rename_result& result)
{
  QStringList paths;
  for (const auto& failure : result.failures)
    paths << failure.path;
  return paths;
}
}

using pair_list = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(pair_list)

class tst_rename_plan : public QObject
{
  Q_OBJECT
private slots:
  void batch_renames_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("duplicates");

    QTest::newRow("renumber up") << QStringList{"1", "2", "3"} << pair_list{{"1", "2"}, {"2", "3"}, {"3", "4"}}
                                 << QStringList{"2=1", "3=2", "4=3"} << 0 << 0;
    QTest::newRow("renumber down") << QStringList{"2", "3", "4"} << pair_list{{"2", "1"}, {"3", "2"}, {"4", "3"}}
                                   << QStringList{"1=2", "2=3", "3=4"} << 0 << 0;
    QTest::newRow("swap") << QStringList{"a", "b"} << pair_list{{"a", "b"}, {"b", "a"}}
                          << QStringList{"a=b", "b=a"} << 0 << 0;
    QTest::newRow("three cycle plus chain")
        << QStringList{"a", "b", "c", "d"} << pair_list{{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "e"}}
        << QStringList{"a=c", "b=a", "c=b", "e=d"} << 0 << 0;
    QTest::newRow("outside target kept") << QStringList{"a", "x"} << pair_list{{"a", "x"}}
                                         << QStringList{"a=a", "x=x"} << 1 << 1;
    QTest::newRow("chain stops at outside target")
        << QStringList{"a", "b", "x"} << pair_list{{"a", "b"}, {"b", "x"}} << QStringList{"a=a", "b=b", "x=x"} << 2 << 2;
    QTest::newRow("own name") << QStringList{"a"} << pair_list{{"a", "a"}} << QStringList{"a=a"} << 0 << 0;
    QTest::newRow("own name beside a rename")
        << QStringList{"a", "b"} << pair_list{{"a", "a"}, {"b", "c"}} << QStringList{"a=a", "c=b"} << 0 << 0;
    QTest::newRow("missing source") << QStringList{"b"} << pair_list{{"a", "c"}} << QStringList{"b=b"} << 1 << 0;
  }

  void batch_renames()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    const auto result = execute_renames(in_dir(dir.path(), renames));
    QTEST(contents(dir.path()), "expected");
    QTEST(result.failed, "failed");
    QTEST(result.duplicate_names, "duplicates");
    const int moves = int(std::count_if(renames.begin(), renames.end(), [](const auto& p) { return p.first != p.second; }));
    QCOMPARE(result.total, moves);
    QCOMPARE(int(result.done.size()), moves - result.failed);
    QCOMPARE(int(result.failures.size()), result.failed);
    QVERIFY(!result.refused_duplicate_targets);
  }

  void failed_entries_are_named()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b", "x"});
    const auto result = execute_renames(in_dir(dir.path(), {{"a", "x"}, {"b", "c"}}));
    QCOMPARE(failed_paths(result), QStringList{dir.path() + "/a"});
  }

  // Two entries with one target: nothing moves, nothing throws, every entry is reported.
  void duplicate_targets_refuse_the_batch_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<int>("entries");

    QTest::newRow("cycle sharing a target") << QStringList{"a", "c", "d"}
                                            << pair_list{{"a", "c"}, {"c", "d"}, {"d", "c"}} << 3;
    QTest::newRow("two into one free name") << QStringList{"a", "b"} << pair_list{{"a", "x"}, {"b", "x"}} << 2;
    QTest::newRow("chain end shared") << QStringList{"a", "b", "d"}
                                      << pair_list{{"a", "b"}, {"b", "c"}, {"d", "c"}} << 3;
    QTest::newRow("onto a name that stays") << QStringList{"a", "b"} << pair_list{{"a", "a"}, {"b", "a"}} << 1;
    QTest::newRow("swap plus intruder") << QStringList{"a", "b", "e"}
                                        << pair_list{{"a", "b"}, {"b", "a"}, {"e", "a"}} << 3;
    QTest::newRow("two empty names") << QStringList{"a", "b"} << pair_list{{"a", ""}, {"b", ""}} << 2;
    QTest::newRow("empty name as source and twice as target")
        << QStringList{"a", "c"} << pair_list{{"a", ""}, {"", "c"}, {"c", ""}} << 3;
  }

  void duplicate_targets_refuse_the_batch()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QFETCH(int, entries);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    const QStringList before = contents(dir.path());
    rename_result result;
    try {
      result = execute_renames(in_dir(dir.path(), renames));
    } catch (...) {
      QFAIL("execute_renames threw");
    }
    QCOMPARE(contents(dir.path()), before);
    QVERIFY(result.refused_duplicate_targets);
    QCOMPARE(result.total, entries);
    QCOMPARE(result.failed, entries);
    QCOMPARE(int(result.failures.size()), entries);
    QVERIFY(result.done.empty());
  }

  // The entry with no new name fails before anything moves; the others go on.
  void empty_new_name_fails_alone()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b"});
    const auto result = execute_renames(in_dir(dir.path(), {{"a", ""}, {"b", "c"}}));
    QCOMPARE(contents(dir.path()), (QStringList{"a=a", "c=b"}));
    QCOMPARE(result.total, 2);
    QCOMPARE(failed_paths(result), QStringList{dir.path() + "/a"});
    QVERIFY(result.failures.front().why == rename_failure::cause::empty_name);
  }

  // Each failed entry carries why it failed; the partners of a failed cycle say so too.
  void failures_carry_their_reason_data()
  {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<pair_list>("renames");
    QTest::addColumn<QStringList>("reasons"); // per failed entry, in the order handled

    const QString long_name = QString(250, 'n');
    QTest::newRow("target taken") << QStringList{"a", "x"} << pair_list{{"a", "x"}}
                                  << QStringList{"a file with the new name already exists"};
    QTest::newRow("source gone") << QStringList{} << pair_list{{"a", "b"}} << QStringList{"the file is gone"};
    QTest::newRow("name too long") << QStringList{"a"} << pair_list{{"a", long_name + ".jpeg.x"}}
                                   << QStringList{"the new name is too long"};
    QTest::newRow("empty name") << QStringList{"a"} << pair_list{{"a", ""}} << QStringList{"the new name is empty"};
    QTest::newRow("shared name") << QStringList{"a", "b"} << pair_list{{"a", "x"}, {"b", "x"}}
                                 << QStringList{"another file would get the same name", "another file would get the same name"};
    QTest::newRow("swap with a busy file")
        << QStringList{"a", "busy"} << pair_list{{"a", "busy"}, {"busy", "a"}}
        << QStringList{"it swaps names with a file that could not be renamed",
                       "the file stayed in use by the thumbnail maker"};
  }

  void failures_carry_their_reason()
  {
    QFETCH(QStringList, files);
    QFETCH(pair_list, renames);
    QTemporaryDir dir;
    make_files(dir.path(), files);
    rename_hooks hooks;
    hooks.wait_until_free = [](const QString& source) { return !source.endsWith("/busy"); };
    const auto result = execute_renames(in_dir(dir.path(), renames), hooks);
    QStringList reasons;
    for (const auto& failure : result.failures)
      reasons << failure_reason(failure, false);
    QTEST(reasons, "reasons");
  }

  void failed_cycle_is_turned_back()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b", "c"});
    rename_hooks hooks;
    // The last file of the cycle stays busy: nothing may move, nothing may stay hidden.
    hooks.wait_until_free = [&](const QString& source) { return !source.endsWith("/b"); };
    const auto result = execute_renames(in_dir(dir.path(), {{"a", "b"}, {"b", "c"}, {"c", "a"}}), hooks);
    QCOMPARE(contents(dir.path()), (QStringList{"a=a", "b=b", "c=c"}));
    QCOMPARE(result.failed, 3);
    QVERIFY(result.done.empty());
  }

  void undo_of_done_map_restores()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"1", "2", "3", "x"});
    const auto done = execute_renames(in_dir(dir.path(), {{"1", "2"}, {"2", "3"}, {"3", "4"}})).done;
    std::map<QString, QString> undo;
    for (const auto& [from, to] : done)
      undo[to] = from;
    const auto back = execute_renames(undo);
    QCOMPARE(back.failed, 0);
    QCOMPARE(contents(dir.path()), (QStringList{"1=1", "2=2", "3=3", "x=x"}));
  }

  void progress_counts_every_entry()
  {
    QTemporaryDir dir;
    make_files(dir.path(), {"a", "b", "c"});
    QList<int> seen;
    rename_hooks hooks;
    hooks.progress = [&](int n) { seen << n; };
    execute_renames(in_dir(dir.path(), {{"a", "b"}, {"b", "a"}, {"c", "d"}}), hooks);
    QCOMPARE(seen, (QList<int>{1, 2, 3}));
  }
};

ZT_TEST_MAIN(tst_rename_plan)
#include "tst_rename_plan.moc"
