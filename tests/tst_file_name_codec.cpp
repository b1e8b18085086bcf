// File names that are not UTF-8 keep their bytes through QString. Changes the process's
// locale codec, hence a test executable of its own.
#include "zt_test.h"

#include "orv/file_name_codec.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextDecoder>
#include <QTextEncoder>

#include <fcntl.h>
#include <unistd.h>

class tst_file_name_codec : public QObject
{
  Q_OBJECT
private slots:
  // Installed once before all tests. It changes the locale codec that QFile::decodeName and
  // encodeName use.
  void initTestCase() { orv::install_file_name_codec(); }

  void bytes_round_trip_data()
  {
    // Valid UTF-8 must decode exactly as fromUtf8 would. Every invalid form (lone, cut, overlong,
    // surrogate, above U+10FFFF, F5 lead) must still come back byte for byte.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ascii") << QByteArray("IMG_0001.jpg") << true;
    QTest::newRow("valid multi-byte") << QByteArray("B\xc3\xa4ume \xe6\x97\xa5 \xf0\x9f\x98\x80.jpg") << true;
    QTest::newRow("latin-1 umlaut") << QByteArray("B\xe4ume.jpg") << false;
    QTest::newRow("lone 0xFF") << QByteArray("a\xff.jpg") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80\x80") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("a\xc3") << false;
    QTest::newRow("cut three-byte sequence") << QByteArray("\xe6\x97") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80") << false;
    QTest::newRow("mixed") << QByteArray("\xc3\xa4\xff\xc3\n\xe2\x82\xac\xed\xbf\xbf$@") << false;
  }

  void bytes_round_trip()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString name = QFile::decodeName(bytes);
    QCOMPARE(QFile::encodeName(name), bytes);
    if (utf8)
      QCOMPARE(name, QString::fromUtf8(bytes));
    else
      QVERIFY(!name.contains(QChar(0xFFFD)));
  }

  void every_byte_pair_round_trips()
  {
    // All 255×255 nonzero pairs are tried, each followed by the continuation byte 0xBF, so each
    // pair is tested as the start of a multi-byte sequence. A failure names the three bytes in
    // hex.
    for (int a = 1; a < 256; ++a) { // NUL ends a name
      for (int b = 1; b < 256; ++b) {
        const char three[] = {char(a), char(b), char(0xbf)};
        const QByteArray bytes(three, 3);
        if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
          QFAIL(qPrintable(QString::fromLatin1(bytes.toHex())));
      }
    }
  }

  void chunked_decoding_matches_whole_data()
  {
    const QByteArray bytes("x\xc3\xa4\xf0\x9f\x98\x80\xff\xe2\x82\xac\xc3y\xe6\x97\xa5");
    const QString whole = QFile::decodeName(bytes);
    // A decoder keeps state between calls. A cut inside a multi-byte sequence, or next to the lone
    // 0xFF or cut 0xC3, must give the same text as decoding everything at once.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
      QTextDecoder decoder(QTextCodec::codecForLocale());
      QString parts = decoder.toUnicode(bytes.left(cut));
      parts += decoder.toUnicode(bytes.mid(cut));
      QCOMPARE(parts, whole);
    }
  }

  void chunked_encoding_matches_whole_text()
  {
    const QString text = QFile::decodeName("a\xf0\x9f\x98\x80\xff" "b");
    const QByteArray whole = QFile::encodeName(text);
    // The emoji occupies two QChars, so some cuts split a surrogate pair between two encoder
    // calls. The hex comparison shows exactly which bytes differ.
    for (int cut = 0; cut <= text.size(); ++cut) {
      QTextEncoder encoder(QTextCodec::codecForLocale());
      QByteArray parts = encoder.fromUnicode(text.left(cut));
      parts += encoder.fromUnicode(text.mid(cut));
      QCOMPARE(parts.toHex(), whole.toHex());
    }
  }

  void other_lone_surrogates_are_not_written()
  {
    // A lone high surrogate and the low surrogate 0xDC10 each come out as "?", while "a" passes.
    QCOMPARE(QFile::encodeName(QString(QChar(0xD800)) + "a" + QChar(0xDC10)), QByteArray("?a?"));
  }

  void listed_file_opens_again()
  {
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/B\xe4ume \xff.txt";
    // The file is made with raw bytes through POSIX open, bypassing Qt. O_EXCL guarantees it is
    // new in the empty temporary directory.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "held", 4), ssize_t(4));
    ::close(fd);
    const QFileInfoList listed = QDir(dir.path()).entryInfoList(QDir::Files);
    QCOMPARE(listed.size(), 1);
    QFile file(listed.first().absoluteFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("held"));
    // The name QDir lists must open the same file and encode back to exactly the bytes it was
    // created with.
    QCOMPARE(QFile::encodeName(listed.first().absoluteFilePath()), raw);
  }
};

ZT_TEST_MAIN(tst_file_name_codec)
#include "tst_file_name_codec.moc"
