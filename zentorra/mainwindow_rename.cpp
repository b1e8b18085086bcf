// The rename job, undo, and closing the window.
#include "mainwindow.h"

#include "filenames_list_model.h"
#include "image_preview.h"
#include "image_preview_list.h"
#include "rename_plan.h"

#include "orv/async.h"
#include "orv/button_dark.h"
#include "orv/message_box.h"
#include "orv/progress_dialog.h"
#include "orv/text_variants.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

// One rename run. The map does not change while the job runs; `done` is set last, after
// the job's final call has been posted to the window, and the job touches nothing after.
struct rename_job_state
{
  explicit rename_job_state(std::map<QString, QString> map) : renames(std::move(map)) {}

  const std::map<QString, QString> renames;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

namespace
{
// A progress dialog that neither Escape nor the window manager can close while `locked`.
class rename_progress_dialog : public orv::progress_dialog
{
public:
  rename_progress_dialog(QWidget* parent, std::function<bool()> locked)
      : orv::progress_dialog(parent), locked(std::move(locked))
  {
  }

  void reject() override
  {
    if (!locked())
      orv::progress_dialog::reject();
  }

protected:
  void closeEvent(QCloseEvent* event) override
  {
    if (locked())
      event->ignore();
    else
      orv::progress_dialog::closeEvent(event);
  }

private:
  std::function<bool()> locked;
};

// How long a rename waits for a thumbnail job to let go of its source: 300 x 100 ms.
constexpr int source_wait_rounds = 300;

bool source_is_being_read(const QString& path)
{
  while (!image_preview::currently_generating_lock.tryLock(10)) {
  }
  const bool busy = image_preview::currently_generating.contains(path);
  image_preview::currently_generating_lock.unlock();
  return busy;
}

// False when a thumbnail job still reads the file after the bounded wait.
bool wait_until_source_free(const QString& path)
{
  for (int round = 0; round < source_wait_rounds; ++round) {
    if (!source_is_being_read(path))
      return true;
    qDebug("Waiting for '%s' to be available for renaming...", path.toUtf8().constData());
    QThread::msleep(100);
  }
  return !source_is_being_read(path);
}

QString failure_summary(const rename_result& result, const QFontMetrics& metrics)
{
  constexpr int listed = 20;
  const int name_width = metrics.averageCharWidth() * 40;
  QStringList lines{MainWindow::tr("%1 of %2 files could not be renamed:").arg(result.failed).arg(result.total)};
  if (result.refused_duplicate_targets)
    lines.front() += QLatin1Char(' ') + MainWindow::tr("at least two of them would get the same name.");
  for (int i = 0; i < listed && i < int(result.failures.size()); ++i) {
    const QString name = orv::without_variant_separators(QFileInfo(result.failures[size_t(i)].path).fileName());
    lines << metrics.elidedText(name, Qt::ElideMiddle, name_width);
  }
  if (result.failed > listed)
    lines << MainWindow::tr("... and %1 more; see the log.").arg(result.failed - listed);
  return lines.join(QLatin1Char('\n'));
}

QString failure_details(const rename_result& result)
{
  QStringList lines;
  for (const auto& failure : result.failures)
    lines << QStringLiteral("%1: %2").arg(QFileInfo(failure.path).fileName(), failure_reason(failure, true));
  return lines.join(QLatin1Char('\n'));
}

float seconds_since(std::chrono::steady_clock::time_point start)
{
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 1000000.0f;
}

void log_summary(const char* format, const rename_result& result, float seconds)
{
  qInfo(format, result.total - result.failed, seconds, result.total / seconds, result.total, result.failed,
        result.duplicate_names);
}
}

bool MainWindow::rename_running() const
{
  return rename_job != nullptr;
}

void MainWindow::on_button_rename_clicked()
{
  if (model_filenames->rowCount() == 0) {
    button_rename->setEnabled(false);
    return;
  }
  if (check_preset(current_preset) &&
      orv::message_box::question(this, tr("Rename files?"),
                                 tr("You did not specify a file extension for the renamed files. Continue?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (refuse_unusable_names() || !build_rename_map())
    return;
  rename_job = std::make_shared<rename_job_state>(rename_map);
  // The job reaches the window only through calls queued to this thread, which run after this
  // function: the rest is in place before any of them.
  if (const std::string refused = orv::async([this] { rename_files_job(); }); !refused.empty())
    return rename_not_started(refused);
  open_rename_progress();
  undo_map.clear();
  set_busy(true);
  button_undo_rename->setEnabled(false);
  drop_thumbnails_of_renamed_files();
}

// No thread could be started for the job (the user's process limit): nothing moved, the last
// rename can still be undone, and the next click tries again.
void MainWindow::rename_not_started(const std::string& why)
{
  rename_job.reset();
  qWarning("The rename did not start: no thread could be started for it (%s)", why.c_str());
  orv::message_box::critical(
      this, tr("Files not renamed"),
      tr("The rename did not start: no thread could be started for it (%1). No file was moved.")
          .arg(QString::fromLocal8Bit(why.c_str())));
}

// A new name that would not stay a plain file name in its folder stops the rename
// before anything moves.
bool MainWindow::refuse_unusable_names()
{
  const auto invalid = model_filenames->invalid_new_names();
  if (invalid.isEmpty())
    return false;
  const auto& first = invalid.first();
  const QString name = model_filenames->index(first.row, 1).data().toString();
  orv::message_box::critical(this, tr("Can't rename"),
                             tr("The new name \"%1\" of row %2 cannot be used: %3")
                                 .arg(name)
                                 .arg(first.row + 1)
                                 .arg(first.reason));
  return true;
}

// False, after telling the user, when two rows would get the same new path.
bool MainWindow::build_rename_map()
{
  rename_map.clear();
  QSet<QString> new_paths;
  for (int row = 0; row < model_filenames->rowCount(); ++row) {
    const QString old_path = QDir::cleanPath(model_filenames->index(row, 0).data(Qt::UserRole).toString());
    const QString new_path = QDir::cleanPath(model_filenames->index(row, 1).data(Qt::UserRole).toString());
    if (new_paths.contains(new_path)) {
      std::cout << "renamed_to already contains " << new_path.toUtf8().constData() << std::endl;
      const QString text = tr("Can't rename. There are at least two file which would be renamed to the same name.");
      set_warning_label(true, text);
      orv::message_box::critical(this, tr("Can't rename"), text, QMessageBox::Ok);
      return false;
    }
    new_paths.insert(new_path);
    rename_map[old_path] = new_path;
  }
  return true;
}

// The list is cleared after the rename anyway; a queued thumbnail job would only make the
// job wait for a file it is about to move. Running jobs still get their wait.
void MainWindow::drop_thumbnails_of_renamed_files()
{
  QStringList sources;
  for (const auto& entry : rename_map)
    sources << entry.first;
  image_previews->drop_queued_thumbnails(sources);
}

void MainWindow::open_rename_progress()
{
  auto* dialog = new rename_progress_dialog(this, [this] { return rename_running(); });
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setValue(0);
  dialog->setMaximum(model_filenames->rowCount());
  dialog->setLabelText(tr("Renaming files"));
  dialog->setCancelButton(nullptr);
  dialog->open();
  progress_rename = dialog;
}

// Runs on the job's own thread. It reads only the job's map and reaches the window only
// through calls queued to the GUI thread; the window waits for `done` before it goes.
void MainWindow::rename_files_job()
{
  const std::shared_ptr<rename_job_state> job = rename_job;
  const auto start = std::chrono::steady_clock::now();
  qInfo("Starting rename of %llu images", static_cast<unsigned long long>(job->renames.size()));
  rename_hooks hooks;
  hooks.progress = [this](int handled) {
    QMetaObject::invokeMethod(
        this, [this, handled] { if (progress_rename) progress_rename->setValue(handled); }, Qt::QueuedConnection);
  };
  hooks.wait_until_free = wait_until_source_free;
  const rename_result result = execute_renames(job->renames, hooks);
  log_summary("Renamed %d files in %f seconds (avg: %f/sec, total: %i, failed: %i, duplicate names: %i)", result,
              seconds_since(start));
  QMetaObject::invokeMethod(
      this, [this, result] { rename_job_finished(result); }, Qt::QueuedConnection);
  const std::lock_guard<std::mutex> lock(job->mutex);
  job->done = true;
  job->finished.notify_all();
}

// GUI thread, after the job. The undo map holds only the renames that happened.
void MainWindow::rename_job_finished(const rename_result& result)
{
  wait_for_rename_job();
  rename_job.reset();
  progress_rename->close();
  progress_rename->deleteLater();
  progress_rename = nullptr;
  undo_map.clear();
  for (const auto& [old_path, new_path] : result.done)
    undo_map[new_path] = old_path;
  button_undo_rename->setEnabled(true);
  set_busy(false);
  on_button_clear_image_list_clicked();
  if (std::exchange(close_after_rename, false)) {
    close(); // the failures are in the log; a box would hold up the quit
    return;
  }
  report_rename_failures(result);
  take_deferred_work();
}

// The box stays within the screen: at most 20 names, each shortened in the middle so its
// extension stays; every failure with its reason is in the scrolling details.
void MainWindow::report_rename_failures(const rename_result& result)
{
  if (result.failed == 0)
    return;
  orv::message_box box(QMessageBox::Warning, tr("Files not renamed"), QString(), QMessageBox::NoButton, this);
  box.setText(failure_summary(result, box.fontMetrics()));
  box.setDetailedText(failure_details(result));
  orv::message_box::add_buttons(box, QMessageBox::Ok, QMessageBox::NoButton);
  orv::message_box::run(box);
}

void MainWindow::wait_for_rename_job()
{
  if (!rename_job)
    return;
  std::unique_lock<std::mutex> lock(rename_job->mutex);
  rename_job->finished.wait(lock, [this] { return rename_job->done; });
}

// Moves back each file that is still at its new name while its old name is free; the
// rest is logged and counted. Cycles and chains run in a safe order, as for the rename.
void MainWindow::on_button_undo_rename_clicked()
{
  if (rename_running() || loading_images)
    return;
  button_undo_rename->setEnabled(false);
  const auto start = std::chrono::steady_clock::now();
  qInfo("Undoing rename of %llu images", static_cast<unsigned long long>(undo_map.size()));
  const rename_result result = execute_renames(undo_map);
  log_summary("Undid renaming of %d files in %f seconds (avg: %f/sec, total: %i, failed: %i, duplicate names: %i)",
              result, seconds_since(start));
  report_rename_failures(result);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
  // A rename is never cut in half: the window closes when the job has ended.
  if (rename_running()) {
    close_after_rename = true;
    e->ignore();
    return;
  }
  closed = true;
  if (loading_images)
    stop_loading_for_close();
  // A job still running is not waited for: the end of the run abandons it (end_of_run).
  image_preview::cancel_pending_preview_generation();
  orv::main_window::closeEvent(e);
}
