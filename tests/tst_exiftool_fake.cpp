// The worker's framing, queue and failure handling against a fake ExifTool.
#include "zt_test.h"

#include "fake_exiftool.h"
#include "orv/exiftool.h"
#include "orv/exiftool_protocol.h"

#include <QTemporaryDir>

namespace
{
// Parses the whole reply with the protocol parser and returns the value under `key`, or an empty
// QString when the key is absent, so a missing `Arg2` compares equal to `QString()`.
QString reply_value(const orv::exif_response_ptr& response, const QString& key)
{
  const orv::exif_tag_map tags = orv::exiftool_protocol::parse_reply(response->get_data());
  const auto it = tags.find(key);
  return it == tags.end() ? QString() : it->second;
}

// Initializes the worker before the first command of a test, since `cleanup` shuts it down after
// every test.
orv::exif_response_ptr started(const QByteArray& command)
{
  orv::exiftool_worker_init();
  return orv::exiftool::start_task(command);
}
}

class tst_exiftool_fake : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  // The script is written into the test's own folder. The wait of 1000 ms is the one that
  // `read_times_out_after_configured_wait` outlasts with its `sleep:3000` names.
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    const QString script = zt::test::write_fake_exiftool(dir);
    QVERIFY(!script.isEmpty());
    orv::exiftool::set_script_for_tests(script, 1000);
  }

  // Runs after every test, so each test starts with no worker and no fake process, and needs
  // `started` or `exiftool_worker_init` first.
  void cleanup() { orv::exiftool::shutdown(); }

  void worker_runs_on_its_named_thread()
  {
    orv::exiftool_worker_init();
    QStringList names;
    // Collects the name of every thread of this process from `/proc/self/task/<tid>/comm`, a
    // Linux-only source.
    for (const QFileInfo& task : QDir("/proc/self/task").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile comm(task.filePath() + "/comm");
      if (comm.open(QIODevice::ReadOnly))
        names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    QCOMPARE(names.count("Exiftol IO Work"), 1); // the system keeps 15 characters
  }

  void reply_split_at_every_byte_is_assembled()
  {
    // However the fake cuts its reply into pieces, `get_data` must hold the one whole reply line.
    const auto response = started("split\n");
    QVERIFY(response->await(10000));
    QCOMPARE(response->get_data(), QByteArray("-Split=yes\n"));
  }

  void each_argument_reaches_the_script_as_one_line()
  {
    // The argument with newlines arrives as a single `#[CSTR]` line with its line feeds escaped.
    // An empty `Arg2` shows that only two argument lines arrived, so "-echo" never became an
    // argument of its own.
    const auto response = started(*orv::exiftool_protocol::encode_command({"a\n-echo\nb", "plain"}));
    QVERIFY(response->await(10000));
    QCOMPARE(reply_value(response, "Arg0"), QStringLiteral("#[CSTR]a\\n-echo\\nb"));
    QCOMPARE(reply_value(response, "Arg1"), QStringLiteral("plain"));
    QCOMPARE(reply_value(response, "Arg2"), QString());
  }

  void queued_commands_are_answered_in_order()
  {
    QList<int> order;
    // The first command's `sleep:300` line is its `Arg0` and "first" its `Arg1`. "second" is
    // started while the first is still running, so it waits in the queue.
    const auto first = started("sleep:300\nfirst\n");
    const auto second = orv::exiftool::start_task("second\n");
    for (const auto& r : {first, second})
      connect(r.get(), &orv::exif_response::ready, this, [&order](orv::exif_response* h) { order << h->get_id(); });
    QVERIFY(second->await(10000));
    QVERIFY(first->is_ready());
    QCOMPARE(reply_value(first, "Arg1"), QStringLiteral("first"));
    QCOMPARE(reply_value(second, "Arg0"), QStringLiteral("second"));
    // The `ready` signals reach this thread through its event loop, so `QTRY` waits for both ids
    // in start order.
    QTRY_COMPARE(order, (QList<int>{first->get_id(), second->get_id()}));
  }

  // More commands than are written ahead at once, each started before any is awaited: every
  // reply reaches its own handle, in order.
  void many_commands_in_flight_keep_their_replies()
  {
    orv::exiftool_worker_init();
    QList<orv::exif_response_ptr> responses;
    // Every third command (i = 0, 3, 6) gets a `sleep:50` line in front. For i = 3 the command is
    // "sleep:50\nname_3\n", so its name is checked as `Arg1`; for i = 4 it is "name_4\n", checked
    // as `Arg0`.
    for (int i = 0; i < 9; ++i)
      responses << orv::exiftool::start_task(QStringLiteral("%1name_%2\n").arg(i % 3 ? "" : "sleep:50\n").arg(i).toUtf8());
    for (int i = 0; i < responses.size(); ++i) {
      QVERIFY(responses.at(i)->await(10000));
      QCOMPARE(reply_value(responses.at(i), i % 3 ? "Arg0" : "Arg1"), QStringLiteral("name_%1").arg(i));
    }
  }

  void aborted_handle_gets_its_reply_but_no_signal()
  {
    const auto aborted = started("sleep:200\naborted\n");
    // The reply to an aborted handle is still stored, but the handle never becomes ready, its
    // await fails, and `finished` is never emitted.
    aborted->abort();
    QSignalSpy finished(aborted.get(), &orv::exif_response::finished);
    const auto next = orv::exiftool::start_task("next\n");
    // Replies come in order, so once `next` is answered the aborted command has its reply too.
    QVERIFY(next->await(10000));
    QCOMPARE(reply_value(aborted, "Arg1"), QStringLiteral("aborted"));
    QVERIFY(!aborted->is_ready());
    QVERIFY(!aborted->await(1000));
    QCOMPARE(finished.count(), 0);
  }

  void zero_wait_times_out_at_once()
  {
    const auto response = started("sleep:300\n");
    QSignalSpy errors(response.get(), &orv::exif_response::error);
    QSignalSpy finished(response.get(), &orv::exif_response::finished);
    // A zero wait fails at once and emits exactly one `timeout` error and one `finished`.
    QVERIFY(!response->await(0));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<orv::exif_error>(), orv::exif_error::timeout);
    QCOMPARE(finished.count(), 1);
  }

  void late_reply_still_reaches_its_handle()
  {
    const auto late = started("sleep:300\nlate\n");
    // After the 10 ms wait runs out, the reply keeps arriving. `next` finishing proves that `late`
    // was answered before it.
    QVERIFY(!late->await(10));
    const auto next = orv::exiftool::start_task("next\n");
    QVERIFY(next->await(10000));
    QCOMPARE(reply_value(late, "Arg1"), QStringLiteral("late"));
  }

  void read_times_out_after_configured_wait()
  {
    // The fake sleeps 3000 ms on this name, longer than the configured 1000 ms, so the read yields
    // an empty map and the write yields false.
    QVERIFY(orv::exiftool::read_tags(dir.filePath("sleep:3000")).empty());
    QVERIFY(orv::exiftool::write_tags(dir.filePath("sleep:3000"), {}) == false);
  }

  // The command ExifTool ends on fails alone, named in the log; the ones written after it
  // reach a new process and are answered.
  void dying_process_fails_its_command_alone_and_the_others_are_sent_again()
  {
    const auto before = started("pid\n");
    QVERIFY(before->await(10000));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ExifTool ended unasked \\(exit code 3\\) while working on "
                                                          "'dying file'.*2 other requests are sent again"));
    // The second argument is the name the warning gives to the command. "die" makes the fake exit
    // with code 3, and `queued` and `last` are the two requests sent again.
    const auto dying = orv::exiftool::start_task("sleep:300\ndie\n", "dying file");
    const auto queued = orv::exiftool::start_task("queued\n");
    const auto last = orv::exiftool::start_task("last\n");
    QSignalSpy errors(dying.get(), &orv::exif_response::error);
    QVERIFY(!dying->await(60000));
    QCOMPARE(errors.count(), 1); // emitted on the ExifTool thread before the wake-up
    QCOMPARE(errors.at(0).at(0).value<orv::exif_error>(), orv::exif_error::process_failed);
    QVERIFY(queued->await(10000));
    QVERIFY(last->await(10000));
    QCOMPARE(reply_value(queued, "Arg0"), QStringLiteral("queued"));
    QCOMPARE(reply_value(last, "Arg0"), QStringLiteral("last"));
    // A different `Pid` shows that a new process answered the requests sent again.
    QVERIFY(reply_value(queued, "Pid") != reply_value(before, "Pid"));
  }

  void missing_script_fails_at_once()
  {
    // The long wait means a quick false from `await` can only come from the failed start. The fake
    // script is set back before the test ends.
    orv::exiftool::set_script_for_tests(dir.filePath("no_such_script"), 60000);
    const auto response = started("x\n");
    QList<orv::exif_error> errors;
    connect(response.get(), &orv::exif_response::error, this,
            [&errors](orv::exif_error e) { errors << e; }, Qt::QueuedConnection);
    QVERIFY(!response->await(60000));
    QCoreApplication::processEvents(); // a queued signal was posted before `await` returned
    QVERIFY(!errors.contains(orv::exif_error::timeout)); // a failure, not the waiting time running out
    orv::exiftool::set_script_for_tests(zt::test::write_fake_exiftool(dir), 1000);
  }

  void path_with_nul_is_refused_without_a_request()
  {
    QVERIFY(orv::exiftool::read_tags(dir.filePath("a") + QChar(0)).empty());
    QVERIFY(!orv::exiftool::write_tags(dir.filePath("a"), {{"Comment", QString(QChar(0))}}));
  }

  void finished_handles_are_released()
  {
    // Weak pointers watch whether the client lets go of both handles once the block's own
    // references end. `QTRY` allows the release to come later from the worker.
    std::weak_ptr<orv::exif_response> done;
    std::weak_ptr<orv::exif_response> aborted;
    {
      const auto a = started("sleep:100\n");
      a->abort();
      aborted = a;
      const auto r = orv::exiftool::start_task("x\n");
      done = r;
      QVERIFY(r->await(10000));
    }
    QTRY_VERIFY(done.expired());
    QTRY_VERIFY(aborted.expired());
  }
};

ZT_TEST_MAIN(tst_exiftool_fake)
#include "tst_exiftool_fake.moc"
