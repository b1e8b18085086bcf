// Construction, layout, menus, shortcuts and wiring of the main window.
#include "mainwindow.h"

#include "ListViewExtended.h"
#include "custom_tableview_header.h"
#include "drop_images_widget.h"
#include "file_name_validator.h"
#include "filename_blocks_widget.h"
#include "filenames_list_model.h"
#include "filenames_tableview.h"
#include "image_preview_list.h"
#include "images_table_model.h"
#include "replace_block_widget.h"
#include "sort_images_set_proxy_model.h"

#include "orv/application_information_box.h"
#include "orv/application_log.h"
#include "orv/button_dark.h"
#include "orv/combobox.h"
#include "orv/language.h"
#include "orv/lineedit.h"
#include "orv/panel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace
{
// The tint and highlight tint that every icon button made below passes to set_icon.
const orv::pixel_argb icon_color = 0xFFF0F0F0;
const orv::pixel_argb icon_highlight_color = 0xFF818885;

const QString scroll_area_style = QStringLiteral(
    "QScrollArea {border-image:none;background:rgb(38,38,38);color:rgb(198,213,210);border: 1px solid rgb(99,99,99);}");

const QString preset_list_style = QStringLiteral(
    "QListView {border-image:none;background:rgb(38,38,38);color:rgb(198,213,210);border: 1px solid rgb(99,99,99);"
    "show-decoration-selected: 1;}"
    "QListView::item:selected {border: none;background:  rgb(68, 68, 68);color: rgb(198,213,210);}"
    "QListView::item:hover {border: 1px solid rgb(99,99,99);background:  rgb(68, 68, 68);}");

const QString preview_table_style = QStringLiteral(
    "/*border-style:solid;border-width:3px;border-image:url(:/gui/panel/border.png) 3 stretch;*//*border-top:none;*/"
    "background: none;alternate-background-color: rgb(68, 68, 68);background-color: rgb(47,47,47);"
    "QTableView QTableCornerButton::section {border: none;}");

// Layouts made here add no margin or spacing of their own, so nested builders stack without gaps;
// most builders return their content wrapped in one.
QGridLayout* bare_grid()
{
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  return grid;
}

// The panel holding `content`, wrapped in a bare grid as the layout builders return it.
QLayout* wrap_in_panel(QLayout* content, bool topless, QWidget* parent, int fixed_height)
{
  // A null parent is fine: the panel is reparented when the returned grid becomes part of the
  // content's layout, as Qt does for every widget placed in a layout.
  auto* panel = new orv::panel(content, topless, parent);
  // A height of 0 leaves the panel free to grow, which the preview table needs for the stretch of
  // its grid row.
  if (fixed_height > 0)
    panel->setFixedHeight(fixed_height);
  auto* grid = bare_grid();
  grid->addWidget(panel);
  return grid;
}

QLabel* picture_label(const QString& resource, QWidget* parent)
{
  auto* label = new QLabel(parent);
  label->setPixmap(QPixmap(resource));
  return label;
}

// The filler menu's hint names the key the shortcuts use; macOS calls it "Cmd".
QString platform_key_names(QString text)
{
#ifdef Q_OS_MACOS
  // Both the English label and the German "Strg" are swapped, so a translated hint also names the
  // macOS key.
  text.replace(QLatin1String("Ctrl"), QLatin1String("Cmd"));
  text.replace(QLatin1String("Strg"), QLatin1String("Cmd"));
#endif
  return text;
}

// The blank filler is typed with Control+Space like the other fillers use Control; on
// macOS Qt calls the Control key Meta (its Ctrl is Command).
QKeySequence blank_filler_keys()
{
#ifdef Q_OS_MACOS
  return QKeySequence(Qt::META + Qt::Key_Space);
#else
  return QKeySequence(Qt::CTRL + Qt::Key_Space);
#endif
}
}

