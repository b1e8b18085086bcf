// The program on an X server under low limits on open files (ulimit -n): while a folder loads and
// its loads take every descriptor they can, the window is drawn, and SIGTERM ends the program with
// none of its children left running.
#include "dng_fixture.h"
#include "fixtures.h"
#include "processes.h"
#include "zt_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace
{
constexpr int pictures_of_each_format = 13;
// Far past what a start, a first drawing or an end takes on a loaded machine: only a wait that
// never ends meets them.
constexpr int start_deadline_ms = 60000;
constexpr int end_deadline_ms = 30000;

// "<exe> --child exec <limit> <program> <arguments...>": runs the program with only descriptors
// 0-2 open, under a soft limit of <limit> open files (0: the limit stays), on the X server of the
// environment, in this child's private HOME and XDG folders. It ends with this child's parent, so
// that a program that hangs never outlives the test. Returns only where it can't.
int child_main(const QStringList& args)
{
  const rlim_t limit = args.value(1).toULong();
  if (args.size() < 3 || args.at(0) != QLatin1String("exec") ||
      (limit != 0 && !zt::test::set_soft_limit(RLIMIT_NOFILE, limit)))
    return 2;
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::vector<QByteArray> words;
  for (const QString& arg : args.mid(2))
    words.push_back(QFile::encodeName(arg));
  std::vector<char*> argv;
  for (QByteArray& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  syscall(SYS_close_range, 3U, ~0U, 0U);
  execvp(argv.front(), argv.data());
  return 127;
}

// Starts `program` with `arguments` through the child above under `limit`, on `display` where one
// is given.
void start_limited(QProcess& process, int limit, const QString& program, const QStringList& arguments,
                   const QString& display = {})
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child's sandbox, which its exec leaves behind, goes with this process's.
  environment.insert(QStringLiteral("TMPDIR"), zt::test::sandbox_dir());
  if (!display.isEmpty())
    environment.insert(QStringLiteral("DISPLAY"), display);
  process.setProcessEnvironment(environment);
  process.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child"), QStringLiteral("exec"), QString::number(limit), program} +
                  arguments);
}

template <typename T>
using reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
reply<T> owned(T* answer)
{
  return reply<T>(answer, &std::free);
}

