/*
 * Gives window tests direct reach into a MainWindow's private widgets, menu models, undo map and
 * current preset through one struct that holds only a reference to the window. The struct owns
 * nothing and is usable only while that window lives. Tests can also call the window's file-drop
 * and reset handlers directly. set_source_busy edits image_preview's static set of files being
 * read, under that class's lock.
 */
#pragma once
// Reaches the main window's widgets and state from the window tests.
#include "image_preview.h"
#include "mainwindow.h"

#include <QComboBox>
#include <QMutexLocker>
#include <QScrollArea>

struct main_window_test_access
{
  explicit main_window_test_access(MainWindow& window) : w(window) {}
  // A reference, so each accessor reads the window's member as it is at the time of the call.
  MainWindow& w;

  orv::button_dark* rename() const { return w.button_rename; }
  orv::button_dark* undo() const { return w.button_undo_rename; }
  orv::button_dark* load() const { return w.button_load_images; }
  orv::button_dark* clear_list() const { return w.button_clear_image_list; }
  orv::button_dark* settings() const { return w.button_settings; }
  orv::button_dark* add_counter() const { return w.button_add_interval_block; }
  orv::button_dark* add_text() const { return w.button_add_text_block; }
  orv::lineedit* text_field() const { return w.lineedit_text; }
  orv::lineedit* start_field() const { return w.lineedit_number_start; }
  orv::lineedit* interval_field() const { return w.lineedit_interval; }
  QLabel* warning() const { return w.label_warning; }
  QComboBox* sort_menu() const { return w.combobox_sort; }
  filenames_list_model* names() const { return w.model_filenames; }
  filename_blocks_widget* blocks() const { return w.widget_filename_blocks; }
  replace_block_widget* pairs() const { return w.widget_replace_blocks; }
  drop_images_widget* drop_area() const { return w.widget_drop_images; }
  image_preview_list* strip() const { return w.image_previews; }
  filenames_tableview* table() const { return w.tableview_filenames; }
  QProgressDialog* progress() const { return w.progress_rename; }
  const std::map<QString, QString>& undo_map() const { return w.undo_map; }
  const presets_model::preset_type& preset() const { return w.current_preset; }
  bool rename_running() const { return w.rename_running(); }

  // The block menu of a block kind (2 to 7).
  QComboBox* block_menu(int kind) const
  {
    // Ordered from kind 2, so `kind` must lie in 2 to 7: kind 2 gives combobox_filename, kind 4
    // (index 2) gives combobox_time, and kind 7 gives combobox_file_extension.
    QComboBox* menus[] = {w.combobox_filename, w.combobox_date, w.combobox_time,
                          w.combobox_filler,   w.combobox_exif, w.combobox_file_extension};
    return menus[kind - 2];
  }
  // The menu models in field order, then the sort menu.
  QStringListModel* menu_model(const QString& name) const
  {
    // The pairs hold the addresses of the window's own models, so the pointer returned is the live
    // model and not a copy.
    const std::pair<const char*, QStringListModel*> models[] = {
        {"filename", &w.stringlistmodel_filename}, {"date", &w.stringlistmodel_date},
        {"time", &w.stringlistmodel_time},         {"filler", &w.stringlistmodel_filler},
        {"exif", &w.stringlistmodel_exif},         {"file_extension", &w.stringlistmodel_file_extension},
        {"sort", &w.stringlistmodel_sort}};
    for (const auto& [key, model] : models) {
      if (name == QLatin1String(key))
        return model;
    }
    // A name matching no key exactly, including one that differs only in case, gives nullptr.
    return nullptr;
  }
  QComboBox* filler_menu() const { return w.combobox_filler; }
  void drop(const QStringList& files) const { w.files_dropped(files); }
  void window_reset() const { w.on_button_reset_new_filename_clicked(); }
};

namespace zt::test
{
// Marks a file as being read by a thumbnail job: a rename job waits at it while busy.
inline void set_source_busy(const QString& path, bool busy)
{
  // The set is static and shared with thumbnail jobs, which use it under this same lock.
  QMutexLocker lock(&image_preview::currently_generating_lock);
  if (busy)
    image_preview::currently_generating.insert(path);
  else
    image_preview::currently_generating.remove(path);
}
}