// The log comes from the application log's instance; setup_shortcuts checks it for null before
// using it.
MainWindow::MainWindow(QWidget* parent) : orv::main_window(parent), log(orv::application_log::instance())
{
  // The bundled fonts are registered first, so the family names set below resolve to them; 75 is
  // Qt 5's bold weight.
  QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSans.ttf"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSansBold.ttf"));
  QFont application_font(QStringLiteral("FreeSans"));
  application_font.setPointSize(12);
  QApplication::setFont(application_font);
  font_bold = QFont(QStringLiteral("FreeSansBold"), 14, 75);
  // This must run before setup_layout, because scroll_area_if_screen_is_small decides by comparing
  // this minimum size with the full layout size.
  setMinimumSize(minimum_window_size());
  load_application_settings();

  // Each model wraps the previous one: the images feed the sorting proxy, which feeds the
  // file-name list shown in the table, so they must be made in this order.
  model_presets = new presets_model(this);
  model_images = new images_table_model(this);
  model_images_sorted = new sort_images_set_proxy_model(model_images, this);
  model_filenames = new filenames_list_model(model_images_sorted, this);

  // The string lists are filled before the menus are built, because make_block_menu_combobox
  // selects row 0, which an empty list does not have.
  setup_stringlistmodels();
  // setup_layout creates every widget that the initialisers, shortcuts and connections below use,
  // so it has to come before them.
  setup_layout();
  initialize_listview_presets();
  initialize_tableview_filenames();
  initialize_filename_combo_boxes();
  setup_shortcuts();

  connect(widget_replace_blocks, &replace_block_widget::blocks_changed, this, &MainWindow::blocks_changed);
  connect(widget_filename_blocks, &filename_blocks_widget::filename_blocks_changed, this, &MainWindow::blocks_changed);
  connect(widget_drop_images, &drop_images_widget::files_dropped, this, &MainWindow::files_dropped);
  connect_buttons();
  // Default blocks are added only after blocks_changed is connected to both block widgets.
  add_default_blocks();
}

MainWindow::~MainWindow()
{
  // The rename job is awaited while every member of the window still exists.
  wait_for_rename_job();
  // QWidget's destructor takes the focus from the list after this one has run; its focusLost
  // must not reach the half-destroyed window.
  disconnect(listview_presets, nullptr, this, nullptr);
}

QSize MainWindow::minimum_window_size()
{
  // The layout needs 1000 x 749; on a smaller screen the window fits the screen and the
  // content scrolls (see setup_layout).
  QSize size(1000, 749);
  // Without a primary screen the full layout size stays. Otherwise each side is capped by the
  // screen's available area, e.g. 1366 x 700 available gives 1000 x 700.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableSize());
  return size;
}

// Every button made here gets the same two tints and a fixed size, so its grid cell does not grow
// with the icon.
orv::button_dark* MainWindow::make_icon_button(const QString& icon, int width, int height, int icon_y)
{
  auto* button = new orv::button_dark(this);
  button->set_icon(icon, -1, icon_y, icon_color, icon_highlight_color);
  button->setFixedSize(width, height);
  return button;
}

// Header buttons are 46 pixels high, centred vertically in the 66-pixel strip, and start disabled.
orv::button_dark* MainWindow::make_header_button(const QString& icon)
{
  auto* button = new orv::button_dark(this);
  button->set_type(QStringLiteral("header"));
  button->set_icon(icon, -1, -1, icon_color, icon_highlight_color);
  button->setFixedHeight(46);
  button->adjust_width_to_icon(3, 3);
  button->setEnabled(false);
  return button;
}

void MainWindow::setup_layout()
{
  // On a screen smaller than the layout the content scrolls. The scroll area comes first, so
  // that the content is made in its final place: moving it there afterwards would re-polish
  // every widget of the window.
  QScrollArea* scroll = scroll_area_if_screen_is_small();
  // The cast gives the conditional operator one common type; with a scroll area, the content is
  // made inside its viewport.
  auto* content = new QWidget(scroll ? scroll->viewport() : static_cast<QWidget*>(this));
  content->setObjectName(QStringLiteral("central_content"));
  content->setStyleSheet(QStringLiteral("background-color: rgb(47,47,47);color: rgb(198,213,210);"));
  auto* grid = bare_grid();
  content->setLayout(grid);
  // Rows 0 and 1 span both columns. The drop target fills column 0 of rows 2 and 3, while the
  // options and new-filename panels stack in column 1. The preview table and the thumbnail strip
  // take rows 4 and 5 across both columns.
  grid->addLayout(setup_top_row(), 0, 0, 1, 2);
  grid->setRowMinimumHeight(0, 37);
  grid->addLayout(setup_header(), 1, 0, 1, 2);
  grid->addLayout(setup_drop_target(), 2, 0, 2, 1);
  // 233 matches the fixed width of the drop target and the spacing before the header buttons, so
  // the header buttons line up with column 1.
  grid->setColumnMinimumWidth(0, 233);
  grid->addLayout(setup_filename_options_panel(), 2, 1, 1, 1);
  grid->addLayout(setup_new_filename_panel(), 3, 1, 1, 1);
  grid->addLayout(setup_filename_preview_table(), 4, 0, 1, 2);
  grid->addLayout(setup_file_sorting_and_preview_area(), 5, 0, 1, 2);
  // Only row 4 stretches, so spare height goes to the preview table and the other rows keep their
  // sizes.
  grid->setRowStretch(4, 1);
  if (!scroll) {
    setCentralWidget(content);
    return;
  }
  // The content keeps the full layout size and the scroll area scrolls it; widgetResizable still
  // lets it grow when the window is larger.
  content->setMinimumSize(1000, 749);
  scroll->setWidget(content);
  setCentralWidget(scroll);
}

