#include "zt_test.h"

#include "orv/decoder_messages.h"
#include "orv/decode_helper.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
std::string& sandbox()
{
  static std::string dir;
  return dir;
}

void remove_sandbox()
{
  if (!sandbox().empty())
    QDir(QString::fromStdString(sandbox())).removeRecursively();
}

void set_env(const char* name, const QString& value)
{
  setenv(name, value.toLocal8Bit().constData(), 1);
}

// rwxr-xr-x
const QFileDevice::Permissions open_to_all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther;
}

namespace zt::test
{
void prepare_environment()
{
  // Under TMPDIR when it can hold one, so a parent test can collect what a killed child
  // leaves behind; some tests make TMPDIR unusable on purpose.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/zentorra-test-XXXXXX";
  const char* made = mkdtemp(tmpl.data());
  if (!made) {
    tmpl = "/tmp/zentorra-test-XXXXXX";
    made = mkdtemp(tmpl.data());
  }
  if (!made)
    std::abort();
  sandbox() = made;
  std::atexit(remove_sandbox);
  const QString root = QString::fromStdString(sandbox());
  for (const char* sub : {"home", "config", "data", "runtime"})
    QDir(root).mkpath(QString::fromLatin1(sub));
  QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  set_env("HOME", root + "/home");
  set_env("XDG_CONFIG_HOME", root + "/config");
  set_env("XDG_DATA_HOME", root + "/data");
  set_env("XDG_RUNTIME_DIR", root + "/runtime");
  set_env("QT_QPA_PLATFORM", "offscreen");
  // A child run as another user names the copy of the helper it may run (run_copy).
  const char* helper = std::getenv("ZT_TEST_DECODE_HELPER");
  orv::set_decode_helper_for_tests(helper && *helper ? helper : ZT_DECODE_HELPER);
}

QString sandbox_dir()
{
  return QString::fromStdString(sandbox());
}

void answer_next_modal(std::function<void(QWidget*)> answer, int timeout_ms)
{
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, answer, timeout_ms]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    } else if (clock->elapsed() > timeout_ms) {
      timer->stop();
      timer->deleteLater();
      qWarning("answer_next_modal: no modal dialog appeared");
    }
  });
  timer->start();
}

void click_modal_button(const QString& text, int timeout_ms)
{
  answer_next_modal(
      [text](QWidget* modal) {
        for (auto* button : modal->findChildren<QAbstractButton*>()) {
          if (button->text().remove('&') == text) {
            button->click();
            return;
          }
        }
        qWarning("click_modal_button: no button \"%s\"", qPrintable(text));
      },
      timeout_ms);
}

void verify_child_caps_messages(const QStringList& args, const QString& path, quint64 messages, int timeout_ms)
{
  const auto result = run_child(args, timeout_ms);
  const QByteArray head = result.err.left(2000);
  QVERIFY2(!result.crashed, head.constData());
  const QList<QByteArray> lines = result.err.trimmed().split('\n');
  QVERIFY2(quint64(lines.size()) <= orv::decoder_messages_shown + 1, head.constData());
  const QByteArray start = QFile::encodeName(path) + ": ", end = " more decoder messages not shown";
  QVERIFY2(lines.last().startsWith(start) && lines.last().endsWith(end), head.constData());
  const quint64 held_back = lines.last().mid(start.size(), lines.last().size() - start.size() - end.size()).toULongLong();
  QVERIFY2(held_back + orv::decoder_messages_shown >= messages, head.constData());
}

int no_child(const QStringList&)
{
  qWarning("this test has no child mode");
  return 2;
}

namespace
{
// What a started child did, once it ended by itself within `timeout_ms` or was killed.
child_result finished_child(QProcess& process, int timeout_ms)
{
  child_result result;
  if (!process.waitForFinished(timeout_ms)) {
    process.kill();
    process.waitForFinished();
  }
  result.crashed = process.exitStatus() == QProcess::CrashExit;
  result.exit_code = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

// This environment, with TMPDIR `temporary`.
QProcessEnvironment environment_with_temporary(const QString& temporary)
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), temporary);
  return environment;
}

