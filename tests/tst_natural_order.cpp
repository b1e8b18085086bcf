/*
 * Checks compare_qstring_naturally as a strict less-than for natural ordering, in which runs of
 * digits compare as numbers. It also covers QString output to std::ostream and the start and stop
 * bookkeeping of app_nap_manager. Each natural_order row is compared in both directions, so a row
 * whose two flags are both false describes a pair the comparison treats as equivalent.
 */
#include "zt_test.h"

#include "orv/app_nap_manager.h"
#include "orv/natural_order.h"

#include <sstream>

class tst_natural_order : public QObject
{
  Q_OBJECT
private slots:
  void natural_order_data()
  {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("a_first");
    QTest::addColumn<bool>("b_first");
    QTest::newRow("2 before 10") << "img2.jpg" << "img10.jpg" << true << false;
    // The same numeric value written with different digit counts counts as neither before nor
    // after.
    QTest::newRow("leading zero unordered") << "img01.jpg" << "img1.jpg" << false << false;
    QTest::newRow("digit before letter") << "1abc" << "abc" << true << false;
    QTest::newRow("empty before text") << "" << "a" << true << false;
    QTest::newRow("two empty") << "" << "" << false << false;
    // Uppercase sorts before the lowercase form of the same letter.
    QTest::newRow("capital first") << "File" << "file" << true << false;
    QTest::newRow("prefix first") << "img" << "img1" << true << false;
    QTest::newRow("equal") << "a10b" << "a10b" << false << false;
    QTest::newRow("text after equal numbers") << "a10b" << "a10c" << true << false;
    // The Arabic-Indic digit two is read as the number 2, so it sorts before 10.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("a\u0662") << "a10" << true << false;
    // The second number is the largest unsigned 64-bit value, and the two still order by value.
    QTest::newRow("big numbers") << "x18446744073709551614" << "x18446744073709551615" << true << false;
  }

  void natural_order()
  {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, a_first);
    QFETCH(bool, b_first);
    QCOMPARE(orv::compare_qstring_naturally(a, b), a_first);
    QCOMPARE(orv::compare_qstring_naturally(b, a), b_first);
  }

  void sorting_with_natural_less()
  {
    QStringList names{"p10", "p2", "P3", "p1", "p02"};
    // stable_sort keeps p2 ahead of p02 because the comparison treats them as equal and p2 comes
    // first in the input.
    std::stable_sort(names.begin(), names.end(), orv::compare_qstring_naturally);
    QCOMPARE(names, (QStringList{"P3", "p1", "p2", "p02", "p10"}));
  }

  void qstring_output_is_utf8_with_zero_bytes()
  {
    std::ostringstream out;
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F") + QChar(0) + "e";
    out << text << '|';
    // The explicit length 9 keeps the embedded NUL: G and r are one byte each, ü and ß two bytes
    // each, then the NUL, e and '|'.
    QCOMPARE(out.str(), std::string("Gr\xC3\xBC\xC3\x9F\0e|", 9));
  }

  void app_nap_user_activity_once()
  {
    orv::app_nap_manager manager;
    // Stopping when nothing was started must do no harm.
    manager.stop_user();
    QVERIFY(!manager.user_running());
    manager.start_user("renaming");
    // A second start while already running keeps a single user activity, which one stop then ends.
    manager.start_user("renaming again");
    QVERIFY(manager.user_running());
    manager.stop_user();
    QVERIFY(!manager.user_running());
  }

  void app_nap_activities_are_independent()
  {
    orv::app_nap_manager manager;
    manager.start_user("work");
    manager.start_background("thumbnails");
    // Stopping the background activity leaves the user activity running, and background work can
    // be started again afterwards.
    manager.stop_background();
    QVERIFY(manager.user_running());
    QVERIFY(!manager.background_running());
    manager.start_background("more thumbnails");
    QVERIFY(manager.background_running());
  }
};

ZT_TEST_MAIN(tst_natural_order)
#include "tst_natural_order.moc"