QScrollArea* MainWindow::scroll_area_if_screen_is_small()
{
  // The minimum size equals the full layout size only when minimum_window_size did not cap it: a
  // 1920 x 1040 available area gives no scroll area, while 1366 x 700 gives one.
  if (minimumSize() == QSize(1000, 749))
    return nullptr;
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  orv::style_scrollbars(scroll);
  return scroll;
}

QLayout* MainWindow::setup_top_row()
{
  auto* row = new QHBoxLayout;
  row->setContentsMargins(10, 0, 10, 0);
  button_settings = make_icon_button(QStringLiteral(":/images/icon_settings.png"), 27, 27);
  button_about = make_icon_button(QStringLiteral(":/images/icon_about.png"), 27, 27);
  button_help = make_icon_button(QStringLiteral(":/images/icon_help.png"), 27, 27);
  row->addWidget(button_settings);
  // The stretch pushes the about and help buttons to the right edge, leaving settings on the left.
  row->addStretch(1);
  row->addWidget(button_about);
  row->addSpacing(5);
  row->addWidget(button_help);
  return row;
}

QLayout* MainWindow::setup_header()
{
  // The language suffix is put into the resource names, so each language gets its own header
  // images.
  const QString lang = orv::get_language_suffix(QStringLiteral("lang"));
  auto* outer = new QHBoxLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* strip = new QWidget(this);
  strip->setStyleSheet(
      QStringLiteral("background-image:url(:/images/head_medium_dark_without_shadow.png); /*border:1px solid red;*/"));
  strip->setFixedHeight(66);
  outer->addWidget(strip, 1);

  auto* inner = new QHBoxLayout(strip);
  inner->setContentsMargins(0, 0, 0, 0);
  // 233 pixels of spacing place the header buttons above column 1 of the main grid, past the drop
  // target.
  inner->addSpacing(233);
  button_rename = make_header_button(QStringLiteral(":/images/header_rename_%1.png").arg(lang));
  inner->addWidget(button_rename, 0, Qt::AlignVCenter);
  button_undo_rename = make_header_button(QStringLiteral(":/images/header_undo_%1.png").arg(lang));
  inner->addWidget(button_undo_rename, 0, Qt::AlignVCenter);
  label_warning = picture_label(QStringLiteral(":/images/warning_yellow.png"), this);
  // Style sheets cascade to child widgets, and the label ends up inside the strip, so without this
  // it would repeat the strip's background image.
  label_warning->setStyleSheet(QStringLiteral("background: none;"));
  inner->addWidget(label_warning);
  inner->addStretch(1);
  auto* logo = picture_label(QStringLiteral(":/images/logo_header.png"), this);
  logo->setStyleSheet(QStringLiteral("background: none; border: none;"));
  logo->setFixedHeight(46);
  logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  inner->addWidget(logo);
  inner->addSpacing(10);
  return outer;
}

