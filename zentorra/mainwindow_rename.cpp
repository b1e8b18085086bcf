// The rename job, undo, and closing the window.
#include "mainwindow.h"

#include <QCloseEvent>

void MainWindow::on_button_rename_clicked()
{
}

void MainWindow::on_button_undo_rename_clicked()
{
}

void MainWindow::rename_files_job()
{
}

void MainWindow::hide_thumbnail_wait_dialog()
{
}

void MainWindow::closeEvent(QCloseEvent* e)
{
  orv::main_window::closeEvent(e);
}
