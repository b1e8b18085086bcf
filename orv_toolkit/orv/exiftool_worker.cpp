#include "orv/exiftool_worker.h"

#include "orv/child_process.h"
#include "orv/exiftool_protocol.h"

#include <QCoreApplication>
#include <QtDebug>

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

namespace
{
constexpr const char* sig_write = "bool orv::exiftool_worker::write(const QString &)";
constexpr const char* sig_send_restart = "bool orv::exiftool_worker::send_restart()";
constexpr const char* sig_read_output = "void orv::exiftool_worker::read_output()";
constexpr const char* sig_start = "bool orv::exiftool_worker::start()";
constexpr const char* sig_shutdown = "bool orv::exiftool_worker::shutdown()";
constexpr const char* sig_add_task = "void orv::exiftool_worker::add_task(orv::exif_response *, const QByteArray &)";
constexpr const char* sig_end = "bool orv::exiftool_worker::end_if_queued(const orv::exif_response_ptr &)";
constexpr const char* sig_finished = "orv::exiftool_worker: ExifTool ended unasked";

constexpr int chunk_size = 2048;
// How long ExifTool may take to end after SIGINT (it first finishes a copy over a file it has
// begun), and then after SIGKILL.
constexpr int interrupt_wait_ms = 5000;
constexpr int kill_wait_ms = 5000;
constexpr int write_attempt_limit = 11;
const QByteArray stop_request("-stay_open\n0\n");
}

namespace orv
{
exiftool_worker::exiftool_worker(const QString& script)
    : process(new child_process(this)), has_script(!script.isEmpty())
{
  process->setReadChannel(QProcess::StandardOutput);
  connect(process, &QProcess::readyReadStandardOutput, this, &exiftool_worker::read_output);
  connect(process, &QProcess::readyReadStandardError, this, &exiftool_worker::log_stderr);
  connect(process, &QProcess::stateChanged, this, &exiftool_worker::log_state_change);
  connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &exiftool_worker::log_finished);
  process->setProgram(QStringLiteral("perl"));
  process->setArguments(process_arguments(script));
  process->set_address_space_limit(exiftool::address_space_limit);
}

QStringList exiftool_worker::process_arguments(const QString& script, const QString& commands)
{
  return {script, QStringLiteral("-stay_open"), QStringLiteral("1"), QStringLiteral("-@"), commands,
          QStringLiteral("-common_args"), QStringLiteral("-charset"), QStringLiteral("filename=utf8"),
          QStringLiteral("-args"), QStringLiteral("-sort"), QStringLiteral("-fast"), QStringLiteral("-userParam"),
          QStringLiteral("processOwner=%1").arg(QCoreApplication::applicationName())};
}

exiftool_worker::~exiftool_worker()
{
  shutdown();
  // The process dies with the worker; its last signals must not reach a half-destroyed worker.
  disconnect(process, nullptr, this, nullptr);
  fail_all_tasks();
}

QByteArray exiftool_worker::gen_execute(int id)
{
  return exiftool_protocol::gen_execute(id);
}

QByteArray exiftool_worker::gen_marker(int id)
{
  return exiftool_protocol::gen_marker(id);
}

bool exiftool_worker::start()
{
  if (!has_script) {
    qWarning("%s: Could not start exiftool: %s (%d).", sig_start, "no exiftool script found",
             int(QProcess::FailedToStart));
    return false;
  }
  answered = false;
  process->start(QIODevice::ReadWrite);
  if (!process->waitForStarted(2000)) {
    qWarning("%s: Could not start exiftool: %s (%d).", sig_start, qUtf8Printable(process->errorString()),
             int(process->error()));
    return false;
  }
  return true;
}

bool exiftool_worker::send_restart()
{
  const bool was_ending = std::exchange(ending, true);
  while (process->state() != QProcess::NotRunning) {
    write(stop_request);
    if (!process->waitForFinished(500))
      process->kill();
  }
  ending = was_ending;
  answered = false;
  process->start(restart_open_mode);
  qDebug("%s: Waiting for exiftool to start.", sig_send_restart);
  if (!process->waitForStarted(5000))
    qWarning("%s: Could not start exiftool: %s (%d).", sig_send_restart, qUtf8Printable(process->errorString()),
             int(process->error()));
  return process->state() == QProcess::Running;
}

// This thread's memory is the program's own: an allocation that fails here (the reply as it
// comes in, a command as it goes out) leaves ExifTool's stream of replies out of step with the
// requests, so ExifTool is ended and every request in flight fails, as when ExifTool ends; the
// next request starts it again. The program goes on.
template <typename Step>
bool exiftool_worker::within_memory(Step&& step)
{
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    std::fputs("orv::exiftool_worker: this program ran out of memory for ExifTool's commands and replies; "
               "ending ExifTool, the requests in flight fail\n",
               stderr);
    try {
      end_now();
    } catch (const std::bad_alloc&) {
      process->kill();
      fail_all_tasks();
    }
    return false;
  }
}