QLayout* MainWindow::setup_drop_target()
{
  const QString lang = orv::get_language_suffix(QStringLiteral("lang"));
  auto* result = new QVBoxLayout;
  result->setContentsMargins(0, 0, 0, 0);
  result->setSpacing(0);
  widget_drop_images = new drop_images_widget(this);
  widget_drop_images->setStyleSheet(QStringLiteral("background-color: black;"));
  widget_drop_images->setAcceptDrops(true);

  auto* container = new QWidget(this);
  container->setStyleSheet(QStringLiteral("background-color: black;"));
  // Both the container and the drop widget are 233 pixels wide, the width that column 0 reserves.
  container->setFixedWidth(233);
  auto* container_layout = new QVBoxLayout(container);
  container_layout->setContentsMargins(0, 0, 0, 0);
  container_layout->setSpacing(0);
  container_layout->addWidget(widget_drop_images);
  result->addWidget(container);

  auto* grid = new QGridLayout(widget_drop_images);
  widget_drop_images->setFixedWidth(233);
  button_clear_image_list = make_icon_button(QStringLiteral(":/images/icon_reset.png"), 23, 22);
  button_load_images = make_icon_button(QStringLiteral(":/images/icon_load.png"), 23, 22);
  auto* picture = picture_label(QStringLiteral(":/images/drop_images_here_%1.png").arg(lang), this);
  // The stretching rows 0 and 3 centre the buttons and the picture vertically. The two buttons
  // meet in the middle, one aligned right in column 0 and one aligned left in column 1, and the
  // picture spans both.
  grid->setRowStretch(0, 1);
  grid->addWidget(button_clear_image_list, 1, 0, Qt::AlignRight);
  grid->addWidget(button_load_images, 1, 1, Qt::AlignLeft);
  grid->addWidget(picture, 2, 0, 1, 2, Qt::AlignHCenter);
  grid->setRowStretch(3, 1);
  return result;
}

QLayout* MainWindow::setup_filename_options_panel()
{
  auto* outer = new QHBoxLayout;
  // Without side margins the fields and both menu columns fit the minimum width.
  const int vertical_margin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
  outer->setContentsMargins(0, vertical_margin, 0, vertical_margin);
  auto* fields = new QGridLayout;
  fields->setSpacing(6);
  auto* title = new QLabel(tr("Filename Options"), this);
  title->setFont(font_bold);
  fields->addWidget(title, 0, 1);
  fields->addWidget(new QLabel(tr("Text"), this), 1, 0, Qt::AlignRight);
  fields->addWidget(new QLabel(tr("Number"), this), 2, 0, Qt::AlignRight);
  fields->addWidget(new QLabel(tr("Interval"), this), 3, 0, Qt::AlignRight);
  auto* interval_validator = new QIntValidator(this);
  // The interval must be at least 1, and the field starts at 1; the start number accepts any
  // integer, negative ones included.
  interval_validator->setBottom(1);

  // The text goes through file_name_validator, the same validator the replacement field uses.
  lineedit_text = make_field(190, new file_name_validator(this));
  lineedit_number_start = make_field(190, new QIntValidator(this));
  lineedit_interval = make_field(190, interval_validator);
  lineedit_interval->setText(QStringLiteral("1"));
  fields->addWidget(lineedit_text, 1, 1);
  fields->addWidget(lineedit_number_start, 2, 1);
  fields->addWidget(lineedit_interval, 3, 1);

  const QString add_icon = QStringLiteral(":/images/icon_arrow_right_down.png");
  button_add_text_block = make_icon_button(add_icon, 23, 22, 6);
  button_add_text_block->setToolTip(tr("Adds the text as a textblock to the new file name"));
  fields->addWidget(button_add_text_block, 1, 2);
  button_add_interval_block = make_icon_button(add_icon, 23, 22, 6);
  button_add_interval_block->setToolTip(
      tr("Creates a number block for the new filename.\nIt starts at the entered number, has the same amount\n"
         "of digits and increases as defined by the interval"));
  // The interval button spans the number and interval rows and is vertically centred between them.
  fields->addWidget(button_add_interval_block, 2, 2, 2, 1, Qt::AlignVCenter);
  // Pressing Return in the text field or the start-number field clicks the add button of its row.
  connect(lineedit_text, &QLineEdit::returnPressed, button_add_text_block, &QAbstractButton::click);
  connect(lineedit_number_start, &QLineEdit::returnPressed, button_add_interval_block, &QAbstractButton::click);

  outer->addSpacing(20);
  outer->addLayout(fields);
  outer->addStretch(1);
  outer->addLayout(setup_block_menus());
  outer->addSpacing(10);
  // The panel is fixed at 130 pixels high with topless set; having no parent, it is reparented
  // when the grid is installed.
  return wrap_in_panel(outer, true, nullptr, 130);
}

