#include "orv/exiftool.h"

#include "orv/exiftool_protocol.h"
#include "orv/exiftool_worker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr const char* sig_init = "void orv::exiftool_worker_init()";
constexpr const char* sig_shutdown = "static void orv::exiftool::shutdown()";
constexpr const char* sig_start_task = "static orv::exif_response *orv::exiftool::start_task(const QByteArray &, const QString &)";
constexpr const char* sig_write_tags = "static bool orv::exiftool::write_tags(const QString &, const orv::exif_tag_map &)";
constexpr const char* sig_encode = "orv::exiftool: refusing a request";

// Process-wide state of the client. `mutex` guards the pointers and serialises set-up,
// shut-down and the hand-over of commands.
struct client_state
{
  std::mutex mutex;
  QThread* thread = nullptr;
  orv::exiftool_worker* worker = nullptr;
  std::atomic<int> request_counter{0};
  QString script_override;
  std::atomic<int> timeout_ms{60000};
};

client_state& state()
{
  static client_state s;
  return s;
}

// Runs `call` on the worker's thread and waits for it; false when that is impossible.
template <typename F>
bool call_on_worker(orv::exiftool_worker* worker, F call)
{
  if (!worker)
    return false;
  if (QThread::currentThread() == worker->thread()) {
    call();
    return true;
  }
  return QMetaObject::invokeMethod(worker, call, Qt::BlockingQueuedConnection);
}

std::optional<QByteArray> encode_or_warn(const QStringList& arguments)
{
  auto command = orv::exiftool_protocol::encode_command(arguments);
  if (!command)
    qWarning("%s: an argument holds a NUL character, which ExifTool cannot be given.", sig_encode);
  return command;
}

// Sends the command about the file `source`; nullptr when it cannot be encoded.
orv::exif_response_ptr start(const QStringList& arguments, const QString& source)
{
  orv::exiftool_worker_init();
  const auto command = encode_or_warn(arguments);
  return command ? orv::exiftool::start_task(*command, source) : nullptr;
}

// Ends ExifTool when the command of `response` is still queued or running, so that it never
// runs; true once that command can no longer run (it may have answered meanwhile).
bool end_unanswered(const orv::exif_response_ptr& response)
{
  client_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  orv::exiftool_worker* worker = s.worker;
  bool ended = !worker;
  if (worker && !call_on_worker(worker, [&] { ended = worker->end_if_queued(response); }))
    qWarning("%s: Failed to call end_if_queued on the exiftool worker.", sig_write_tags);
  return ended;
}

orv::exif_response_ptr run(const QStringList& arguments, const QString& source)
{
  auto response = start(arguments, source);
  return response && response->await(state().timeout_ms) ? response : nullptr;
}

// A file whose path no argument line can carry reaches ExifTool as a symbolic link with a
// plain name in a private folder. Reading follows the link; writing goes in place
// (-overwrite_original_in_place), which rewrites the file the link points to.
class path_for_exiftool
{
public:
  explicit path_for_exiftool(const QString& path)
  {
    const QString plain = orv::exiftool_protocol::path_argument(path);
    if (orv::exiftool_protocol::line_can_carry(plain)) {
      argument = plain;
      return;
    }
    if (path.contains(QChar(0))) { // names no file; a link would name a shorter path
      qWarning("%s: a path holds a NUL character, which ExifTool cannot be given.", sig_encode);
      return;
    }
    folder = std::make_unique<QTemporaryDir>();
    static const QRegularExpression plain_suffix(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString suffix = QFileInfo(path).suffix();
    const QString link = folder->filePath(plain_suffix.match(suffix).hasMatch() ? QStringLiteral("file.") + suffix
                                                                                : QStringLiteral("file"));
    if (folder->isValid() && orv::exiftool_protocol::line_can_carry(link)
        && QFile::link(QFileInfo(path).absoluteFilePath(), link))
      argument = link;
    else
      qWarning("orv::exiftool: cannot hand '%s' to ExifTool.", qUtf8Printable(path));
  }

  // Empty when the file cannot be handed over.
  QString argument;

  bool linked() const { return folder != nullptr; }

private:
  std::unique_ptr<QTemporaryDir> folder;
};

// Values that no argument line carries as they are reach ExifTool as files in a private
// folder (-TAG<=FILE), which it reads byte for byte. The files go with the object, so it
// must outlive the command.
class value_files
{
public:
  // Appends one argument per tag; false (with a warning) when a value cannot be handed over.
  bool add_assignments(QStringList& arguments, const orv::exif_tag_map& tags)
  {
    for (const auto& [key, value] : tags) {
      const QString assignment = assign(key, value);
      if (assignment.isEmpty()) {
        qWarning("%s: cannot hand the value of '%s' to ExifTool.", sig_encode, qUtf8Printable(key));
        return false;
      }
      arguments << assignment;
    }
    return true;
  }

private:
  QString assign(const QString& key, const QString& value)
  {
    const QString line = QStringLiteral("-%1=%2").arg(key, value);
    if (orv::exiftool_protocol::line_can_carry(line) || value.contains(QChar(0))) // NUL: refused when encoded
      return line;
    const QString file = write_file(value);
    const QString from_file = QStringLiteral("-%1<=%2").arg(key, file);
    // ExifTool takes a name holding '%' for a pattern of file names.
    if (file.isEmpty() || file.contains(QLatin1Char('%')) || !orv::exiftool_protocol::line_can_carry(from_file))
      return {};
    return from_file;
  }

