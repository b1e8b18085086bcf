/*
 * Tests orv's Qt message handler, which prefixes each message with its type, sends it to stdout or
 * stderr, can add the source position, and hands a shorter copy to orv::log_message_hook. Most
 * tests call orv::qt_message_handler directly through log() and catch the streams with
 * stream_capture. cleanup() clears the hook and the handler after each test, since both are
 * process-wide. The fatal cases run in a child process through ZT_TEST_MAIN_WITH_CHILD, because
 * qFatal aborts the process; child_main picks the mode from the first argument.
 */
#include "zt_test.h"
#include "fixtures.h"
#include "stream_capture.h"

#include "orv/decode_limit.h"
#include "orv/message_handler.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <iostream>
#include <thread>

namespace
{
using zt::test::stream_capture;

// Exactly this libpng warning is dropped; the test rows show that a longer message starting with
// it is still written.
const char* const png_warning = "libpng warning: iCCP: known incorrect sRGB profile";

void log(QtMsgType type, const QString& message, const char* category = "default")
{
  const QMessageLogContext context("src/f.cpp", 7, "void f(int)", category);
  orv::qt_message_handler(type, context, message);
}

// Child modes: each ends in qFatal, so Qt aborts the child.
int child_main(const QStringList& args)
{
  // The first flag is the same one used throughout to turn the handler on; the second, false,
  // leaves out the source position, yet the fatal tests below still get it.
  orv::install_qt_message_handler(true, false);
  if (args.value(0) == "fatal-worker") {
    // The fatal message is logged on a thread other than the GUI thread, where the handler must
    // not show a box.
    std::thread worker([] { QMessageLogger("src/w.cpp", 9, "void w()").fatal("worker boom"); });
    worker.join();
  } else if (args.value(0) == "fatal-gui") {
    zt::test::answer_next_modal([](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      std::cout << "box: " << qPrintable(box->windowTitle()) << "|" << qPrintable(box->text()) << std::endl;
      box->button(QMessageBox::Ok)->click();
    });
    QMessageLogger("src/g.cpp", 11, "void g()").fatal("gui <b>boom</b>");
  }
  // Reached only if qFatal did not abort; the parent then sees a child that did not crash.
  return 3;
}
}

class tst_message_handler : public QObject
{
  Q_OBJECT
private slots:
  // Runs after every test, so a hook or context setting from one test never reaches the next.
  void cleanup()
  {
    orv::log_message_hook = nullptr;
    orv::install_qt_message_handler(false, false);
  }

  void prefixes_and_streams_data()
  {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("debug") << int(QtDebugMsg) << "hello" << "default" << "Debug: hello\n" << "";
    QTest::newRow("info") << int(QtInfoMsg) << "hello" << "default" << "Info: hello\n" << "";
    QTest::newRow("warning") << int(QtWarningMsg) << "hello" << "default" << "Warning: hello\n" << "";
    // Only critical messages go to stderr; debug, info and warning go to stdout.
    QTest::newRow("critical") << int(QtCriticalMsg) << "hello" << "default" << "" << "Critical: hello\n";
    // A category other than "default" is inserted between the prefix and the message.
    QTest::newRow("category") << int(QtDebugMsg) << "hello" << "zt.cat" << "Debug: zt.cat: hello\n" << "";
    QTest::newRow("utf8") << int(QtInfoMsg) << QString::fromUtf8("Grüße ✓") << "default"
                          << QString::fromUtf8("Info: Grüße ✓\n") << "";
    QTest::newRow("png warning dropped") << int(QtWarningMsg) << png_warning << "default" << "" << "";
    QTest::newRow("png warning longer") << int(QtWarningMsg) << QString(png_warning) + "!" << "default"
                                        << QString("Warning: ") + png_warning + "!\n" << "";
  }