// The validator may be null, as for the search field, which then takes any text; every field is 22
// pixels high.
orv::lineedit* MainWindow::make_field(int width, QValidator* validator)
{
  auto* field = new orv::lineedit(this);
  field->setFixedSize(width, 22);
  field->setValidator(validator);
  return field;
}

QGridLayout* MainWindow::setup_block_menus()
{
  auto* menus = new QGridLayout;
  menus->setHorizontalSpacing(10);
  menus->setVerticalSpacing(8);
  combobox_filename = make_block_menu_combobox(stringlistmodel_filename);
  combobox_date = make_block_menu_combobox(stringlistmodel_date);
  combobox_time = make_block_menu_combobox(stringlistmodel_time);
  combobox_filler = make_block_menu_combobox(stringlistmodel_filler);
  combobox_exif = make_block_menu_combobox(stringlistmodel_exif);
  combobox_file_extension = make_block_menu_combobox(stringlistmodel_file_extension);
  // The hint is passed through platform_key_names so that on macOS it names Cmd.
  combobox_filler->setToolTip(
      platform_key_names(tr("To quickly insert a filler block press <Ctrl> and any of the fillers.")));
  // The menus form two columns of three: name, date and time on the left, and filler, Exif and
  // extension on the right.
  menus->addWidget(combobox_filename, 0, 0);
  menus->addWidget(combobox_date, 1, 0);
  menus->addWidget(combobox_time, 2, 0);
  menus->addWidget(combobox_filler, 0, 1);
  menus->addWidget(combobox_exif, 1, 1);
  menus->addWidget(combobox_file_extension, 2, 1);
  return menus;
}

QLayout* MainWindow::setup_new_filename_panel()
{
  auto* grid = new QGridLayout;
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(8);
  auto* title = new QLabel(tr("New Filename"), this);
  title->setFont(font_bold);
  grid->addWidget(title, 0, 0, Qt::AlignLeft);
  // The edit-text-block button starts hidden.
  button_edit_text_block = add_panel_button(grid, ":/images/icon_rename.png", tr("Change block text"), 0, 1);
  button_edit_text_block->hide();
  button_reset_new_filename = add_panel_button(grid, ":/images/icon_reset.png", tr("Clear new filename box"), 0, 2);
  auto* presets_title = new QLabel(tr("Presets"), this);
  presets_title->setFont(font_bold);
  grid->addWidget(presets_title, 0, 4, Qt::AlignLeft);
  button_import_preset = add_panel_button(grid, ":/images/icon_load.png", tr("Import preset"), 0, 6);
  button_export_preset = add_panel_button(grid, ":/images/icon_save.png", tr("Export preset"), 0, 7);
  button_rename_preset = add_panel_button(grid, ":/images/icon_rename.png", tr("Rename preset"), 0, 8);

  // The block editor takes rows 1 to 3 of columns 0 to 2 and the preset list takes rows 1 to 3 of
  // columns 4 to 8. The save, load and delete buttons sit in column 3 between them.
  auto* block_area = make_editor_scroll_area(350, 93);
  widget_filename_blocks = new filename_blocks_widget(block_area);
  place_editor(block_area, widget_filename_blocks);
  grid->addWidget(block_area, 1, 0, 3, 3);
  // The arrow buttons pass 5 as icon_y to set_icon; the others keep the parameter's default.
  button_create_preset = add_panel_button(grid, ":/images/icon_arrow_right.png", tr("Save preset"), 1, 3, 5);
  listview_presets = new ListViewExtended(this);
  listview_presets->setStyleSheet(preset_list_style);
  grid->addWidget(listview_presets, 1, 4, 3, 5);
  button_apply_preset = add_panel_button(grid, ":/images/icon_arrow_left.png", tr("Load preset"), 2, 3, 5);
  button_delete_preset = add_panel_button(grid, ":/images/icon_delete.png", tr("Delete preset"), 3, 3);

  auto* pair_area = make_editor_scroll_area(350, 50);
  widget_replace_blocks = new replace_block_widget(pair_area);
  place_editor(pair_area, widget_replace_blocks);
  grid->addWidget(pair_area, 4, 0, 2, 3);
  grid->addWidget(new QLabel(tr("Replace"), this), 4, 4, Qt::AlignLeft | Qt::AlignBottom);
  grid->addWidget(new QLabel(tr("with"), this), 4, 5, 1, 4, Qt::AlignLeft | Qt::AlignBottom);
  button_add_replacement =
      add_panel_button(grid, ":/images/icon_arrow_left.png", tr("Create replacement"), 5, 3, 5);
  // The search field has no validator, so any text can be searched for, while the replacement goes
  // through file_name_validator.
  lineedit_search = make_field(185, nullptr);
  grid->addWidget(lineedit_search, 5, 4);
  lineedit_replace_with = make_field(185, new file_name_validator(this));
  grid->addWidget(lineedit_replace_with, 5, 5, 1, 4);
  // Only column 0 stretches, so the editors widen while the button columns stay narrow.
  grid->setColumnStretch(0, 1);
  return wrap_in_panel(grid, false, this, 204);
}