void exiftool_worker::add_task(exif_response_ptr response, const QByteArray& data)
{
  if (process->state() != QProcess::Running && !start()) {
    qWarning("%s: ExifTool is not running; request %d fails.", sig_add_task, response->get_id());
    response->mark_error(exif_error::process_failed);
    return;
  }
  bool queued = false;
  const bool made = within_memory([&] {
    queue.push_back(task{response, data});
    queued = true;
    execute_task();
  });
  if (!made && !queued) // a queued one failed with the others
    response->mark_error(exif_error::process_failed);
}

bool exiftool_worker::end_if_queued(const exif_response_ptr& response)
{
  const auto queued = std::find_if(queue.begin(), queue.end(), [&](const task& t) { return t.response == response; });
  if (queued == queue.end())
    return true;
  qWarning("%s: request %d got no reply in time; ending ExifTool so that it never runs.", sig_end,
           response->get_id());
  end_now();
  return process->state() == QProcess::NotRunning;
}

// SIGINT lets ExifTool remove its temporary file; one that does not end soon after is killed.
void exiftool_worker::end_now()
{
  const bool was_ending = std::exchange(ending, true);
  process->interrupt();
  if (!process->waitForFinished(interrupt_wait_ms)) {
    process->kill();
    process->waitForFinished(kill_wait_ms);
  }
  ending = was_ending;
  fail_all_tasks();
}

// Writes queued commands until `commands_ahead` are in flight. ExifTool reads them in order
// and answers them in order, so it never waits for the next command while this thread is
// busy or not scheduled; the replies are matched to the front of the queue.
void exiftool_worker::execute_task()
{
  while (written < queue.size() && written < commands_ahead) {
    const task& next = queue[written];
    ++written;
    busy = true;
    if (expected_marker.isEmpty())
      expected_marker = gen_marker(next.response->get_id());
    if (!write(next.command + gen_execute(next.response->get_id()))) {
      fail_all_tasks();
      return;
    }
  }
}

bool exiftool_worker::write(const QByteArray& bytes)
{
  if (process->state() != QProcess::Running) {
    qWarning("%s: Not writing: Process is not running.", sig_write);
    return false;
  }
  if (verbose_enabled)
    qDebug("%s: Writing '%s' to process.", sig_write, bytes.constData());
  int written = 0;
  int attempts = 0;
  if (write_attempts(bytes, written, attempts))
    return true;
  qCritical("%s: Couldn't write all data. Wrote %d/%d bytes after %d attempts.", sig_write, written,
            int(bytes.size()), attempts);
  return false;
}

bool exiftool_worker::write_attempts(const QByteArray& bytes, int& written, int& attempts)
{
  while (written < bytes.size() && attempts < write_attempt_limit) {
    ++attempts;
    const qint64 n = process->write(bytes.constData() + written, bytes.size() - written);
    if (n < 0)
      qWarning("%s: Failed to write to process: %s (%d).", sig_write, qUtf8Printable(process->errorString()),
               int(process->error()));
    else
      written += int(n);
  }
  return written == bytes.size();
}

void exiftool_worker::read_output()
{
  within_memory([this] {
    char chunk[chunk_size];
    while (process->bytesAvailable() > 0) {
      const qint64 n = process->read(chunk, chunk_size);
      if (n < 0) {
        qWarning("%s: Reading process output failed: %s (%d).", sig_read_output,
                 qUtf8Printable(process->errorString()), int(process->error()));
        continue;
      }
      answered = answered || n > 0;
      receive_buffer.append(chunk, int(n));
      while (take_reply()) {
      }
    }
  });
}

// Completes the task in flight when its marker is in the receive buffer.
bool exiftool_worker::take_reply()
{
  if (expected_marker.isEmpty())
    return false;
  const int p = exiftool_protocol::find_marker(receive_buffer, expected_marker, search_from);
  if (p < 0) {
    search_from = exiftool_protocol::next_search_start(receive_buffer, expected_marker);
    return false;
  }
  if (queue.empty()) {
    qCritical("%s: Got expected output marker but the command queue is empty?", sig_read_output);
    return false;
  }
  task done = std::move(queue.front());
  queue.pop_front();
  const QByteArray reply = receive_buffer.left(p);
  receive_buffer.remove(0, p + expected_marker.size());
  search_from = 0;
  --written;
  busy = written > 0;
  expected_marker = busy ? gen_marker(queue.front().response->get_id()) : QByteArray();
  done.response->complete(reply);
  execute_task();
  return true;
}

