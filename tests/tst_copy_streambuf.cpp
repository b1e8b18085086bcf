/*
 * Tests a stream buffer that, once built on an ostream, holds written text in its put area and
 * forwards it to the stream's earlier buffer and to a log capture only on a flush, an endl or an
 * overflow. Detaching forwards the waiting text and gives the stream back its earlier buffer. The
 * capture keeps only its newest text within a limit and reports through take how much it dropped.
 */
#include "zt_test.h"

#include "orv/copy_streambuf.h"

#include <sstream>
#include <string>

namespace
{
// A stream with a copy buffer on it; `real` is the buffer the stream had before.
struct copied_stream
{
  std::stringbuf real;
  std::ostream stream{&real};
  orv::log_capture capture;
  // Declared last, so it is built after the stream and buffer it wraps and destroyed before them.
  orv::copy_streambuf copy{stream, capture};

  std::string captured()
  {
    // take reports dropped bytes through this; the tests here ignore it.
    std::size_t dropped = 0;
    return capture.take(dropped);
  }
};
}

class tst_copy_streambuf : public QObject
{
  Q_OBJECT
private slots:
  void text_waits_for_a_forwarding_point_data()
  {
    QTest::addColumn<int>("how");
    QTest::newRow("flush") << 0;
    QTest::newRow("endl") << 1;
    QTest::newRow("put_area_overflow") << 2;
  }

  void text_waits_for_a_forwarding_point()
  {
    QFETCH(int, how);
    copied_stream s;
    s.stream << "no line end";
    QCOMPARE(s.real.str(), std::string());
    QCOMPARE(s.captured(), std::string());
    std::string expected = "no line end";
    if (how == 0) {
      s.stream << std::flush;
    } else if (how == 1) {
      s.stream << std::endl;
      expected += "\n";
    } else {
      // Makes the total one character past put_area_size, so the put area must overflow.
      const std::string fill(orv::copy_streambuf::put_area_size - expected.size() + 1, 'x');
      s.stream << fill;
      expected += fill;
    }
    QCOMPARE(s.real.str(), expected);
    QCOMPARE(s.captured(), expected);
  }

  void exactly_a_full_put_area_still_waits()
  {
    copied_stream s;
    // Filling the put area exactly does not forward it; only the next character does.
    s.stream << std::string(orv::copy_streambuf::put_area_size, 'a');
    QCOMPARE(s.real.str(), std::string());
    s.stream << 'b';
    QCOMPARE(s.real.str().size(), orv::copy_streambuf::put_area_size + 1);
    QCOMPARE(s.real.str().back(), 'b');
  }

  void long_writes_go_out_in_chunks_of_1023()
  {
    copied_stream s;
    const std::string text(5000, 'z');
    s.stream << text;
    // Of 5000 characters, four full chunks (4092) are forwarded and 908 wait for the flush.
    QCOMPARE(s.real.str().size(), std::size_t(4 * 1023));
    s.stream.flush();
    QCOMPARE(s.real.str(), text);
    QCOMPARE(s.captured(), text);
  }

  void detach_forwards_waiting_text_and_restores_the_stream()
  {
    copied_stream s;
    s.stream << "pending";
    s.copy.detach();
    QCOMPARE(s.real.str(), std::string("pending"));
    QCOMPARE(s.captured(), std::string("pending"));
    QVERIFY(s.stream.rdbuf() == &s.real);
    // A writer that still holds the copy buffer passes straight through, without the capture.
    std::ostream late(&s.copy);
    late << "late" << std::flush;
    QCOMPARE(s.real.str(), std::string("pendinglate"));
    QCOMPARE(s.captured(), std::string());
  }

  void capture_keeps_the_newest_text_when_over_its_limit()
  {
    orv::log_capture capture;
    capture.set_limit(1000);
    for (int i = 0; i < 200; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      capture.append(line.data(), line.size());
    }
    std::size_t dropped = 0;
    const std::string kept = capture.take(dropped);
    QVERIFY(kept.size() <= 1000);
    QVERIFY(dropped > 0);
    QCOMPARE(dropped + kept.size(), std::size_t(10 * 7 + 90 * 8 + 100 * 9));
    QVERIFY(kept.rfind("line 199\n") == kept.size() - 9);
    QVERIFY(kept.compare(0, 5, "line ") == 0); // cut at a line start
    // The dropped count starts again from zero after each take.
    capture.take(dropped);
    QCOMPARE(dropped, std::size_t(0));
  }
};

ZT_TEST_MAIN(tst_copy_streambuf)
#include "tst_copy_streambuf.moc"