// Why a user other than the owner may not run a program in `folder`: a folder on its way they
// may not enter, or a file system that runs no program (noexec); empty when they may.
QString closed_to_others(const QString& folder)
{
  struct statvfs mount{};
  if (statvfs(QFile::encodeName(folder).constData(), &mount) != 0 || (mount.f_flag & ST_NOEXEC))
    return folder + QStringLiteral(" lies on a file system that runs no program (noexec)");
  for (QString way = QFileInfo(folder).absoluteFilePath();; way = QFileInfo(way).absolutePath()) {
    struct stat status{};
    if (stat(QFile::encodeName(way).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
      return QStringLiteral("other users may not enter ") + way;
    if (way == QLatin1String("/"))
      return {};
  }
}

bool copy_for_all(const QString& from, const QString& to)
{
  return QFile::copy(from, to) && QFile::setPermissions(to, open_to_all);
}

// What a child run as another user runs: the build tree may lie in a folder only its owner enters
// (a checkout in root's home), so copies of this test executable and the decoder helper, which
// link no library of the build tree, in folder_for_other_users(). `closed` says why other users
// can't run them; empty when they can.
struct copies
{
  QString executable, helper, closed;
};

copies copy_programs()
{
  copies made;
  const QString folder = folder_for_other_users();
  made.executable = folder + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  made.helper = folder + QStringLiteral("/zentorra-decode");
  if (!copy_for_all(QCoreApplication::applicationFilePath(), made.executable) ||
      !copy_for_all(QString::fromStdString(orv::decode_helper_program()), made.helper))
    made.closed = QStringLiteral("this test executable and the decoder helper can't be copied to ") + folder;
  else
    made.closed = closed_to_others(folder);
  return made;
}

// Made at the first call in a process; the parent side.
const copies& programs_for_other_users()
{
  static const copies made = copy_programs();
  return made;
}

// Runs the copy of this test executable as "<launcher...> <copy> --child <args>" (the launcher
// runs the words after it as another user; none for a child that changes user itself), in
// folder_for_other_users(), with TMPDIR `temporary` and the copy of the decoder helper.
child_result run_copy(const QStringList& launcher, const QStringList& args, const QString& temporary, int timeout_ms)
{
  child_result result;
  const QString why = why_no_child_as_other_user();
  if (!why.isEmpty()) {
    result.err = why.toLocal8Bit();
    return result;
  }
  QProcessEnvironment environment = environment_with_temporary(temporary);
  environment.insert(QStringLiteral("ZT_TEST_DECODE_HELPER"), programs_for_other_users().helper);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder_for_other_users());
  const QStringList command =
    launcher + QStringList{programs_for_other_users().executable, QStringLiteral("--child")} + args;
  process.start(command.first(), command.mid(1));
  return finished_child(process, timeout_ms);
}

// Runs the copy's child as user `uid` of group `gid` alone from its start (util-linux's setpriv),
// through `limits` (a command that runs the words after it under limits; none for none), with a
// sandbox folder of that user's in folder_for_other_users().
child_result run_copy_as(uid_t uid, gid_t gid, const QStringList& limits, const QStringList& args, int timeout_ms)
{
  const QString temporary = folder_for_other_users() + QStringLiteral("/tmp-") + QString::number(uid);
  QDir().mkpath(temporary);
  if (chown(QFile::encodeName(temporary).constData(), uid, gid) != 0) {
    child_result result;
    result.err = "no folder of the child's own: " + QByteArray(std::strerror(errno));
    return result;
  }
  const QStringList launcher{QStringLiteral("setpriv"), "--reuid=" + QString::number(uid),
                             "--regid=" + QString::number(gid), QStringLiteral("--clear-groups"), QStringLiteral("--")};
  return run_copy(launcher + limits, args, temporary, timeout_ms);
}
}

child_result run_child(const QStringList& args, int timeout_ms)
{
  QProcess process;
  // A child that dies without running its exit handlers leaves its own sandbox and temporary
  // files inside this one, which goes at this process's exit.
  process.setProcessEnvironment(environment_with_temporary(sandbox_dir()));
  process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
  return finished_child(process, timeout_ms);
}

