#pragma once
// The side of the ExifTool client that owns the process. Lives on the ExifTool thread;
// other threads reach it only through blocking queued calls. Up to four commands are written
// ahead; ExifTool answers them in order. ExifTool runs under exiftool::address_space_limit;
// when it ends unasked, the command it was working on fails and the others are written again
// to a new process.
#include "orv/exiftool.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QProcess>
#include <QString>

#include <atomic>
#include <deque>

namespace orv
{
class child_process;

class exiftool_worker : public QObject
{
  Q_OBJECT
public:
  struct task
  {
    exif_response_ptr response;
    QByteArray command; // argument lines in UTF-8, each ending with a line feed
  };

  // `script`: the ExifTool script run by "perl"; empty means none was found.
  explicit exiftool_worker(const QString& script);
  ~exiftool_worker() override;

  // What "perl" is given: `script` in stay-open mode, reading its commands from `commands`
  // ("-": standard input), with the common arguments every command shares.
  static QStringList process_arguments(const QString& script, const QString& commands = QStringLiteral("-"));
  static QByteArray gen_execute(int id);
  static QByteArray gen_marker(int id);
  // Writes all of `bytes` to the process; false when it is not running or the write
  // stays short.
  bool write(const QByteArray& bytes);

public slots:
  bool send_restart();
  void read_output();
  void execute_task();
  bool start();
  // Leaves stay-open mode, then terminates, then kills; a process that has answered nothing
  // yet (it may still be starting) is interrupted at once instead. True once it stopped.
  bool shutdown();
  // Queues a command. When ExifTool is not running it is started first; when it still
  // cannot run, the task fails at once.
  void add_task(orv::exif_response_ptr response, const QByteArray& data);
  // Ends ExifTool at once when the command of `response` is still queued or running, so that
  // it never runs; every task queued then fails. True once that command can no longer run.
  bool end_if_queued(const orv::exif_response_ptr& response);
  void verbose(bool value = true);
  void do_ping(bool value = true);

private:
  void log_stderr();
  void log_state_change(QProcess::ProcessState state);
  void log_finished(int exit_code, QProcess::ExitStatus exit_status);
  bool take_reply();
  void fail_all_tasks();
  void forget_replies_under_way();
  void fail_front_task(int exit_code, QProcess::ExitStatus exit_status);
  void resume();
  bool stop_asking();
  bool write_attempts(const QByteArray& bytes, int& written, int& attempts);
  void end_now();
  // Runs a step; false when an allocation failed in it, ExifTool then ended.
  template <typename Step>
  bool within_memory(Step&& step);

  child_process* process;
  QIODevice::OpenMode restart_open_mode = QIODevice::ReadWrite | QIODevice::Text | QIODevice::Unbuffered;
  std::atomic<bool> verbose_enabled{false};
  std::atomic<bool> ping_enabled{false};
  std::deque<task> queue;
  bool busy = false;         // a command is in flight
  std::size_t written = 0;   // the first `written` tasks of the queue are in flight
  static constexpr std::size_t commands_ahead = 4;
  QByteArray expected_marker; // the marker of the front task, when it is in flight
  QByteArray receive_buffer;
  int search_from = 0; // receive_buffer before this offset holds no marker
  bool has_script;
  bool ending = false;   // the process is being ended on purpose: its end fails every task
  bool answered = false; // the running process has written output
};
}
