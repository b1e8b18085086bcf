// Tag writes that get no reply in time, against the real ExifTool slowed down, or ended
// halfway: once the client reports the failure, nothing writes the file any more.
#include "fixtures.h"
#include "processes.h"
#include "zt_test.h"

#include "orv/exiftool.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace
{
// The waiting time also covers a restarted ExifTool's start-up, which takes seconds on a busy
// machine; the held-back write outlasts it by far (a SIGINT ends the hold at once).
constexpr int timeout_ms = 10000;
constexpr int delay_ms = 60000;

// ExifTool itself, holding back each write of a file whose path holds "slow" for `delay_ms`
// (a SIGINT ends the wait as it ends ExifTool), and ended by SIGXFSZ, as at a file-size limit,
// once it has begun writing a file whose path holds "dies".
QString write_slowed_exiftool(const QTemporaryDir& dir)
{
  const QString text = QStringLiteral(R"perl(use strict;
use warnings;
require Image::ExifTool;
require 'Image/ExifTool/Writer.pl';
my $dies = 0;
{
  no warnings 'redefine';
  my $write = \&Image::ExifTool::WriteInfo;
  *Image::ExifTool::WriteInfo = sub ($$;$$) {
    select(undef, undef, undef, %1) if !ref($_[1]) && $_[1] =~ /slow/;
    $dies = !ref($_[1]) && $_[1] =~ /dies/;
    goto &$write;
  };
  my $out = \&Image::ExifTool::Write;
  *Image::ExifTool::Write = sub ($@) {
    my $written = $out->(@_);
    if ($dies) {
      $SIG{XFSZ} = 'DEFAULT';
      kill 'XFSZ', $$;
    }
    return $written;
  };
}
do '%2';
die $@ if $@;
)perl")
                         .arg(delay_ms / 1000.0)
                         .arg(zt::test::exiftool_script());
  const QString path = dir.filePath(QStringLiteral("slowed_exiftool.pl"));
  return zt::test::write_file(path, text.toUtf8()) ? path : QString();
}

QByteArray contents(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

qint64 running_exiftool()
{
  return zt::test::exiftool_child_of(QCoreApplication::applicationPid());
}

const orv::exif_tag_map late_title{{QStringLiteral("Title"), QStringLiteral("late")}};
}

class tst_exiftool_slow : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString quick;
  QString slow;

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    const QString script = write_slowed_exiftool(dir);
    QVERIFY(!script.isEmpty());
    orv::exiftool::set_script_for_tests(script, timeout_ms);
  }

  void init()
  {
    quick = dir.filePath(QStringLiteral("quick.jpg"));
    slow = dir.filePath(QStringLiteral("slow.jpg"));
    QVERIFY(zt::test::make_image(quick, 16, 8));
    QVERIFY(zt::test::make_image(slow, 16, 8));
    QVERIFY(!orv::exiftool::read_tags(quick).empty());
  }

  void cleanup() { orv::exiftool::shutdown(); }

  void cleanupTestCase() { QCOMPARE(running_exiftool(), qint64(0)); }

  void timed_out_write_never_happens_later()
  {
    const qint64 first = running_exiftool();
    QVERIFY(first > 0);
    const QByteArray before = contents(slow);
    QVERIFY(!orv::exiftool::write_tags(slow, late_title));
    // Once the process that was given the command is gone, nothing can write the file.
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(first) || contents(slow) != before, 3 * delay_ms);
    QCOMPARE(contents(slow), before);
    QVERIFY(zt::test::process_gone(first));
  }

  void next_request_starts_exiftool_again()
  {
    const qint64 first = running_exiftool();
    QVERIFY(!orv::exiftool::write_tags(slow, late_title));
    QVERIFY(orv::exiftool::write_tags(quick, {{QStringLiteral("Title"), QStringLiteral("on time")}}));
    QCOMPARE(orv::exiftool::read_tags(quick).at(QStringLiteral("Title")), QStringLiteral("on time"));
    const qint64 second = running_exiftool();
    QVERIFY(second > 0);
    QVERIFY(second != first);
    QVERIFY(zt::test::process_gone(first));
  }

  // ExifTool answers too late, or ends while it writes its temporary file beside the one it
  // rewrites: the save fails, the target stays, and nothing else is left in the folder.
  void save_whose_rewrite_fails_keeps_target_data()
  {
    QTest::addColumn<QString>("folder_name");
    QTest::newRow("timed_out") << "slow save";
    QTest::newRow("ended_mid_write") << "dies save";
  }
  void save_whose_rewrite_fails_keeps_target()
  {
    QFETCH(QString, folder_name);
    const QString folder = dir.filePath(folder_name);
    const QString target = folder + QStringLiteral("/photo.jpg");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(zt::test::write_file(target, "the user's own picture"));
    const orv::image_unified<orv::image_freeimage> image(32, 24, true);
    QVERIFY(!image.save(target, QStringLiteral("JPG"), 90, orv::save_libraries::freeimage, false, true, false));
    QCOMPARE(contents(target), QByteArray("the user's own picture"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"photo.jpg"});
  }
};

ZT_TEST_MAIN(tst_exiftool_slow)
#include "tst_exiftool_slow.moc"
