#include "zt_test.h"

#include "orv/decoder_messages.h"
#include "orv/decode_helper.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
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
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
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
}

child_result run_child(const QStringList& args, int timeout_ms)
{
  QProcess process;
  // A child that dies without running its exit handlers leaves its own sandbox and temporary
  // files inside this one, which goes at this process's exit.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), sandbox_dir());
  process.setProcessEnvironment(environment);
  process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
  return finished_child(process, timeout_ms);
}

child_result run_child_as_limited_user(const QStringList& args, int processes, int timeout_ms)
{
  // One user id a child, far above the ids of real users: processes a child leaves behind for a
  // moment (its helpers end with it) must not count against the next.
  static int children = 0;
  const uid_t id = uid_t(3500000000u + (unsigned(getpid()) % 1000000u) * 100u + unsigned(children++ % 100));
  const QString temporary = folder_for_other_users() + QStringLiteral("/tmp-") + QString::number(id);
  QDir().mkpath(temporary);
  const QByteArray encoded = QFile::encodeName(temporary);
  child_result result;
  if (chown(encoded.constData(), id, id) != 0)
    return result;
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), temporary);
  process.setProcessEnvironment(environment);
  const QString user = QString::number(id);
  process.start(QStringLiteral("setpriv"),
                QStringList{"--reuid=" + user, "--regid=" + user, "--clear-groups", "prlimit",
                            "--nproc=" + QString::number(processes) + ':', "--", QCoreApplication::applicationFilePath(),
                            "--child"} +
                  args);
  return finished_child(process, timeout_ms);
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
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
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

bool set_process_limit(rlim_t processes)
{
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0)
    return false;
  limit.rlim_cur = std::min(processes, limit.rlim_max); // the hard limit stays as it is
  return setrlimit(RLIMIT_NPROC, &limit) == 0;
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
