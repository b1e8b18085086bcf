// The whole program taking in a folder of small tagged JPEGs: the real executable, run
// offscreen with the folder as its argument, timed from its start until its log says that all
// metadata is loaded, against one "exiftool -fast -j -@ <argument file>" batch over the same
// files in the same run. Reports the median of the runs of each and the median of the ratios of
// each program run to the batch run beside it, which holds when the machine's speed drifts; and,
// for the floor of one command per file, ExifTool alone fed every stay-open command at once.
//   intake_bench [--runs N] [--data DIR] [--program PATH] [count ...]      (default 1000)
//   intake_bench --exit [--loading] [--runs N] [--data DIR] [count]        (default 1000)
//   intake_bench --once [--data DIR] [--program PATH] count
// --once runs the program a single time and ends once the metadata is loaded, for timing the
// whole process from outside; the batch to compare it with is then
// "exiftool -fast -j -@ DIR/intake_<count>.args" (the files and the list are made first).
// --exit measures instead how long the program takes to end after its last window was
// closed (the program's own start-up and close path, run in a child of this bench), and
// whether ExifTool was shut down cleanly; with --loading the window closes half a second after
// ExifTool has started, while the files load, and the loading must stop.
// The JPEGs are made once under DIR (default: intake_data beside this program) and reused.
#include "application_startup.h"
#include "mainwindow.h"
#include "presets_model.h"

#include "orv/application.h"
#include "orv/application_log.h"
#include "orv/exiftool_worker.h"
#include "orv/message_handler.h"

#include "bench_pairs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace
{
const QByteArray loaded_line("Loaded EXIF information in");
const QByteArray started_line("Worker started: Ok");

[[noreturn]] void fail(const QString& why)
{
  std::fprintf(stderr, "intake_bench: %s\n", qUtf8Printable(why));
  std::exit(1);
}

QString exiftool_script()
{
  const QString script = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
  if (script.isEmpty())
    fail(QStringLiteral("exiftool not found on PATH"));
  return script;
}

// Runs "perl" with `arguments` to the end; its output is dropped. Fails the bench when
// ExifTool fails.
void run_perl(const QStringList& arguments)
{
  QProcess exiftool;
  exiftool.setStandardOutputFile(QProcess::nullDevice());
  exiftool.start(QStringLiteral("perl"), arguments);
  if (!exiftool.waitForFinished(-1) || exiftool.exitStatus() != QProcess::NormalExit || exiftool.exitCode() != 0)
    fail(QStringLiteral("exiftool %1 failed: %2").arg(arguments.join(' '), QString(exiftool.readAllStandardError())));
}

void run_exiftool(const QStringList& arguments)
{
  run_perl(QStringList{exiftool_script()} + arguments);
}

// One tagged JPEG, copied `count` times; a hidden mark file says the folder is complete.
QString make_files(const QString& root, int count)
{
  const QString dir = root + QStringLiteral("/intake_%1").arg(count);
  const QString mark = dir + QStringLiteral("/.complete");
  if (QFile::exists(mark))
    return dir;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  QTemporaryDir scratch;
  const QString model = scratch.filePath(QStringLiteral("model.jpg"));
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 160));
  if (!image.save(model))
    fail(QStringLiteral("cannot write %1").arg(model));
  run_exiftool({QStringLiteral("-overwrite_original"), QStringLiteral("-DateTimeOriginal=2023:06:01 10:20:30"),
                QStringLiteral("-Model=Bench Camera"), QStringLiteral("-FNumber=5.6"), QStringLiteral("-ISO=200"),
                QStringLiteral("-FocalLength=50"), QStringLiteral("-ExposureTime=1/250"), model});
  for (int i = 0; i < count; ++i)
    if (!QFile::copy(model, dir + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))))
      fail(QStringLiteral("cannot fill %1").arg(dir));
  QFile(mark).open(QIODevice::WriteOnly);
  return dir;
}

// A list of the folder's files beside (not inside) it: each path on a line of its own,
// followed by `after_each`, then `at_end`.
QString list_file(const QString& dir, const QString& suffix, const QByteArray& after_each, const QByteArray& at_end)
{
  const QString path = dir + suffix;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    fail(QStringLiteral("cannot write %1").arg(path));
  for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name))
    file.write(QFile::encodeName(dir + QLatin1Char('/') + name) + '\n' + after_each);
  file.write(at_end);
  return path;
}

// The file list of the batch.
QString argument_file(const QString& dir)
{
  return list_file(dir, QStringLiteral(".args"), {}, {});
}

