#pragma once
#include "presets_model.h"

#include "orv/main_window.h"

#include <QFont>
#include <QString>
#include <QStringListModel>

#include <map>
#include <memory>
#include <string>

struct rename_job_state;
struct rename_result;

class QComboBox;
class QGridLayout;
class QModelIndex;
class QScrollArea;
class QValidator;
class QLabel;
class QLayout;
class QProgressDialog;
class QShortcut;

class custom_tableview_header;
class drop_images_widget;
class filename_blocks_widget;
class filenames_list_model;
class filenames_tableview;
class image_preview_list;
class images_table_model;
class ListViewExtended;
class replace_block_widget;
class sort_images_set_proxy_model;

namespace orv
{
class application_log;
class button_dark;
class lineedit;
}

// The application's one window. Its code is split by role:
//   mainwindow.cpp          construction, layout, menus, shortcuts, wiring
//   mainwindow_compose.cpp  name-composition commands
//   mainwindow_presets.cpp  preset commands
//   mainwindow_images.cpp   image intake and ordering
//   mainwindow_rename.cpp   rename job, undo, closing
//   mainwindow_settings.cpp settings, help and about commands
class MainWindow : public orv::main_window
{
  Q_OBJECT
  friend struct main_window_test_access;
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Handles file-open events (also those handed on by the application object).
  bool event(QEvent* e) override;

  // True while a rename job runs; the window outlives it (a close is carried out after it,
  // destruction waits for it).
  bool rename_running() const;

public slots:
  void files_dropped(QStringList files);
  void on_button_add_text_block_clicked();
  void on_button_add_interval_block_clicked();
  void on_button_apply_preset_clicked();
  void on_button_create_preset_clicked();
  void on_button_delete_preset_clicked();
  void on_button_load_images_clicked();
  void on_button_clear_image_list_clicked();
  void on_button_rename_clicked();
  void on_button_undo_rename_clicked();
  void on_button_rename_preset_clicked();
  void on_button_import_preset_clicked();
  void on_button_export_preset_clicked();
  void on_button_add_replacement_clicked();
  void on_button_settings_clicked();
  void on_button_about_clicked();
  void on_button_help_clicked();
  void on_button_reset_new_filename_clicked();
  void blocks_changed();
  void on_button_edit_text_block_clicked();

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  // Layout builders
  QLayout* setup_top_row();
  QLayout* setup_header();
  QLayout* setup_drop_target();
  QLayout* setup_filename_options_panel();
  QLayout* setup_new_filename_panel();
  QLayout* setup_filename_preview_table();
  QLayout* setup_file_sorting_and_preview_area();
  void setup_layout();
  QScrollArea* scroll_area_if_screen_is_small();
  static QSize minimum_window_size();
  orv::button_dark* make_icon_button(const QString& icon, int width, int height, int icon_y = -1);
  orv::button_dark* make_header_button(const QString& icon);
  orv::button_dark* add_panel_button(QGridLayout* grid, const char* icon, const QString& tool_tip, int row,
                                     int column, int icon_y = -1);
  orv::lineedit* make_field(int width, QValidator* validator);
  QGridLayout* setup_block_menus();
  QScrollArea* make_editor_scroll_area(int min_width, int min_height);
  static void place_editor(QScrollArea* area, QWidget* editor);

  // Menus, shortcuts and wiring
  void setup_stringlistmodels();
  QComboBox* make_block_menu_combobox(QStringListModel& model);
  void initialize_listview_presets();
  void initialize_tableview_filenames();
  void initialize_filename_combo_boxes();
  void setup_shortcuts();
  void connect_buttons();

  // Name composition
  bool check_preset(const presets_model::preset_type& preset);
  void set_warning_label(bool visible, const QString& tool_tip);
  void add_default_blocks();
  void insert_block_from_combobox(int kind, QComboBox* menu, int index);
  void insert_filler_block(int sub_code);

  // Presets
  void clear_preset_selection();
  void load_preset_on_double_click(const QModelIndex& index);

  // Image intake and ordering
  void refresh_preview_image_order();
  void refresh_order_on_sort_change();
  void apply_user_sort_order(const QList<QString>& paths);
  void remove_deleted_image(const QString& path);
  void take_deferred_work();