  void prefixes_and_streams()
  {
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, category);
    QFETCH(QString, out);
    QFETCH(QString, err);
    orv::install_qt_message_handler(true, false);
    stream_capture out_capture(std::cout), err_capture(std::cerr);
    // The QByteArray keeps the category bytes alive while log() passes the raw pointer into
    // QMessageLogContext.
    const QByteArray category_name = category.toUtf8();
    log(QtMsgType(type), message, category_name.constData());
    QCOMPARE(QString::fromStdString(out_capture.text()), out);
    QCOMPARE(QString::fromStdString(err_capture.text()), err);
  }

  void context_suffix_data()
  {
    QTest::addColumn<bool>("with_context");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("out");
    QTest::newRow("with context") << true << QByteArray("src/f.cpp") << "Debug: hi (src/f.cpp:7, void f(int))\n";
    QTest::newRow("without context") << false << QByteArray("src/f.cpp") << "Debug: hi\n";
    // With a null file name the suffix is left out even though context output is on.
    QTest::newRow("context lacks file") << true << QByteArray() << "Debug: hi\n";
  }

  void context_suffix()
  {
    QFETCH(bool, with_context);
    QFETCH(QByteArray, file);
    QFETCH(QString, out);
    orv::install_qt_message_handler(true, with_context);
    stream_capture capture(std::cout);
    const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), 7, "void f(int)", "default");
    orv::qt_message_handler(QtDebugMsg, context, "hi");
    QCOMPARE(QString::fromStdString(capture.text()), out);
  }

  // This goes through qInfo, so it proves that install_qt_message_handler really installs the
  // handler in Qt.
  void installed_handler_receives_qt_logging()
  {
    stream_capture capture(std::cout);
    orv::install_qt_message_handler(true, false);
    qInfo("through Qt");
    orv::install_qt_message_handler(false, false);
    QCOMPARE(capture.text(), std::string("Info: through Qt\n"));
  }

  // The hook gets the prefixed message without category or position, while stdout still gets both;
  // the dropped libpng warning reaches neither.
  void hook_gets_raw_message_and_stream_still_written()
  {
    QStringList hooked;
    orv::log_message_hook = [&](const QString& text) { hooked << text; };
    orv::install_qt_message_handler(true, true);
    stream_capture capture(std::cout);
    log(QtWarningMsg, "careful", "zt.cat");
    log(QtWarningMsg, png_warning);
    QCOMPARE(hooked, QStringList{"Warning: careful\n"});
    QCOMPARE(capture.text(), std::string("Warning: zt.cat: careful (src/f.cpp:7, void f(int))\n"));
  }

  // Qt's PNG reader passes on each of libpng's warnings (a CRC error in each of 1000 text
  // chunks): a decode writes the first few, and one line with the count of the others; a
  // message outside it is written.
  void decoder_warnings_are_capped()
  {
    orv::install_qt_message_handler(true, false);
    QTemporaryDir dir;
    const QString path = dir.filePath("texts.png");
    QByteArray text = zt::test::png_chunk("tEXt", QByteArray("Key\0value", 9));
    // Flipping the lowest bit of the chunk's last byte breaks its CRC, so libpng warns once for
    // every repeated chunk.
    text[text.size() - 1] = char(text[text.size() - 1] ^ 1);
    QVERIFY(zt::test::write_file(path, zt::test::png_of(0, 8, 8, 8, false, text.repeated(1000))));
    stream_capture out(std::cout), err(std::cerr);
    // The image must still load; the warnings do not stop the decode.
    QVERIFY(!orv::read_within_limit(path).isNull());
    log(QtWarningMsg, "after");
    const QString written = QString::fromStdString(out.text());
    // Five warning lines are written, and the count of the others goes to stderr as one line
    // starting with the file path.
    QCOMPARE(written.count("libpng warning"), 5);
    // The message logged after the decode is written again, so the cap applies only while the
    // decode runs.
    QVERIFY2(written.endsWith("Warning: after\n"), qPrintable(written));
    const QString count_line = QString::fromStdString(err.text());
    const QRegularExpression held_back("^" + QRegularExpression::escape(path) + ": (\\d+) more decoder messages not shown\n$");
    // The count must be at least 995, that is 1000 chunks minus the five shown.
    QVERIFY2(held_back.match(count_line).captured(1).toInt() >= 995, qPrintable(count_line));
  }

  void fatal_on_worker_writes_position_and_shows_no_box()
  {
    const auto result = zt::test::run_child({"fatal-worker"});
    QVERIFY(result.crashed);
    // A fatal message on a worker thread is written to stderr with its position and the child
    // aborts without showing a box.
    QCOMPARE(result.err, QByteArray("Fatal: worker boom (src/w.cpp:9, void w())\n"));
    QVERIFY(!result.out.contains("box:"));
  }

  void fatal_on_gui_thread_shows_box()
  {
    const auto result = zt::test::run_child({"fatal-gui"});
    QVERIFY(result.crashed);
    // Qt sends messages logged while the box is open (from inside the handler) to its
    // default handler, so only the first line is ours.
    QVERIFY(result.err.startsWith("Fatal: gui <b>boom</b> (src/g.cpp:11, void g())\n"));
    // The box has a fixed title and shows the message after a fixed first line, with the tags kept
    // as they were logged.
    QCOMPARE(result.out, QByteArray("box: Fatal error|Zentorra encountered a fatal error and must be terminated:\n"
                                    "gui <b>boom</b>\n"));
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_message_handler, child_main)
#include "tst_message_handler.moc"