  // The absolute path of a new file holding `value` in UTF-8; empty on failure.
  QString write_file(const QString& value)
  {
    if (!folder)
      folder = std::make_unique<QTemporaryDir>();
    QFile file(QFileInfo(folder->filePath(QString::number(count++))).absoluteFilePath());
    const QByteArray bytes = value.toUtf8();
    if (!folder->isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
      return {};
    return file.fileName();
  }

  std::unique_ptr<QTemporaryDir> folder;
  int count = 0;
};

// Sends a read of `path` with the options `arguments`; nullptr when the path cannot be handed over.
orv::exif_response_ptr start_read(QStringList arguments, const QString& path)
{
  const path_for_exiftool file(path);
  if (file.argument.isEmpty())
    return {};
  arguments << file.argument;
  // A linked path must outlive its command, so such a read is finished before it returns.
  return file.linked() ? run(arguments, path) : start(arguments, path);
}

// The bundle-relative script when it exists, else `exiftool` on PATH; empty when neither.
QString default_script()
{
  const QString bundled = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/exiftool/exiftool");
  if (QFileInfo::exists(bundled))
    return bundled;
  return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

// 0 when a descriptor can be made now, else why not (EMFILE: the user's limit on open files).
int descriptor_shortage()
{
  const int probe = eventfd(0, EFD_CLOEXEC);
  if (probe < 0)
    return errno;
  close(probe);
  return 0;
}

// Starts `thread` and returns once it has made its event loop, which it does after start()
// returns, maybe only once loads have begun; false when it can't be started.
bool started_with_event_loop(QThread& thread)
{
  QSemaphore ready;
  const QMetaObject::Connection started =
    QObject::connect(&thread, &QThread::started, &thread, [&ready] { ready.release(); }, Qt::DirectConnection);
  thread.start(QThread::InheritPriority);
  const bool running = thread.isRunning();
  if (running)
    ready.acquire();
  QObject::disconnect(started);
  return running;
}

// False, with nothing made, when the worker's thread can't be started: the user's process limit
// (QThread's own warning says why), or no descriptor. A starting thread makes its event loop's
// wake-up descriptor, and glib ends the whole process where it gets none: the thread starts only
// where one is free, and first as the application starts, before any load can use them up (a
// check before a start later leaves a moment in which another thread may take that descriptor).
bool start_thread(client_state& s)
{
  if (s.thread)
    return true;
  if (const int shortage = descriptor_shortage()) {
    qWarning("%s: no descriptor for the worker thread's event loop (%s)", sig_init, std::strerror(shortage));
    return false;
  }
  auto thread = std::make_unique<QThread>();
  thread->setObjectName(QStringLiteral("Exiftol IO Worker"));
  if (!started_with_event_loop(*thread))
    return false;
  s.thread = thread.release();
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, s.thread, [] { orv::exiftool::shutdown(); },
                     Qt::DirectConnection);
  return true;
}

void start_thread_with_application()
{
  client_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  start_thread(s);
}
Q_COREAPP_STARTUP_FUNCTION(start_thread_with_application)

// False, with nothing made, when the worker's thread can't be started (see start_thread): a
// worker without its thread would never answer.
bool start_worker(client_state& s)
{
  if (!start_thread(s))
    return false;
  s.worker = new orv::exiftool_worker(s.script_override.isEmpty() ? default_script() : s.script_override);
  s.worker->moveToThread(s.thread);
  return true;
}
}

namespace orv
{
void exiftool::set_script_for_tests(const QString& script, int request_timeout_ms)
{
  std::lock_guard<std::mutex> lock(state().mutex);
  state().script_override = script;
  state().timeout_ms = request_timeout_ms;
}

void exiftool_worker_init()
{
  client_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.worker)
    return;
  qRegisterMetaType<orv::exif_error>();
  if (!start_worker(s)) {
    qWarning("%s: Worker thread can't be started; this request fails, the next one tries again.", sig_init);
    return;
  }
  bool started = false;
  exiftool_worker* worker = s.worker;
  if (!call_on_worker(worker, [&] { started = worker->start(); }))
    qWarning("Failed to call start method on exiftool worker");
  qInfo("%s: Worker started: %s", sig_init, started ? "Ok" : "Failed");
}

void exiftool::shutdown()
{
  client_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.thread)
    return;
  if (exiftool_worker* worker = std::exchange(s.worker, nullptr)) {
    bool stopped = false;
    if (!call_on_worker(worker, [&] { stopped = worker->shutdown(); }))
      qWarning("Failed to call shutdown method on exiftool worker");
    qInfo("%s: Worker shutdown: %s", sig_shutdown, stopped ? "Ok" : "Failed");
    // Deleted on its own thread, so its process is torn down where it lives.
    call_on_worker(worker, [worker] { delete worker; });
  }
  s.thread->quit();
  if (s.thread->wait(10000))
    delete s.thread;
  s.thread = nullptr;
}

