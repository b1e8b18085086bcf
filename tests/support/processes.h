#pragma once
// Looks at running processes through /proc, for tests about child processes.
#include <QByteArray>
#include <QList>
#include <QStringList>

class QProcess;

namespace zt::test
{
// Processes whose parent is `parent`.
QList<qint64> child_pids(qint64 parent);

// The processor time `pid` has used, in clock ticks (user and system); 0 when it is gone.
quint64 cpu_ticks(qint64 pid);

// The processor time of the children `pid` has reaped, in clock ticks (user and system); 0 when it
// is gone.
quint64 reaped_children_cpu_ticks(qint64 pid);

// The child of `parent` that keeps a processor busy (its others wait, idle); 0 when none is seen
// within `timeout_ms`.
qint64 busy_child(qint64 parent, int timeout_ms = 15000);

// The arguments of `pid`; empty when it is gone.
QList<QByteArray> command_line(qint64 pid);

// True when `pid` no longer runs (gone, or a zombie not yet reaped).
bool process_gone(qint64 pid);

// The ExifTool stay-open process started by `parent`, or 0 when there is none.
qint64 exiftool_child_of(qint64 parent);

// The targets of the descriptors `pid` holds open.
QStringList open_descriptor_targets(qint64 pid);

// The address-space cap of `pid` ("Max address space"); 0 when it has none or is gone.
quint64 address_space_cap(qint64 pid);

// The address space `pid` maps (VmSize), in bytes; 0 when it is gone.
quint64 address_space(qint64 pid);

// The cap on what `pid` commits ("Max data size"); 0 when it has none or is gone.
quint64 data_cap(qint64 pid);

// Waits up to `timeout_ms` for `child` to end by itself and kills it when it does not; the rest
// of its output is added to `out`. True when it ended by itself.
bool ended_by_itself(QProcess& child, QByteArray& out, int timeout_ms);
}