QString why_no_child_as_other_user()
{
  if (geteuid() != 0)
    return QStringLiteral("only root can run a child as another user");
  return programs_for_other_users().closed;
}

child_result run_child_becoming_ordinary_user(const QStringList& args, int timeout_ms)
{
  return run_copy({}, args, sandbox_dir(), timeout_ms);
}

child_result run_child_as_user(uid_t uid, gid_t gid, const QStringList& args, int timeout_ms)
{
  return run_copy_as(uid, gid, {}, args, timeout_ms);
}

child_result run_child_as_limited_user(const QStringList& args, int processes, int timeout_ms)
{
  // One user id a child, far above the ids of real users: processes a child leaves behind for a
  // moment (its helpers end with it) must not count against the next.
  static int children = 0;
  const uid_t id = uid_t(3500000000u + (unsigned(getpid()) % 1000000u) * 100u + unsigned(children++ % 100));
  const QStringList limits{QStringLiteral("prlimit"), "--nproc=" + QString::number(processes) + ':',
                           QStringLiteral("--")};
  return run_copy_as(id, id, limits, args, timeout_ms);
}

void verify_child_refuses(const QStringList& args, const QString& path, int timeout_ms)
{
  const auto result = run_child(args, timeout_ms);
  QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
  QVERIFY2(result.err.contains(QFile::encodeName(path) + " is not decoded: "), result.err.constData());
}

QString folder_for_other_users()
{
  // The sandbox is the user's own (0700): others may pass through it, to this folder and to
  // the sandbox a child makes in it (its TMPDIR).
  QFile::setPermissions(sandbox_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ExeGroup | QFileDevice::ExeOther);
  const QString folder = sandbox_dir() + QStringLiteral("/shared");
  QDir().mkpath(folder);
  QFile::setPermissions(folder, open_to_all);
  return folder;
}

bool become_ordinary_user()
{
  if (geteuid() != 0) {
    qWarning("become_ordinary_user: only root can become another user");
    return false;
  }
  // Far above the ids of real users; no two running tests share a process id.
  const uid_t id = uid_t(3000000000u + unsigned(getpid()));
  bool owned = lchown(sandbox().c_str(), id, id) == 0;
  QDirIterator all(sandbox_dir(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDirIterator::Subdirectories);
  while (all.hasNext())
    owned = lchown(QFile::encodeName(all.next()).constData(), id, id) == 0 && owned;
  const bool became = owned && set_process_limit(RLIM_INFINITY) && setgroups(0, nullptr) == 0 &&
                      setresgid(id, id, id) == 0 && setresuid(id, id, id) == 0;
  if (!became) {
    qWarning("become_ordinary_user: %s", std::strerror(errno));
    return false;
  }
  // A change of user makes a process undumpable, its /proc files root's.
  prctl(PR_SET_DUMPABLE, 1);
  set_env("TMPDIR", sandbox_dir());
  return true;
}

bool set_soft_limit(int resource, rlim_t value)
{
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0)
    return false;
  limit.rlim_cur = std::min(value, limit.rlim_max); // the hard limit stays as it is
  return setrlimit(resource, &limit) == 0;
}

bool set_process_limit(rlim_t processes)
{
  return set_soft_limit(RLIMIT_NPROC, processes);
}

void limit_address_space(quint64 bytes)
{
#ifndef __SANITIZE_ADDRESS__
  // glibc reserves 64 MB of address space for each malloc arena and makes more arenas the
  // more threads contend; on a loaded machine they alone could pass the cap.
  mallopt(M_ARENA_MAX, 2);
  // Fontconfig reads its caches on first use; under the cap it would fail to, find no fonts,
  // and, run as root, write that empty list into the system's cache for every later program.
  QFontDatabase().families();
  rlimit limit{};
  QVERIFY(getrlimit(RLIMIT_AS, &limit) == 0);
  limit.rlim_cur = std::min<rlim_t>(rlim_t(bytes), limit.rlim_max);
  QVERIFY(setrlimit(RLIMIT_AS, &limit) == 0);
#else
  Q_UNUSED(bytes);
#endif
}
}
