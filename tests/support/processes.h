#pragma once
// Looks at running processes through /proc, for tests about child processes.
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace zt::test
{
// Processes whose parent is `parent`.
QList<qint64> child_pids(qint64 parent);

// The arguments of `pid`; empty when it is gone.
QList<QByteArray> command_line(qint64 pid);

// True when `pid` no longer runs (gone, or a zombie not yet reaped).
bool process_gone(qint64 pid);

// The ExifTool stay-open process started by `parent`, or 0 when there is none.
qint64 exiftool_child_of(qint64 parent);

// The targets of the descriptors `pid` holds open.
QStringList open_descriptor_targets(qint64 pid);
}
