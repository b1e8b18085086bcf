// Image intake (load button, drop, file-open events) and the order of the images.
#include "mainwindow.h"

#include "drop_images_widget.h"
#include "image_preview.h"
#include "image_preview_list.h"
#include "images_table_model.h"
#include "sort_images_set_proxy_model.h"

#include "orv/button_dark.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QThread>

bool MainWindow::event(QEvent* e)
{
  if (e->type() != QEvent::FileOpen)
    return orv::main_window::event(e);
  const QString path = static_cast<QFileOpenEvent*>(e)->file();
  files_dropped(drop_images_widget::collect_paths({path}));
  return true;
}

namespace
{
// macOS's dialog opens a folder only when given a file name inside it; elsewhere the folder
// itself is given, so no made-up name stands in the file-name box.
QString load_dialog_start(const QString& folder)
{
#ifdef Q_OS_MACOS
  return folder + QStringLiteral("/__dummy.file");
#else
  return folder;
#endif
}
}

void MainWindow::on_button_load_images_clicked()
{
  const QStringList files =
      QFileDialog::getOpenFileNames(this, tr("Select files to rename"), load_dialog_start(last_file_load_path));
  if (files.isEmpty())
    return;
  last_file_load_path = QFileInfo(files.first()).absolutePath();
  save_application_settings();
  files_dropped(files);
}

// While a batch loads (the model runs the event loop between files) or a rename runs, new
// files wait and are taken in afterwards, so the models never change in the middle.
void MainWindow::files_dropped(QStringList files)
{
  if (closed)
    return;
  if (loading_images || rename_running()) {
    deferred_files << files;
    return;
  }
  loading_images = true;
  set_busy(true);
  image_previews->add_images(files);
  model_images->add_images(files);
  if (std::exchange(closed_while_loading, false)) {
    loading_images = false;
    set_busy(false);
    if (std::exchange(delete_after_loading, false))
      deleteLater();
    return;
  }
  model_images_sorted->invalidate();
  model_images_sorted->sort(0, Qt::AscendingOrder);
  refresh_preview_image_order();
  loading_images = false;
  set_busy(false);
  take_deferred_work();
}

// The batch processes events under files_dropped, so a deletion on close would pull the
// window from under it; it is left to files_dropped once the batch has stopped.
void MainWindow::stop_loading_for_close()
{
  model_images->stop_loading();
  // Their jobs would wait for metadata that is no longer coming.
  image_previews->cancel_thumbnails();
  closed_while_loading = true;
  delete_after_loading = testAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void MainWindow::take_deferred_work()
{
  const QStringList removals = std::exchange(deferred_removals, {});
  for (const QString& path : removals)
    remove_deleted_image(path);
  if (!deferred_files.isEmpty() && !rename_running())
    files_dropped(std::exchange(deferred_files, {}));
}

// The controls that could start a batch, a rename, an undo or change the list.
void MainWindow::set_busy(bool busy)
{
  button_rename->setEnabled(!busy);
  button_load_images->setEnabled(!busy);
  widget_drop_images->setEnabled(!busy);
  button_clear_image_list->setEnabled(!busy);
}

void MainWindow::refresh_preview_image_order()
{
  QList<QString> order;
  for (int row = 0; row < model_images_sorted->rowCount(); ++row)
    order << model_images_sorted->index(row, 0).data().toString();
  image_previews->set_preview_order(order);
}

void MainWindow::refresh_order_on_sort_change()
{
  refresh_preview_image_order();
}

void MainWindow::apply_user_sort_order(const QList<QString>& paths)
{
  QList<int> order;
  for (const QString& path : paths)
    order << model_images->get_sorting_index(path);
  model_images->set_user_sorting_order(order);
  combobox_sort->setCurrentIndex(6);
  model_images_sorted->sort_by(6);
}

void MainWindow::remove_deleted_image(const QString& path)
{
  if (loading_images) {
    deferred_removals << path;
    return;
  }
  image_previews->remove_image(path);
  model_images->remove_image(path);
}

void MainWindow::on_button_clear_image_list_clicked()
{
  if (loading_images)
    return;
  image_preview::cancel_pending_preview_generation();
  for (int i = 0; i < 10 && image_preview::thumbnail_generations_running > 0; ++i)
    QThread::msleep(100);
  model_images->clear_model();
  image_previews->clear();
  combobox_sort->setCurrentIndex(0);
  button_rename->setEnabled(false);
}