// Fails the task in flight and every queued task at once, so no requester waits out
// its full time for a process that cannot answer.
void exiftool_worker::fail_all_tasks()
{
  std::deque<task> failed;
  failed.swap(queue);
  forget_replies_under_way();
  for (task& t : failed)
    t.response->mark_error(exif_error::process_failed);
}

// After the process ended: no command is in flight any more.
void exiftool_worker::forget_replies_under_way()
{
  busy = false;
  written = 0;
  expected_marker.clear();
  receive_buffer.clear();
  search_from = 0;
}

// ExifTool reads a command only when it is done with the one before, so the front command is
// the one it ended on (out of memory, say): that one fails alone, and the others, not begun,
// are written again to a new process.
void exiftool_worker::fail_front_task(int exit_code, QProcess::ExitStatus exit_status)
{
  const task failed = std::move(queue.front());
  queue.pop_front();
  forget_replies_under_way();
  const QString& source = failed.response->source_path();
  const QString what = source.isEmpty() ? QStringLiteral("request %1").arg(failed.response->get_id())
                                        : QStringLiteral("'%1'").arg(source);
  qWarning("%s (%s %d) while working on %s, which fails; %d other requests are sent again.", sig_finished,
           exit_status == QProcess::CrashExit ? "signal" : "exit code", exit_code, qUtf8Printable(what),
           int(queue.size()));
  failed.response->mark_error(exif_error::process_failed);
  // Not from within QProcess's report of the end.
  QMetaObject::invokeMethod(this, &exiftool_worker::resume, Qt::QueuedConnection);
}

// Writes the commands left after an unexpected end to a new process (add_task may have
// started one meanwhile).
void exiftool_worker::resume()
{
  if (queue.empty())
    return;
  if (process->state() != QProcess::Running && !start()) {
    fail_all_tasks();
    return;
  }
  execute_task();
}

bool exiftool_worker::shutdown()
{
  const bool was_ending = std::exchange(ending, true);
  // It would read the stop request only after its start-up and the commands before it.
  if (!answered && process->state() != QProcess::NotRunning) {
    qDebug("%s: ExifTool has answered nothing yet; interrupting it.", sig_shutdown);
    end_now();
  }
  const bool stopped = stop_asking();
  ending = was_ending;
  return stopped;
}

bool exiftool_worker::stop_asking()
{
  const int wait_ms = busy ? 1000 : 200;
  const int max_iterations = busy ? 5 : 25;
  int count = 0;
  while (process->state() != QProcess::NotRunning && count < max_iterations) {
    if (!write(stop_request))
      qDebug("%s: Failed to write close command.", sig_shutdown);
    if (process->waitForFinished(wait_ms)) {
      qDebug("%s: Process finished on iteration %d", sig_shutdown, count);
      continue;
    }
    if (count < max_iterations - 1) {
      qDebug("%s: Sending termination signal to process.", sig_shutdown);
      process->terminate();
    } else {
      qDebug("%s: Sending kill signal to process.", sig_shutdown);
      process->kill();
      process->waitForFinished(wait_ms); // so the result tells whether it is gone
    }
    ++count;
  }
  qDebug("%s: Did %d iterations, state: %d", sig_shutdown, count, int(process->state()));
  return process->state() == QProcess::NotRunning;
}

void exiftool_worker::verbose(bool value)
{
  verbose_enabled = value;
}

void exiftool_worker::do_ping(bool value)
{
  ping_enabled = value;
}

void exiftool_worker::log_stderr()
{
  qDebug("exiftool cerr: '%s'", process->readAllStandardError().constData());
}

void exiftool_worker::log_state_change(QProcess::ProcessState state)
{
  if (verbose_enabled)
    qDebug("exiftool process changed state to %d.", int(state));
}

void exiftool_worker::log_finished(int exit_code, QProcess::ExitStatus exit_status)
{
  if (verbose_enabled)
    qDebug("exiftool process finshed with code %d (%d).", exit_code, int(exit_status));
  read_output(); // replies completed before the end still reach their requesters
  const QString out = exiftool_protocol::text_until_nul(process->readAllStandardOutput() + receive_buffer);
  const QString err = exiftool_protocol::text_until_nul(process->readAllStandardError());
  qDebug("In stdout: '%s'.", qUtf8Printable(out));
  qDebug("In stderr: '%s'.", qUtf8Printable(err));
  if (ending || queue.empty())
    fail_all_tasks();
  else
    fail_front_task(exit_code, exit_status);
}
}