  // Rename and undo
  bool refuse_unusable_names();
  bool build_rename_map();
  void open_rename_progress();
  void drop_thumbnails_of_renamed_files();
  void rename_files_job();
  void rename_not_started(const std::string& why);
  void rename_job_finished(const rename_result& result);
  // Tells the user which files a rename or undo left behind; nothing when all moved.
  void report_rename_failures(const rename_result& result);
  void wait_for_rename_job();
  void set_busy(bool busy);
  void stop_loading_for_close();

  // Files that arrived while a batch loaded or a rename ran, taken in afterwards;
  // tile removals asked for while a batch loaded.
  QStringList deferred_files;
  QStringList deferred_removals;
  bool loading_images = false;
  // A close while a batch loads stops it, and the window's deletion waits for it to unwind.
  bool closed_while_loading = false;
  // A close while a rename runs is carried out when the job has ended.
  bool close_after_rename = false;
  // Set when a close went through. The window's deletion may be pending, so it takes no
  // more files: a batch processes events, and the deletion would come inside it.
  bool closed = false;
  bool delete_after_loading = false;
  std::shared_ptr<rename_job_state> rename_job;

  // Settings, help and about
  void load_application_settings();
  void save_application_settings();
  void add_exiftool_credit(QWidget* parent);

  orv::application_log* log = nullptr;
  QComboBox* combobox_sort = nullptr;
  presets_model* model_presets = nullptr;
  images_table_model* model_images = nullptr;
  sort_images_set_proxy_model* model_images_sorted = nullptr;
  filenames_list_model* model_filenames = nullptr;
  QStringListModel stringlistmodel_filename;
  QStringListModel stringlistmodel_date;
  QStringListModel stringlistmodel_time;
  QStringListModel stringlistmodel_filler;
  QStringListModel stringlistmodel_exif;
  QStringListModel stringlistmodel_file_extension;
  QStringListModel stringlistmodel_sort;
  QString last_file_load_path;
  QProgressDialog* progress_rename = nullptr;
  presets_model::preset_type current_preset;
  std::map<QString, QString> undo_map;
  std::map<QString, QString> rename_map;
  std::map<int, QShortcut*> filler_shortcuts;
  QFont font_bold;
  QLabel* label_warning = nullptr;
  QComboBox* combobox_filename = nullptr;
  QComboBox* combobox_date = nullptr;
  QComboBox* combobox_time = nullptr;
  QComboBox* combobox_filler = nullptr;
  QComboBox* combobox_exif = nullptr;
  QComboBox* combobox_file_extension = nullptr;
  orv::lineedit* lineedit_text = nullptr;
  orv::lineedit* lineedit_number_start = nullptr;
  orv::lineedit* lineedit_interval = nullptr;
  orv::lineedit* lineedit_search = nullptr;
  orv::lineedit* lineedit_replace_with = nullptr;
  ListViewExtended* listview_presets = nullptr;
  filenames_tableview* tableview_filenames = nullptr;
  image_preview_list* image_previews = nullptr;
  filename_blocks_widget* widget_filename_blocks = nullptr;
  replace_block_widget* widget_replace_blocks = nullptr;
  drop_images_widget* widget_drop_images = nullptr;
  orv::button_dark* button_settings = nullptr;
  orv::button_dark* button_about = nullptr;
  orv::button_dark* button_help = nullptr;
  orv::button_dark* button_rename = nullptr;
  orv::button_dark* button_undo_rename = nullptr;
  orv::button_dark* button_clear_image_list = nullptr;
  orv::button_dark* button_load_images = nullptr;
  orv::button_dark* button_add_text_block = nullptr;
  orv::button_dark* button_add_interval_block = nullptr;
  orv::button_dark* button_edit_text_block = nullptr;
  orv::button_dark* button_reset_new_filename = nullptr;
  orv::button_dark* button_import_preset = nullptr;
  orv::button_dark* button_export_preset = nullptr;
  orv::button_dark* button_rename_preset = nullptr;
  orv::button_dark* button_create_preset = nullptr;
  orv::button_dark* button_apply_preset = nullptr;
  orv::button_dark* button_delete_preset = nullptr;
  orv::button_dark* button_add_replacement = nullptr;
};