// An Xvfb of this test's own on a display it chooses, ended with the object.
class x_server
{
public:
  x_server()
  {
    start_limited(server, 0, QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-br"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    // It writes the display's number once it takes connections.
    QDeadlineTimer deadline(start_deadline_ms);
    while (!server.canReadLine() && server.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    const QByteArray number = server.readLine().trimmed();
    if (!number.isEmpty())
      display = QStringLiteral(":") + QString::fromLatin1(number);
    else
      why_not = "Xvfb did not start: " + QString::fromLocal8Bit(server.readAllStandardError().right(2000));
  }
  ~x_server()
  {
    server.terminate();
    if (!server.waitForFinished(end_deadline_ms))
      server.kill();
    server.waitForFinished();
  }

  QString display, why_not;

private:
  QProcess server;
};

// The id of the atom `name` on `c`; 0 where it can't be had.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
  const auto answer = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
  return answer ? answer->atom : 0;
}

// The process that says it made window `w` (_NET_WM_PID); 0 where it says none.
qint64 window_pid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pid_atom)
{
  const auto answer =
    owned(xcb_get_property_reply(c, xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  if (!answer || xcb_get_property_value_length(answer.get()) != 4)
    return 0;
  return *static_cast<const quint32*>(xcb_get_property_value(answer.get()));
}

// True when window `w` shows on the screen with more colours than the black of an empty one: its
// program drew it.
bool shows_drawing(xcb_connection_t* c, xcb_window_t w)
{
  const auto attributes = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  const auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
    return false;
  const auto image = owned(xcb_get_image_reply(
    c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
  if (!image || image->depth != 24)
    return false;
  const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image.get()));
  std::set<quint32> colours;
  for (int i = 0; i < xcb_get_image_data_length(image.get()) / 4 && colours.size() <= 16; ++i)
    colours.insert(pixels[i] & 0xFFFFFF);
  return colours.size() > 16;
}

// True when a top-level window of process `pid` on `c` shows its drawing.
bool window_drawn(xcb_connection_t* c, qint64 pid)
{
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  const xcb_atom_t pid_atom = atom(c, "_NET_WM_PID");
  if (!tree || pid_atom == 0)
    return false;
  const xcb_window_t* windows = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
    if (window_pid(c, windows[i], pid_atom) == pid && shows_drawing(c, windows[i]))
      return true;
  return false;
}

// Polls until process `pid`'s window shows on `display`, or `program` ended, or the deadline
// passed.
bool drawn_in_time(const QString& display, const QProcess& program, qint64 pid)
{
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(
    xcb_connect(QFile::encodeName(display).constData(), nullptr), &xcb_disconnect);
  const QDeadlineTimer deadline(start_deadline_ms);
  while (!xcb_connection_has_error(c.get()) && program.state() == QProcess::Running && !deadline.hasExpired()) {
    if (window_drawn(c.get(), pid))
      return true;
    QTest::qWait(100);
  }
  return false;
}

// `pid`'s children and theirs.
QList<qint64> descendants(qint64 pid)
{
  QList<qint64> all = zt::test::child_pids(pid);
  for (int i = 0; i < all.size(); ++i)
    all += zt::test::child_pids(all.at(i));
  return all;
}

// The processes of `pids` that still run at the deadline: each should end with its parent.
QList<qint64> still_running(const QList<qint64>& pids)
{
  const QDeadlineTimer deadline(end_deadline_ms);
  QList<qint64> running = pids;
  while (!running.isEmpty() && !deadline.hasExpired()) {
    running.erase(std::remove_if(running.begin(), running.end(), zt::test::process_gone), running.end());
    if (!running.isEmpty())
      QThread::msleep(50);
  }
  return running;
}

QByteArray tail_of(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().right(1500) : QByteArray();
}
}

class tst_window_at_descriptor_limit : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString folder;

  // Starts the program on the folder under `limit` on `display`, its output going to `out`.
  void start_program(QProcess& program, int limit, const QString& display, const QString& out)
  {
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(out);
    start_limited(program, limit, QStringLiteral(ZT_ZENTORRA), {folder}, display);
  }

  // Sends SIGTERM to the program: empty when it ended by itself, `children` with it; else what
  // went wrong.
  static QByteArray end_on_sigterm(QProcess& program, const QList<qint64>& children)
  {
    QByteArray wrong;
    program.terminate();
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(end_deadline_ms)) {
      wrong += "SIGTERM did not end it; ";
      program.kill();
      program.waitForFinished();
    } else if (program.exitStatus() != QProcess::NormalExit) {
      wrong += "it crashed; ";
    }
    if (!still_running(children).isEmpty())
      wrong += "a child of it ran on; ";
    return wrong;
  }

  // One run of the program on the folder under `limit` on an X server of its own: empty when its
  // window was drawn and SIGTERM ended it with no child left; else what went wrong.
  QByteArray run_once(int limit, int run)
  {
    x_server x;
    if (x.display.isEmpty())
      return "no X server: " + x.why_not.toLocal8Bit();
    const QString out = dir.filePath(QStringLiteral("out-%1-%2").arg(limit).arg(run));
    QProcess program;
    start_program(program, limit, x.display, out);
    if (!program.waitForStarted())
      return "the program did not start";
    const qint64 pid = program.processId();
    QByteArray wrong;
    if (!drawn_in_time(x.display, program, pid))
      wrong += program.state() == QProcess::Running ? "the window was never drawn; " : "it ended before drawing; ";
    wrong += end_on_sigterm(program, descendants(pid));
    return wrong.isEmpty() ? wrong : wrong + "its output ends:\n" + tail_of(out);
  }

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    folder = dir.filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < pictures_of_each_format; ++i) {
      const QString name = folder + QStringLiteral("/photo_%1.").arg(i, 2, 10, QLatin1Char('0'));
      QVERIFY(zt::test::write_jpeg(name + QStringLiteral("jpg"), 1200, 800));
      QVERIFY(zt::test::make_image(name + QStringLiteral("png"), 1200, 800));
      QVERIFY(zt::test::make_image(name + QStringLiteral("tif"), 1200, 800));
    }
    QVERIFY(zt::test::write_sample_dng(folder + QStringLiteral("/camera.dng")));
  }

  // Several runs at each limit, each on an X server of its own: the window is drawn and SIGTERM
  // ends the program, its children with it.
  void drawn_and_ended_on_sigterm_data()
  {
    QTest::addColumn<int>("limit");
    QTest::newRow("17") << 17;
    QTest::newRow("18") << 18;
  }
  void drawn_and_ended_on_sigterm()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("UndefinedBehaviorSanitizer tests whether an object's memory can be read through a pipe, and with no "
          "descriptor free it reports every such object as having an invalid vptr");
#endif
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
      QSKIP("Xvfb is not installed (package xvfb): there is no X server to draw on");
    QFETCH(int, limit);
    constexpr int runs = 4;
    for (int run = 0; run < runs; ++run) {
      const QByteArray wrong = run_once(limit, run);
      if (wrong.startsWith("no X server"))
        QSKIP(wrong.constData());
      const QByteArray said = "run " + QByteArray::number(run + 1) + " of " + QByteArray::number(runs) + ": " + wrong;
      QVERIFY2(wrong.isEmpty(), said.constData());
    }
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_window_at_descriptor_limit, child_main)
#include "tst_window_at_descriptor_limit.moc"