orv::button_dark* MainWindow::add_panel_button(QGridLayout* grid, const char* icon, const QString& tool_tip, int row,
                                               int column, int icon_y)
{
  auto* button = make_icon_button(QString::fromLatin1(icon), 23, 22, icon_y);
  button->setToolTip(tool_tip);
  grid->addWidget(button, row, column);
  return button;
}

QScrollArea* MainWindow::make_editor_scroll_area(int min_width, int min_height)
{
  // Editor areas only scroll vertically: widgetResizable keeps the editor as wide as the area, and
  // the horizontal bar is turned off.
  auto* area = new QScrollArea(this);
  area->setStyleSheet(scroll_area_style);
  area->setAcceptDrops(true);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  orv::style_scrollbars(area);
  area->setMinimumSize(min_width, min_height);
  return area;
}

void MainWindow::place_editor(QScrollArea* area, QWidget* editor)
{
  // StrongFocus lets the editor take keyboard focus by both tab and click.
  editor->setFocusPolicy(Qt::StrongFocus);
  area->setWidget(editor);
}

QLayout* MainWindow::setup_filename_preview_table()
{
  auto* grid = bare_grid();
  tableview_filenames = new filenames_tableview(this);
  tableview_filenames->setStyleSheet(preview_table_style);
  // Alternating rows use the alternate background colour from preview_table_style; the vertical
  // header is hidden and scrolling goes by pixels.
  tableview_filenames->setAlternatingRowColors(true);
  tableview_filenames->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  tableview_filenames->setShowGrid(false);
  tableview_filenames->verticalHeader()->hide();
  tableview_filenames->setFrameShape(QFrame::NoFrame);
  grid->addWidget(tableview_filenames);
  // A height of 0 leaves the panel unfixed, so grid row 4 can stretch it.
  return wrap_in_panel(grid, false, this, 0);
}

QLayout* MainWindow::setup_file_sorting_and_preview_area()
{
  auto* grid = bare_grid();
  image_previews = new image_preview_list(this);
  // The thumbnail strip keeps a fixed height of 165 pixels; row 4 above takes the spare height.
  image_previews->setFixedHeight(165);
  grid->addWidget(image_previews);
  // A deleted tile and a new tile order reach the window through these two signals.
  connect(image_previews, &image_preview_list::image_deleted, this, &MainWindow::remove_deleted_image);
  connect(image_previews, &image_preview_list::preview_order_changed, this, &MainWindow::apply_user_sort_order);
  return grid;
}

