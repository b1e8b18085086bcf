#include "dng_fixture.h"
#include "processes.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/decode_helper.h"
#include "orv/raw_decoder.h"

#include <QElapsedTimer>

#include <csignal>
#include <future>
#include <vector>

namespace
{
using bytes = std::vector<unsigned char>;

orv::raw_decode_result decode(const bytes& data)
{
  std::vector<unsigned char> pixels;
  return orv::decode_raw(data.data(), data.size(), 0x140, [&pixels](int width, int height) {
    pixels.resize(std::size_t(width) * std::size_t(height) * 6);
    return orv::raw_target{pixels.data(), std::ptrdiff_t(width) * 6};
  });
}

// The helper's worker busy with a decode that keeps a processor busy; 0 when none is seen.
qint64 running_decode()
{
  QElapsedTimer clock;
  clock.start();
  qint64 worker = 0;
  while (!worker && clock.elapsed() < 15000)
    if (const qint64 helper = orv::decode_helper_pid())
      worker = zt::test::busy_child(helper, 1000);
  return worker;
}
}

class tst_decode_helper : public QObject
{
  Q_OBJECT

private slots:
  // However a decode's process or the helper itself ends or stops in mid-decode (here LibRaw
  // walking the Phase One file's endless directory), that decode is refused with the reason,
  // this process goes on, and the next decode works.
  void decode_ended_from_outside_is_a_refusal_data()
  {
    QTest::addColumn<bool>("whole_helper");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("aborted") << false << SIGABRT << "the RAW decoder ended on signal 6 (SIGABRT)";
    QTest::newRow("killed") << false << SIGKILL << "the RAW decoder ended on signal 9 (SIGKILL)";
    QTest::newRow("stopped") << false << SIGSTOP << "the RAW decoder took longer than";
    QTest::newRow("helper_killed") << true << SIGKILL << "the decoder helper ended during the decode";
    QTest::newRow("helper_stopped") << true << SIGSTOP << "the decoder helper stopped answering";
  }
  void decode_ended_from_outside_is_a_refusal()
  {
    QFETCH(bool, whole_helper);
    QFETCH(int, signal);
    QFETCH(QString, reason);
    const bytes hanging = zt::test::phase_one_loop();
    auto refused = std::async(std::launch::async, [&hanging] { return decode(hanging); });
    const qint64 decoding = running_decode(), helper = orv::decode_helper_pid();
    QVERIFY(decoding != 0);
    ::kill(pid_t(whole_helper ? helper : decoding), signal);
    const orv::raw_decode_result result = refused.get();
    QVERIFY(!result.ok);
    QVERIFY2(QString::fromStdString(result.refusal).startsWith(reason), result.refusal.c_str());
    QTRY_VERIFY(zt::test::process_gone(decoding));
    if (whole_helper)
      QTRY_VERIFY(zt::test::process_gone(helper));
    QVERIFY(decode(zt::test::sample_dng()).ok);
  }

  // A decode that commits more than its cap fails there, as a refusal; the next decode works.
  void decode_past_its_memory_cap_is_a_refusal()
  {
    const bytes photo = zt::test::sample_dng(2000, 1500);
    orv::set_decode_memory_for_tests(64 << 20);
    const orv::raw_decode_result capped = decode(photo);
    orv::set_decode_memory_for_tests(0);
    QVERIFY(!capped.ok);
    QVERIFY2(!capped.refusal.empty(), "no reason");
    QVERIFY(decode(photo).ok);
  }
};

ZT_TEST_MAIN(tst_decode_helper)
#include "tst_decode_helper.moc"
