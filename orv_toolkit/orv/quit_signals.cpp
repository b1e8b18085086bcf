#include "orv/quit_signals.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace
{
// The handler only writes the signal's number into this pipe; the event loop reads it.
int signal_pipe[2] = {-1, -1};

void on_signal(int number)
{
  const int saved = errno;
  const char byte = char(number);
  [[maybe_unused]] const ssize_t n = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

bool primary_window_open()
{
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && !window->parentWidget())
      return true;
  }
  return false;
}

// A modal dialog that refuses its close shields its window from closeAllWindows; the
// window itself decides.
void close_primary_windows()
{
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->parentWidget())
      windows << window;
  }
  for (const auto& window : windows) {
    if (window && window->isVisible())
      window->close();
  }
}

void read_signals_and_quit()
{
  char bytes[16];
  ssize_t n;
  while ((n = read(signal_pipe[0], bytes, sizeof(bytes))) > 0) {
    for (ssize_t i = 0; i < n; ++i)
      qInfo("Received signal %d; quitting.", int(bytes[i]));
  }
  orv::close_windows_and_quit();
}

// Once a quit has waited for a window that refused to close, the quit follows that window's
// own close later.
void quit_after_last_window()
{
  static bool waiting = false;
  if (std::exchange(waiting, true))
    return;
  QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, qGuiApp, [] { QCoreApplication::quit(); });
}

bool ignored_from_the_start(int number)
{
  struct sigaction current = {};
  return sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}
}

namespace orv
{
// As if the user closed the windows first: a window ends its own work in its close, which
// a bare quit would leave running inside the event loop it is nested in.
void close_windows_and_quit()
{
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QApplication::closeAllWindows();
    close_primary_windows();
    // A window busy with work that must not be cut refused, and closes itself when done.
    if (primary_window_open()) {
      quit_after_last_window();
      return;
    }
  }
  QCoreApplication::quit();
}

void quit_on_termination_signals(QCoreApplication& app)
{
  if (signal_pipe[0] >= 0)
    return;
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("Cannot watch termination signals: %s", strerror(errno));
    return;
  }
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { read_signals_and_quit(); });
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A signal the program was started with ignored (nohup, a background job) stays ignored,
  // as in every long-running Unix program.
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    if (!ignored_from_the_start(number))
      sigaction(number, &action, nullptr);
  }
}
}

namespace orv
{
void fail_writes_past_file_size_limit()
{
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current = {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL)
      signal(SIGXFSZ, SIG_IGN);
  });
}
}