// Every caption goes through a map from index to text, so the lists keep the index order
// however the entries are written.
void MainWindow::setup_stringlistmodels()
{
  const auto fill = [](QStringListModel& model, const std::map<int, QString>& captions) {
    QStringList list;
    for (const auto& entry : captions)
      list << entry.second;
    model.setStringList(list);
  };
  // Entry 0 of each block menu is its caption, which the menu shows as current when built; the
  // filler codes 1 to 5 match the shortcuts made in setup_shortcuts.
  fill(stringlistmodel_filename, {{0, tr("Filename")},
                                  {1, tr("Original filename")},
                                  {2, tr("Original filename without numbers")},
                                  {3, tr("Only numbers from original filename")}});
  fill(stringlistmodel_date, {{0, tr("Recording Date")},
                              {1, tr("DD")},
                              {2, tr("MM")},
                              {3, tr("YYYY")},
                              {4, tr("YYYY-MM-DD")},
                              {5, tr("DD-MM-YYYY")},
                              {6, tr("YYYY_MM_DD")},
                              {7, tr("DD_MM_YYYY")},
                              {8, tr("YYYY.MM.DD")},
                              {9, tr("DD.MM.YYYY")},
                              {10, tr("YY")}});
  fill(stringlistmodel_time, {{0, tr("Recording Time")},
                              {1, tr("(HH)")},
                              {2, tr("(MM)")},
                              {3, tr("(SS)")},
                              {4, tr("(HH-MM)")},
                              {5, tr("(HH_MM)")},
                              {6, tr("(HH.MM)")}});
  fill(stringlistmodel_filler,
       {{0, tr("Filler")}, {1, tr("_")}, {2, tr("-")}, {3, tr(".")}, {4, tr(",")}, {5, tr("'space'")}});
  fill(stringlistmodel_exif, {{0, tr("Exif")},
                              {1, tr("fstop")},
                              {2, tr("iso")},
                              {3, tr("focal_length")},
                              {4, tr("lens")},
                              {5, tr("camera")},
                              {6, tr("resolution (a x b)")},
                              {7, tr("resolution (MP)")},
                              {8, tr("shutter speed (s)")},
                              {9, tr("user comment")}});
  fill(stringlistmodel_file_extension, {{0, tr("File Extension")},
                                        {1, tr("keep as is")},
                                        {2, tr("convert suffix to uppercase")},
                                        {3, tr("convert suffix to lowercase")},
                                        {4, tr("change .jpeg to .jpg")},
                                        {5, tr("change .jpg to .jpeg")},
                                        {6, tr("change .tiff to .tif")},
                                        {7, tr("change .tif to .tiff")}});
  // The sort menu's row goes straight to sort_by as the index, so this order is the proxy's
  // numbering; for example, "User defined" is 6.
  fill(stringlistmodel_sort, {{0, tr("0-9, A-Z (Filename)")},
                              {1, tr("Z-A, 9-0 (Filename)")},
                              {2, tr("Recording Date (Exif) Increasing")},
                              {3, tr("Recording Date (Exif) Decreasing")},
                              {4, tr("Stars Decreasing (Same amount -> Filename)")},
                              {5, tr("Stars Increasing (Same amount -> Filename)")},
                              {6, tr("User defined")}});
}

QComboBox* MainWindow::make_block_menu_combobox(QStringListModel& model)
{
  // With no parent, the combobox is reparented once its grid is placed in the content.
  auto* menu = new orv::combobox(true, nullptr);
  menu->setModel(&model);
  // Row 0 is selected before initialize_filename_combo_boxes connects currentIndexChanged, so
  // building the menu inserts no block.
  menu->setCurrentIndex(0);
  menu->setFixedSize(220, 22);
  // A QStyledItemDelegate lets style-sheet rules reach the popup's items.
  menu->setItemDelegate(new QStyledItemDelegate(this));
  return menu;
}

void MainWindow::initialize_listview_presets()
{
  listview_presets->setModel(model_presets);
  listview_presets->setModelColumn(0);
  connect(listview_presets, &ListViewExtended::focusLost, this, &MainWindow::clear_preset_selection);
  connect(listview_presets, &QAbstractItemView::doubleClicked, this, &MainWindow::load_preset_on_double_click);
  orv::style_scrollbars(listview_presets);
}

void MainWindow::initialize_tableview_filenames()
{
  tableview_filenames->setModel(model_filenames);
  orv::style_scrollbars(tableview_filenames);
  // The header holds the sort menu, which is wired before the header replaces the table's own
  // header.
  auto* header = new custom_tableview_header(tableview_filenames);
  combobox_sort = header->combobox_sort;
  combobox_sort->setItemDelegate(new QStyledItemDelegate(this));
  combobox_sort->setModel(&stringlistmodel_sort);
  connect(combobox_sort, qOverload<int>(&QComboBox::currentIndexChanged), model_images_sorted,
          &sort_images_set_proxy_model::sort_by);
  // Both slots run on every sort-order change, blocks_changed first, since Qt calls slots in the
  // order they were connected.
  connect(model_images_sorted, &sort_images_set_proxy_model::sort_order_changed, this, &MainWindow::blocks_changed);
  connect(model_images_sorted, &sort_images_set_proxy_model::sort_order_changed, this,
          &MainWindow::refresh_order_on_sort_change);
  tableview_filenames->setHorizontalHeader(header);
  header->setStretchLastSection(true);
  header->setMinimumHeight(40);
  header->setSectionResizeMode(QHeaderView::Stretch);
}

