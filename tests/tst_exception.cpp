/*
 * Tests small orv utilities: the exception type and assert_throw, global_storage's get, set and
 * remove, and scope_timer's printed report. Each test wraps std::cerr or std::cout in a
 * stream_capture and compares its text() with what the code under test printed.
 */
#include "zt_test.h"
#include "stream_capture.h"

#include "orv/exception.h"
#include "orv/global_storage.h"
#include "orv/scope_timer.h"

#include <iostream>
#include <sstream>

using capture = zt::test::stream_capture;

class tst_exception : public QObject
{
  Q_OBJECT
private slots:
  void exception_writes_message_when_made()
  {
    capture err(std::cerr);
    // Constructing the exception already prints its message with a newline, before anything is
    // thrown.
    orv::exception e("ERROR: unsupported image conversion.");
    QCOMPARE(err.text(), std::string("ERROR: unsupported image conversion.\n"));
    QCOMPARE(std::string(e.what()), std::string("ERROR: unsupported image conversion."));
  }

  void assert_true_does_nothing()
  {
    capture err(std::cerr);
    // A true condition prints nothing, even with null text arguments.
    orv::assert_throw(true, nullptr, 1, nullptr, nullptr);
    QVERIFY(err.text().empty());
  }

  void assert_false_throws_exact_text()
  {
    capture err(std::cerr);
    try {
      // The thrown value is a std::string, and the same text goes to std::cerr; the line number is
      // printed as given, negative included.
      orv::assert_throw(false, "a/b.cpp", -12, "void f(int)", "x > 0");
      QFAIL("no throw");
    } catch (const std::string& text) {
      const std::string expected = "assert \"x > 0\" failed at a/b.cpp:-12 in void f(int)\n";
      QCOMPARE(text, expected);
      QCOMPARE(err.text(), expected);
    }
  }

  void global_storage_default_and_set()
  {
    using store = orv::global_storage<std::string, int>;
    // get with a default returns that default without storing it, as the empty data() shows.
    QCOMPARE(store::get("custom_core_count", 7), 7);
    QVERIFY(store::data().empty());
    store::set("custom_core_count", 3);
    QCOMPARE(store::get("custom_core_count", 7), 3);
    // The key is removed so the shared static store is empty again for any later test.
    store::remove("custom_core_count");
  }

  void scope_timer_report_lines()
  {
    capture out(std::cout);
    {
      orv::scope_timer timer("load");
      timer.step("read", 0);
      timer.step("decode", 0);
    }
    const QStringList lines = QString::fromStdString(out.text()).split('\n', Qt::SkipEmptyParts);
    // The report has one line for the name, one indented line per step numbered from 0, and a
    // closing line ending in "to end".
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].endsWith(" \t<- load"));
    QVERIFY(lines[1].startsWith("  ") && lines[1].endsWith(" \t<- 0 read"));
    QVERIFY(lines[2].endsWith(" \t<- 1 decode"));
    QVERIFY(lines[3].endsWith(" to end"));
  }

  void scope_timer_unnamed_and_disabled()
  {
    capture out(std::cout);
    {
      orv::scope_timer quiet("x");
      // With enabled cleared, nothing is printed on destruction.
      quiet.enabled = false;
    }
    QVERIFY(out.text().empty());
    { orv::scope_timer timer; }
    // A timer without a name reports under "timer", in a single line.
    QVERIFY(QString::fromStdString(out.text()).startsWith("timer time: "));
    QCOMPARE(QString::fromStdString(out.text()).count('\n'), 1);
  }
};

ZT_TEST_MAIN(tst_exception)
#include "tst_exception.moc"