void exiftool::verbose(bool value)
{
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().worker)
    state().worker->verbose(value);
}

void exiftool::do_ping(bool value)
{
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().worker)
    state().worker->do_ping(value);
}

exif_response_ptr exiftool::start_task(const QByteArray& command, const QString& source)
{
  client_state& s = state();
  auto response = std::make_shared<exif_response>(s.request_counter.fetch_add(1));
  response->set_source_path(source);
  std::lock_guard<std::mutex> lock(s.mutex);
  exiftool_worker* worker = s.worker;
  if (!call_on_worker(worker, [&] { worker->add_task(response, command); })) {
    qWarning("%s: Failed to invoke add_task method in exiftool worker.", sig_start_task);
    response->mark_error(exif_error::process_failed);
  }
  return response;
}

exif_response_ptr exiftool::start_read_tags(const QString& path, bool group_names)
{
  return start_read(group_names ? QStringList{QStringLiteral("-G1")} : QStringList{}, path);
}

exif_tag_map exiftool::finish_read_tags(const exif_response_ptr& response)
{
  if (!response || !response->await(state().timeout_ms))
    return {};
  exif_tag_map tags = exiftool_protocol::parse_reply(response->get_data());
  exiftool_protocol::set_path_tags(tags, response->source_path());
  return tags;
}

exif_tag_map exiftool::read_tags(const QString& path, bool group_names, bool print)
{
  exif_tag_map tags = finish_read_tags(start_read_tags(path, group_names));
  if (print)
    qDebug() << path << tags;
  return tags;
}

exif_tag_map exiftool::read_specific_tags(const QString& path, const std::vector<QString>& tag_names)
{
  QStringList arguments;
  for (const QString& name : tag_names)
    arguments << QStringLiteral("-") + name;
  return finish_read_tags(start_read(arguments, path));
}

exiftool::rewrite exiftool::rewrite_tags(const QString& path, const exif_tag_map& tags)
{
  const path_for_exiftool file(path);
  if (file.argument.isEmpty())
    return rewrite::not_written;
  QStringList arguments{QString(), file.argument, QStringLiteral("-overwrite_original_in_place"), QStringLiteral("-m")};
  value_files values;
  if (!values.add_assignments(arguments, tags))
    return rewrite::not_written;
  const auto response = start(arguments, path);
  if (!response)
    return rewrite::not_written;
  // The values' files and the link go when this returns, and the caller may take the file
  // on: a command that did not answer in time must never run after that.
  if (!response->await(state().timeout_ms) && !(end_unanswered(response) && response->is_ready()))
    return rewrite::no_reply;
  const QString reply = exiftool_protocol::text_until_nul(response->get_data());
  if (!reply.contains(QLatin1String("files weren't updated due to errors")))
    return rewrite::written;
  qWarning("%s: Failed to execute command on '%s': '%s'.", sig_write_tags, qUtf8Printable(path), qUtf8Printable(reply));
  return rewrite::not_written;
}

bool exiftool::write_tags(const QString& path, const exif_tag_map& tags)
{
  return rewrite_tags(path, tags) == rewrite::written;
}

void exiftool::set_application_info(exif_tag_map& tags)
{
  const QString text = QStringLiteral("%1 - %2").arg(QCoreApplication::organizationName(),
                                                     QCoreApplication::applicationName());
  tags[QStringLiteral("Software")] = text;
  tags[QStringLiteral("CreatorTool")] = text;
}

bool exiftool::write_application_info_to_exif(const QString& path)
{
  exif_tag_map tags;
  set_application_info(tags);
  return write_tags(path, tags);
}
}
