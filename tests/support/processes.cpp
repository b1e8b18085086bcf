/*
 * Reports on other processes by reading Linux's /proc files: their children, arguments, state,
 * processor time, address space, limits and open descriptors. Every read goes through read_proc,
 * which yields empty data once a process has ended, so each query then falls back to an empty
 * list, false or 0. Fixed stat positions count from the state field that stat_fields puts first.
 */
#include "processes.h"

#include <QElapsedTimer>
#include <QThread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace
{
QByteArray read_proc(qint64 pid, const char* entry)
{
  QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
  // A file that can't be opened, as for a process that has ended, reads as empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of /proc/<pid>/stat after the command name, which may hold blanks.
QList<QByteArray> stat_fields(qint64 pid)
{
  const QByteArray stat = read_proc(pid, "stat");
  // The last ')' is used because a command name may itself hold ')'. mid(end + 2) skips ") ", so
  // for "42 (a b) S 1 ..." index 0 is the state S, index 1 is the parent 1, and index i is stat
  // field i + 3.
  const int end_of_name = stat.lastIndexOf(')');
  return end_of_name < 0 ? QList<QByteArray>() : stat.mid(end_of_name + 2).split(' ');
}
}

namespace zt::test
{
QList<qint64> child_pids(qint64 parent)
{
  QList<qint64> children;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    const auto fields = ok ? stat_fields(pid) : QList<QByteArray>();
    if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
      children << pid;
  }
  return children;
}

QList<QByteArray> command_line(qint64 pid)
{
  QByteArray line = read_proc(pid, "cmdline");
  // Each argument ends in a NUL; dropping the last one keeps split from adding an empty argument.
  if (line.endsWith('\0'))
    line.chop(1);
  return line.isEmpty() ? QList<QByteArray>() : line.split('\0');
}

bool process_gone(qint64 pid)
{
  const auto fields = stat_fields(pid);
  return fields.isEmpty() || fields.at(0) == "Z";
}

qint64 exiftool_child_of(qint64 parent)
{
  for (qint64 pid : child_pids(parent)) {
    // contains compares whole arguments, so only an argument that is exactly -stay_open counts.
    if (command_line(pid).contains("-stay_open"))
      return pid;
  }
  return 0;
}

QStringList open_descriptor_targets(qint64 pid)
{
  QStringList targets;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    targets << QFileInfo(fds.filePath(fd)).symLinkTarget();
  return targets;
}

namespace
{
quint64 limit_of(qint64 pid, const char* name)
{
  for (const QByteArray& line : read_proc(pid, "limits").split('\n')) {
    if (line.startsWith(name))
      return line.mid(int(qstrlen(name))).simplified().split(' ').value(0).toULongLong();
  }
  return 0;
}
}

quint64 cpu_ticks(qint64 pid)
{
  // value() gives an empty array past the end, so a process that has ended reads as 0 ticks.
  const QList<QByteArray> fields = stat_fields(pid);
  return fields.value(11).toULongLong() + fields.value(12).toULongLong(); // utime, stime
}

quint64 reaped_children_cpu_ticks(qint64 pid)
{
  const QList<QByteArray> fields = stat_fields(pid);
  return fields.value(13).toULongLong() + fields.value(14).toULongLong(); // cutime, cstime
}

qint64 busy_child(qint64 parent, int timeout_ms)
{
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeout_ms) {
    const QList<qint64> children = child_pids(parent);
    QList<quint64> before;
    // Each child is sampled before and after one 50 ms sleep, and the first whose count grew is
    // returned. A child that ends in between reads 0, so it is never chosen.
    for (const qint64 child : children)
      before << cpu_ticks(child);
    QThread::msleep(50);
    for (int i = 0; i < children.size(); ++i)
      if (cpu_ticks(children[i]) > before[i])
        return children[i];
  }
  return 0;
}

quint64 address_space_cap(qint64 pid)
{
  return limit_of(pid, "Max address space");
}

quint64 address_space(qint64 pid)
{
  return stat_fields(pid).value(20).toULongLong(); // vsize
}

quint64 data_cap(qint64 pid)
{
  return limit_of(pid, "Max data size");
}

bool ended_by_itself(QProcess& child, QByteArray& out, int timeout_ms)
{
  const bool ended = child.waitForFinished(timeout_ms);
  if (!ended)
    child.kill();
  // Waited on again after kill, so the process has ended before the rest of its output is read.
  child.waitForFinished();
  out += child.readAll();
  return ended;
}
}
