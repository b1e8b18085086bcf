#include "orv/child_process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace
{
// Marked close-on-exec rather than closed: QProcess reports a failed exec through a
// descriptor of its own that must stay open until exec.
void close_inherited_descriptors_at_exec()
{
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
    return;
#endif
  rlimit limit{};
  const int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1 << 20)
                       ? int(limit.rlim_cur)
                       : (1 << 20);
  for (int fd = 3; fd < last; ++fd)
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A lower cap inherited from the owner stays: only a privileged process may raise it.
bool cap_address_space(rlim_t bytes)
{
  rlimit cap{};
  if (getrlimit(RLIMIT_AS, &cap) != 0)
    return false;
  // RLIM_INFINITY is the largest value.
  cap.rlim_cur = std::min(cap.rlim_cur, bytes);
  cap.rlim_max = std::min(cap.rlim_max, bytes);
  return setrlimit(RLIMIT_AS, &cap) == 0;
}
}

namespace orv
{
child_process::child_process(QObject* parent) : QProcess(parent), owner_pid(getpid())
{
}

void child_process::interrupt()
{
  if (state() == QProcess::Running)
    ::kill(pid_t(processId()), SIGINT);
}

void child_process::setupChildProcess()
{
  // SIGINT lets ExifTool remove its temporary file; an ignored SIGINT would be inherited.
  signal(SIGINT, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGINT);
  // The owner may have died before the signal was armed.
  if (getppid() != owner_pid)
    _exit(1);
  close_inherited_descriptors_at_exec();
  for (const int fd : kept_descriptors)
    if (fcntl(fd, F_SETFD, 0) != 0)
      _exit(1);
  if (address_space_limit > 0 && !cap_address_space(rlim_t(address_space_limit)))
    _exit(1); // never run unbounded when a bound was asked for
}
}
