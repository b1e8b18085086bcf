// Image intake (load button, drop, file-open events) and the order of the images.
#include "mainwindow.h"

#include <QEvent>

bool MainWindow::event(QEvent* e)
{
  return orv::main_window::event(e);
}

void MainWindow::files_dropped(QStringList files)
{
  Q_UNUSED(files)
}

void MainWindow::on_button_load_images_clicked()
{
}

void MainWindow::on_button_clear_image_list_clicked()
{
}

void MainWindow::refresh_preview_image_order()
{
}

void MainWindow::refresh_order_on_sort_change()
{
}

void MainWindow::apply_user_sort_order(const QList<QString>& paths)
{
  Q_UNUSED(paths)
}

void MainWindow::remove_deleted_image(const QString& path)
{
  Q_UNUSED(path)
}
