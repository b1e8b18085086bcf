// Reads all tags of generated JPEGs one file at a time through the ExifTool client and
// compares it with one batch call of ExifTool over the same files. Also measures what
// a waiting requester costs while a reply is 2 s late.
#include "orv/exiftool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace
{
constexpr int file_count = 500;

// Each image is filled with a different red value, so the files differ; the .jpg suffix picks the
// format, and save failures are not checked.
QStringList make_files(const QTemporaryDir& dir)
{
  QStringList paths;
  QImage image(320, 240, QImage::Format_RGB32);
  for (int i = 0; i < file_count; ++i) {
    image.fill(QColor(i % 256, 80, 40));
    paths << dir.filePath(QStringLiteral("img_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    image.save(paths.back());
  }
  return paths;
}

// Starts ExifTool through perl, using the exiftool found on the search path, and waits with no
// time limit. It returns true only if the process finishes with exit code 0; output is read even
// on failure.
bool run_exiftool(const QStringList& args, QByteArray* out = nullptr)
{
  QProcess process;
  process.start(QStringLiteral("perl"), QStringList{QStandardPaths::findExecutable(QStringLiteral("exiftool"))} + args);
  const bool ok = process.waitForFinished(-1) && process.exitCode() == 0;
  if (out)
    *out = process.readAllStandardOutput();
  return ok;
}

// One path per line, ending with a newline. Returns an empty string when the file cannot be
// opened.
QString write_argfile(const QTemporaryDir& dir, const QStringList& paths)
{
  QFile file(dir.filePath(QStringLiteral("files.args")));
  if (!file.open(QIODevice::WriteOnly))
    return {};
  file.write(paths.join(QLatin1Char('\n')).toUtf8() + '\n');
  return file.fileName();
}

// The clock also covers perl's start, and -@ makes ExifTool take its file list from the argfile.
double batch_seconds(const QString& argfile)
{
  QElapsedTimer clock;
  clock.start();
  QByteArray json;
  if (!run_exiftool({QStringLiteral("-fast"), QStringLiteral("-j"), QStringLiteral("-charset"),
                     QStringLiteral("filename=utf8"), QStringLiteral("-@"), argfile},
                    &json))
    std::fprintf(stderr, "batch call failed\n");
  return clock.nsecsElapsed() / 1e9;
}

// Adds to tag_total without resetting it, so the caller has to start it at zero.
double client_seconds(const QStringList& paths, size_t& tag_total)
{
  QElapsedTimer clock;
  clock.start();
  for (const QString& path : paths)
    tag_total += orv::exiftool::read_tags(path).size();
  return clock.nsecsElapsed() / 1e9;
}

double thread_cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// CPU time of this thread while it awaits a reply that a stand-in script sends after 2 s.
void measure_wait_cost(const QTemporaryDir& dir)
{
  // The script sleeps 2 s after each -execute line, then answers with the ready marker for that
  // number, and exits when it reads a line "0".
  const QString script = dir.filePath(QStringLiteral("slow.pl"));
  QFile file(script);
  if (!file.open(QIODevice::WriteOnly))
    return;
  file.write("$| = 1; while (<STDIN>) { exit 0 if /^0$/; "
             "if (/^-execute(\\d+)/) { select(undef, undef, undef, 2); print \"-A=1\\n{ready$1}\\n\"; } }\n");
  file.close();
  orv::exiftool::shutdown();
  orv::exiftool::set_script_for_tests(script);
  orv::exiftool_worker_init();
  QElapsedTimer clock;
  clock.start();
  const double cpu_before = thread_cpu_seconds();
  const auto response = orv::exiftool::start_task("x\n");
  // ok is false if no reply comes before the await limit.
  const bool ok = response->await(10000);
  const double cpu = thread_cpu_seconds() - cpu_before;
  const double wall = clock.nsecsElapsed() / 1e9;
  // Example: 0.002 s of CPU over 2.0 s of wall time prints 0.10%.
  std::printf("wait cost: reply %s after %.2f s wall, waiting thread used %.4f s CPU (%.2f%% of a core)\n",
              ok ? "arrived" : "missing", wall, cpu, 100.0 * cpu / wall);
  orv::exiftool::shutdown();
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("exiftool_bench"));
  QTemporaryDir dir;
  const QStringList paths = make_files(dir);
  // Some tags to read, written by one ExifTool call (not timed).
  run_exiftool(QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Model=Bench"),
                           QStringLiteral("-DateTimeOriginal=2024:01:02 03:04:05"), QStringLiteral("-ISO=200"),
                           QStringLiteral("-FNumber=2.8"), QStringLiteral("-Rating=3"), dir.path()});
  const QString argfile = write_argfile(dir, paths);

  size_t tags = 0;
  QElapsedTimer start_clock;
  start_clock.start();
  // Startup is timed on its own, so the per-file reads can be shown with and without it.
  orv::exiftool_worker_init();
  const double start_s = start_clock.nsecsElapsed() / 1e9;
  const double client_s = client_seconds(paths, tags);
  const double batch_s = batch_seconds(argfile);
  std::printf("files: %d, tags read by client: %zu\n", file_count, tags);
  std::printf("client, one file at a time: %.3f s (+ %.3f s ExifTool start) = %.3f s\n", client_s, start_s,
              client_s + start_s);
  std::printf("batch, exiftool -fast -j:   %.3f s (process start included)\n", batch_s);
  // Both ratios divide by the same batch time; a value above 1 means the client is slower.
  std::printf("ratio client/batch: %.2fx (with start: %.2fx)\n", client_s / batch_s, (client_s + start_s) / batch_s);
  measure_wait_cost(dir);
  return 0;
}