// The same files as stay-open commands, one file each, all written before ExifTool starts:
// what ExifTool itself needs for one command per file with the program's fixed arguments,
// without any waiting on the program's side.
QString command_file(const QString& dir)
{
  return list_file(dir, QStringLiteral(".commands"), "-execute\n", "-stay_open\nfalse\n");
}

double stay_open_seconds(const QString& commands)
{
  QElapsedTimer clock;
  clock.start();
  run_perl(orv::exiftool_worker::process_arguments(exiftool_script(), commands));
  return double(clock.nsecsElapsed()) / 1e9;
}

double batch_seconds(const QString& args)
{
  QElapsedTimer clock;
  clock.start();
  run_exiftool({QStringLiteral("-fast"), QStringLiteral("-j"), QStringLiteral("-@"), args});
  return double(clock.nsecsElapsed()) / 1e9;
}

// A private home for the program, so that no real profile is touched.
QProcessEnvironment private_environment(const QTemporaryDir& home)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* sub : {"home", "config", "data", "runtime"})
    QDir(home.path()).mkpath(QLatin1String(sub));
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// Reads the child's output until a line holds `text`; false when the child ended first.
bool wait_for_line(QProcess& child, const QByteArray& text, QByteArray* seen = nullptr)
{
  for (;;) {
    while (child.canReadLine()) {
      const QByteArray line = child.readLine();
      if (seen)
        *seen += line;
      if (line.contains(text))
        return true;
    }
    if (child.state() == QProcess::NotRunning)
      return false;
    child.waitForReadyRead(100);
  }
}

// The direct children of a process (its ExifTool), read before it is ended.
std::vector<pid_t> children_of(qint64 pid)
{
  std::vector<pid_t> children;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(tasks.filePath(task) + QStringLiteral("/children"));
    if (!file.open(QIODevice::ReadOnly))
      continue;
    for (const QByteArray& id : file.readAll().split(' '))
      if (id.trimmed().toInt() > 0)
        children.push_back(id.trimmed().toInt());
  }
  return children;
}