void MainWindow::initialize_filename_combo_boxes()
{
  // Each menu is paired with the block kind it inserts when its index changes.
  const std::pair<QComboBox*, int> menus[] = {{combobox_filename, filename_block_kind::current_name},
                                              {combobox_date, filename_block_kind::date},
                                              {combobox_time, filename_block_kind::time},
                                              {combobox_filler, filename_block_kind::filler},
                                              {combobox_exif, filename_block_kind::exif},
                                              {combobox_file_extension, filename_block_kind::extension}};
  for (const auto& [menu, kind] : menus) {
    // The init-captures copy the structured bindings, which C++17 lambdas cannot capture directly.
    // With the menu as context, the connection ends when the menu is destroyed, and the direct
    // connection runs the insertion within the index change.
    connect(
        menu, qOverload<int>(&QComboBox::currentIndexChanged), menu,
        [this, menu = menu, kind = kind](int index) { insert_block_from_combobox(kind, menu, index); },
        Qt::DirectConnection);
  }
}

void MainWindow::setup_shortcuts()
{
  // The log may be null, in which case no log shortcuts are installed.
  if (log)
    log->install_shortcuts(this);
  orv::application_information_box::install(this, {});
  // Each sub-code matches the filler list's row: 1 underscore, 2 minus, 3 period, 4 comma, 5
  // space.
  const std::pair<int, QKeySequence> fillers[] = {{1, QKeySequence(Qt::CTRL + Qt::Key_Underscore)},
                                                  {2, QKeySequence(Qt::CTRL + Qt::Key_Minus)},
                                                  {3, QKeySequence(Qt::CTRL + Qt::Key_Period)},
                                                  {4, QKeySequence(Qt::CTRL + Qt::Key_Comma)},
                                                  {5, blank_filler_keys()}};
  for (const auto& [sub_code, keys] : fillers) {
    // The shortcut is made as a window shortcut and then widened to the whole application, so the
    // filler keys also work while another window of the application is active.
    auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WindowShortcut);
    filler_shortcuts[sub_code] = shortcut;
    shortcut->setContext(Qt::ApplicationShortcut);
    // As with the menus, the code is copied by init-capture and the shortcut is the context, so
    // the connection ends when the shortcut is destroyed.
    connect(
        shortcut, &QShortcut::activated, shortcut, [this, code = sub_code] { insert_filler_block(code); },
        Qt::DirectConnection);
  }
}

void MainWindow::connect_buttons()
{
  // Every button pointer is set by the layout builders, which the constructor runs before
  // connect_buttons; the table keeps each button beside its slot.
  const std::pair<orv::button_dark*, void (MainWindow::*)()> buttons[] = {
      {button_about, &MainWindow::on_button_about_clicked},
      {button_add_interval_block, &MainWindow::on_button_add_interval_block_clicked},
      {button_add_replacement, &MainWindow::on_button_add_replacement_clicked},
      {button_add_text_block, &MainWindow::on_button_add_text_block_clicked},
      {button_apply_preset, &MainWindow::on_button_apply_preset_clicked},
      {button_create_preset, &MainWindow::on_button_create_preset_clicked},
      {button_delete_preset, &MainWindow::on_button_delete_preset_clicked},
      {button_edit_text_block, &MainWindow::on_button_edit_text_block_clicked},
      {button_export_preset, &MainWindow::on_button_export_preset_clicked},
      {button_help, &MainWindow::on_button_help_clicked},
      {button_import_preset, &MainWindow::on_button_import_preset_clicked},
      {button_load_images, &MainWindow::on_button_load_images_clicked},
      {button_rename, &MainWindow::on_button_rename_clicked},
      {button_rename_preset, &MainWindow::on_button_rename_preset_clicked},
      {button_clear_image_list, &MainWindow::on_button_clear_image_list_clicked},
      {button_reset_new_filename, &MainWindow::on_button_reset_new_filename_clicked},
      {button_settings, &MainWindow::on_button_settings_clicked},
      {button_undo_rename, &MainWindow::on_button_undo_rename_clicked},
  };
  // Each click reaches its slot through the explicit connection made here.
  for (const auto& [button, slot] : buttons)
    connect(button, &QAbstractButton::clicked, this, slot);
}
