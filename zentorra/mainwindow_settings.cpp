// Settings, help and about commands, and the window's own settings.
#include "mainwindow.h"

void MainWindow::on_button_settings_clicked()
{
}

void MainWindow::on_button_about_clicked()
{
}

void MainWindow::on_button_help_clicked()
{
}

void MainWindow::load_application_settings()
{
}

void MainWindow::save_application_settings()
{
}

void MainWindow::add_exiftool_credit(QWidget* parent)
{
  Q_UNUSED(parent)
}