// The fields of a /proc stat file after the command name, which is in parentheses and may
// hold blanks; empty when the file cannot be read.
QList<QByteArray> stat_fields(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray stat = file.readAll();
  return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// A process that has ended but is not reaped yet counts as ended: once its parent is gone its
// reaping is up to whatever runs as process 1, which may take its time.
bool running(pid_t pid)
{
  const QList<QByteArray> fields = stat_fields(QStringLiteral("/proc/%1/stat").arg(pid));
  return !fields.isEmpty() && !fields.at(0).isEmpty() && fields.at(0) != "Z" && fields.at(0) != "X";
}

// Ends the program and the ExifTool it started (both started by this bench).
void end_program(QProcess& program)
{
  const std::vector<pid_t> children = children_of(program.processId());
  program.kill();
  program.waitForFinished(-1);
  for (pid_t child : children)
    ::kill(child, SIGTERM);
  for (pid_t child : children)
    for (int i = 0; i < 200 && running(child); ++i)
      QThread::msleep(10);
}

// CPU seconds of a thread so far (user + system), from /proc; -1 when unreadable.
double thread_cpu_seconds(qint64 pid, qint64 tid)
{
  const QList<QByteArray> fields = stat_fields(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
  if (fields.size() < 13)
    return -1;
  return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double gui_cpu_seconds = 0; // of the last program run

double program_seconds(const QString& program, const QString& dir)
{
  QTemporaryDir home;
  QProcess zentorra;
  zentorra.setProcessEnvironment(private_environment(home));
  zentorra.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  zentorra.start(program, {dir});
  if (!wait_for_line(zentorra, loaded_line))
    fail(QStringLiteral("%1 ended before it had loaded the metadata").arg(program));
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  gui_cpu_seconds = thread_cpu_seconds(zentorra.processId(), zentorra.processId());
  end_program(zentorra);
  return seconds;
}

void intake(const QString& program, const QString& root, int count, int runs)
{
  const QString dir = make_files(root, count);
  const QString args = argument_file(dir);
  const QString commands = command_file(dir);
  std::vector<double> by_stay_open, gui, floor_ratios;
  const bench::pair_runs timed = bench::run_pairs(
      runs,
      [&] {
        const double seconds = program_seconds(program, dir);
        gui.push_back(gui_cpu_seconds);
        return seconds;
      },
      [&] {
        const double seconds = batch_seconds(args);
        by_stay_open.push_back(stay_open_seconds(commands));
        floor_ratios.push_back(by_stay_open.back() / seconds);
        return seconds;
      });
  using bench::listing;
  using bench::median;
  const double p = median(timed.a), b = median(timed.b);
  std::printf("%d files: program %.2f s (%.3f ms/file; runs %s), batch %.2f s (runs %s), ratio %.2f (pair by pair: "
              "%s); GUI-thread CPU %.2f s (%.3f ms/file); ExifTool alone, one stay-open command per file all "
              "written at once: %.2f s, %.2f x the batch\n",
              count, p, p * 1e3 / count, listing(timed.a).c_str(), b, listing(timed.b).c_str(), median(timed.ratios),
              listing(timed.ratios).c_str(), median(gui), median(gui) * 1e3 / count, median(by_stay_open),
              median(floor_ratios));
  std::fflush(stdout);
}

// The child of --exit: main()'s start-up; the window closes when a line arrives on stdin.
int exit_child(int argc, char* argv[])
{
  orv::install_qt_message_handler(true, false);
  set_identity_before_start();
  orv::application<MainWindow> app(argc, argv);
  presets_model::register_meta_types();
  orv::application_log::init(&app);
  MainWindow* window = create_main_window(app);
  QGuiApplication::setQuitOnLastWindowClosed(true);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, window, [window, &input] {
    input.setEnabled(false);
    window->close();
  });
  post_arguments_as_file_open_events(app, {QString::fromLocal8Bit(argv[argc - 1])});
  return end_of_run(app.exec());
}

void exit_time(const QString& root, int count, int runs, bool while_loading)
{
  const QString dir = make_files(root, count);
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(private_environment(home));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir});
    if (!wait_for_line(child, while_loading ? started_line : loaded_line))
      fail(QStringLiteral("the program ended before it had %1")
               .arg(while_loading ? "started ExifTool" : "loaded the metadata"));
    if (while_loading)
      QThread::msleep(500);
    const std::vector<pid_t> exiftool = children_of(child.processId());
    QElapsedTimer clock;
    clock.start();
    child.write("close\n");
    QByteArray rest;
    wait_for_line(child, "\x01never", &rest);
    seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
      fail(QStringLiteral("the program crashed or failed on close (exit code %1):\n%2")
               .arg(child.exitCode())
               .arg(QString(rest)));
    if (while_loading && rest.contains(loaded_line))
      fail(QStringLiteral("the loading went on after the window closed; use more files"));
    const bool clean = rest.contains("Worker shutdown: Ok");
    bool gone = true;
    for (pid_t pid : exiftool)
      gone = gone && !running(pid);
    if (!clean || !gone)
      fail(QStringLiteral("ExifTool was not shut down cleanly:\n%1").arg(QString(rest)));
  }
  std::printf("exit after the window closed (%d files %s): median %.3f s (runs %s), ExifTool shut down cleanly\n",
              count, while_loading ? "loading, the loading stopped" : "loaded", bench::median(seconds),
              bench::listing(seconds).c_str());
}
}

int main(int argc, char* argv[])
{
  if (argc > 2 && QByteArray(argv[1]) == "--child")
    return exit_child(argc, argv);
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments().mid(1);
  int runs = 5;
  QString root = QCoreApplication::applicationDirPath() + QStringLiteral("/intake_data");
  QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../zentorra/zentorra");
  bool exit_mode = false;
  bool while_loading = false;
  bool once = false;
  std::vector<int> counts;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    if (a == QLatin1String("--runs") && i + 1 < arguments.size())
      runs = std::max(1, arguments.at(++i).toInt());
    else if (a == QLatin1String("--data") && i + 1 < arguments.size())
      root = arguments.at(++i);
    else if (a == QLatin1String("--program") && i + 1 < arguments.size())
      program = arguments.at(++i);
    else if (a == QLatin1String("--exit"))
      exit_mode = true;
    else if (a == QLatin1String("--loading"))
      while_loading = true;
    else if (a == QLatin1String("--once"))
      once = true;
    else if (a.toInt() > 0)
      counts.push_back(a.toInt());
    else
      fail(QStringLiteral("unknown argument %1").arg(a));
  }
  if (counts.empty())
    counts.push_back(1000);
  for (int count : counts) {
    if (once) {
      const QString dir = make_files(root, count);
      argument_file(dir);
      const double seconds = program_seconds(program, dir);
      std::printf("%d files: program %.2f s, GUI-thread CPU %.2f s\n", count, seconds, gui_cpu_seconds);
    } else if (exit_mode)
      exit_time(root, count, runs, while_loading);
    else
      intake(program, root, count, runs);
  }
  return 0;
}
