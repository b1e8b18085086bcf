#pragma once
// Shared test support: a private environment for every test process and a helper
// that answers modal dialogs.
#include <QApplication>
#include <QString>
#include <QtTest>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>

class QWidget;

namespace zt::test
{
// Points HOME and the XDG folders at a fresh private folder (removed at exit), selects the
// offscreen platform and the build tree's decoder helper (in a child run as another user, the
// copy it may run). Must run before the QApplication exists.
void prepare_environment();

// The private folder made by prepare_environment().
QString sandbox_dir();

// Calls `answer` with the first modal widget that becomes active within `timeout_ms`,
// polling from a timer on the GUI thread; safe to arm before the dialog is opened.
void answer_next_modal(std::function<void(QWidget*)> answer, int timeout_ms = 10000);

// Result of a child run of the test executable itself.
struct child_result
{
  int exit_code = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

// Runs this test executable again as "<exe> --child <args...>" (see ZT_TEST_MAIN_WITH_CHILD)
// and waits for it; for behaviour that ends a process or happens at process exit.
child_result run_child(const QStringList& args, int timeout_ms = 60000);

// Runs the child with `args` (see run_child) and checks that it ended by itself with 0 and
// with a line "<path> is not decoded: ..." on standard error: a refused decode.
void verify_child_refuses(const QStringList& args, const QString& path, int timeout_ms = 60000);

// Runs the child with `args` (see run_child) on the file at `path`, whose decoder writes at least
// `messages` messages, and checks that it ended by itself with standard error holding only the
// few lines a decode writes and one naming the file with the count of the others.
void verify_child_caps_messages(const QStringList& args, const QString& path, quint64 messages, int timeout_ms = 60000);

// Child mode of tests that have none: fails.
int no_child(const QStringList& args);

// Clicks the button of the active modal box whose text is `text` (exact, without '&').
void click_modal_button(const QString& text, int timeout_ms = 10000);

// A folder in the sandbox that a child run as another user can read, made (with its way there)
// for it; such a child's files, and its own sandbox, go there. Parent side.
QString folder_for_other_users();

// Empty when this process can run its child as another user (the functions below): it runs as
// root, and its copies of this test executable and of the decoder helper, which such a child
// runs (the build tree may lie in a folder only its owner enters, such as root's home), lie in
// folder_for_other_users() where every user may run them. Else why not, for a skip.
QString why_no_child_as_other_user();

// Skips the test function where no child can run as another user, saying that `what` (a string
// literal) needs one, and why not (why_no_child_as_other_user).
#define ZT_SKIP_WITHOUT_CHILD_AS_OTHER_USER(what)                                             \
  do {                                                                                         \
    const QString why_not = zt::test::why_no_child_as_other_user();                            \
    if (!why_not.isEmpty())                                                                    \
      QSKIP(qPrintable(QStringLiteral(what " needs a child run as another user: ") + why_not)); \
  } while (false)

// Runs this test executable's child (run_child) from those copies, in folder_for_other_users(),
// as root, for a child that goes on as an ordinary user itself (become_ordinary_user).
child_result run_child_becoming_ordinary_user(const QStringList& args, int timeout_ms = 60000);

// For a child run by run_child_becoming_ordinary_user: goes on as a user id that no other process
// has (made from this process's id), owning its sandbox, with no process limit yet. So the user's
// process limit (RLIMIT_NPROC, which root passes over) counts this process's threads and its
// children alone, as `prlimit --nproc` does for an ordinary user. False, with a warning, where a
// step fails (not run as root).
bool become_ordinary_user();

// Runs this test executable's child from those copies as user `uid` of group `gid` alone from its
// start (util-linux's `setpriv`). Its sandbox is made in folder_for_other_users(). As root only.
child_result run_child_as_user(uid_t uid, gid_t gid, const QStringList& args, int timeout_ms = 60000);

// Runs the child as an ordinary user would start it (run_child_as_user): as a user id of its own,
// under that user's process limit of `processes` (`prlimit --nproc`), so that threads the program
// starts before main() are limited too.
child_result run_child_as_limited_user(const QStringList& args, int processes, int timeout_ms = 60000);

// Sets this process's soft limit of `resource` (RLIMIT_*) to `value`, at most the hard limit, which
// RLIM_INFINITY lifts it to.
bool set_soft_limit(int resource, rlim_t value);

// Sets the user's process limit (threads count) to `processes`, at most the hard limit, which
// RLIM_INFINITY lifts it to. At or below the threads and processes the user runs, no thread
// or process can be started.
bool set_process_limit(rlim_t processes);

// Caps this process's address space at `bytes`, so that a decode asking for gigabytes fails
// at once instead of filling the machine. Does nothing under AddressSanitizer, whose shadow
// memory needs far more address space.
void limit_address_space(quint64 bytes);
}

// The main() of a test executable. ZT_TEST_MAIN_WITH_CHILD also gives it a child mode:
// "<exe> --child <args...>" runs `child_main(args)` once the QApplication exists and returns
// its result instead of running the tests.
#define ZT_TEST_MAIN(TestObject) ZT_TEST_MAIN_WITH_CHILD(TestObject, zt::test::no_child)

#define ZT_TEST_MAIN_WITH_CHILD(TestObject, child_main)                    \
  int main(int argc, char* argv[])                                         \
  {                                                                        \
    zt::test::prepare_environment();                                       \
    QApplication app(argc, argv);                                          \
    app.setOrganizationName("Quorvane");                                   \
    app.setApplicationName("Zentorra");                                    \
    const QStringList arguments = QCoreApplication::arguments();           \
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--child")) \
      return child_main(arguments.mid(2));                                 \
    TestObject tc;                                                         \
    QTEST_SET_MAIN_SOURCE_PATH                                             \
    return QTest::qExec(&tc, argc, argv);                                  \
  }
