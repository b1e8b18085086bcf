// Settings, help and about commands, and the window's own settings.
#include "mainwindow.h"

#include "dialog_settings.h"

#include "orv/dialog_3rd_part_lib_info.h"
#include "orv/dialog_about.h"
#include "orv/help.h"
#include "orv/language.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <iostream>

namespace
{
const QString key_last_file_load_path = QStringLiteral("last_file_load_path");
}

// The dialog stores its values however it is closed, so the preview is recomputed either way.
// A new language takes effect only at the next start.
void MainWindow::on_button_settings_clicked()
{
  const QString old_language = orv::get_language_suffix(QStringLiteral("lang"));
  {
    dialog_settings dialog(this);
    dialog.exec();
  }
  blocks_changed();
  orv::ask_for_application_restart_if_language_changed(this, old_language);
}

void MainWindow::on_button_about_clicked()
{
  orv::dialog_about dialog(this, true, QStringLiteral("#logobg{ background-image:url(:/images/Head.png);}"), 97,
                           10);
  dialog.show_3rdparty_libs = [this](QWidget* parent) { add_exiftool_credit(parent); };
  dialog.exec_centered_on(this);
}

void MainWindow::on_button_help_clicked()
{
  orv::open_help(QStringLiteral(":/help/index_%1.html"), this);
}

// A fresh account may have no pictures folder; the first dialog then opens in the home folder.
void MainWindow::load_application_settings()
{
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString first_folder = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
  last_file_load_path = QSettings().value(key_last_file_load_path, first_folder).toString();
  if (!QFileInfo::exists(last_file_load_path))
    std::cout << "Warning: Neither last_file_load_path nor the system's default image location ('"
              << pictures.toStdString() << "'') exist..." << std::endl;
}

void MainWindow::save_application_settings()
{
  QSettings().setValue(key_last_file_load_path, last_file_load_path);
}

void MainWindow::add_exiftool_credit(QWidget* parent)
{
  orv::dialog_3rd_part_lib_info dialog(parent);
  dialog.main_layout->addLayout(orv::dialog_3rd_part_lib_info::create_entry_layout(
      {QStringLiteral("Exiftool"),
       tr("This program reads the metadata of images with ExifTool by Phil Harvey.\n"
          "ExifTool's home page: https://exiftool.org"),
       QString()}));
  dialog.exec();
}
