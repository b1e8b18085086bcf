/*
 * Builds a fixed-size dialog from four stacked panels whose member widgets get defaults, exclusive
 * groups and a layout before any stored value is loaded. The order in the constructor matters: the
 * window size is read from the finished layout, and the handlers are connected before loading, so
 * loaded values pass through the groups and the toggled handler. Each close, by Ok, Escape or the
 * close button, writes every value back through store_settings. The language box holds language
 * codes as item data, shown under their native names.
 */
#include "dialog_settings.h"

#include "file_name_validator.h"

#include "orv/language.h"
#include "orv/panel.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
// The keys shared with the name composer, which reads them with the same defaults.
const QString key_focal_length_use_comma = QStringLiteral("exif_focal_length_use_comma");
const QString key_focal_length_remove_zeros = QStringLiteral("exif_focal_length_remove_trailing_zeros");
const QString key_fstop_use_comma = QStringLiteral("exif_fstop_use_comma");
const QString key_fstop_remove_zeros = QStringLiteral("exif_fstop_remove_trailing_zeros");
const QString key_fractional_shutter_speed = QStringLiteral("exif_fractional_shutter_speed");
const QString key_fraction_char = QStringLiteral("exif_fractional_shutter_speed_char");
const QString key_shutter_speed_use_comma = QStringLiteral("exif_shutter_speed_use_comma");
const QString key_replace_in_extension = QStringLiteral("replace_in_file_extension");
const QString key_replace_invalid_with = QStringLiteral("exif_replace_invalid_with");
// Stored as the digit field's text, not as a number; both setup_widgets and load_settings fall
// back to the string 8.
const QString key_decimal_digits = QStringLiteral("exif_decimal_digits");
// Holds the code taken from the language box's item data, en or de.
const QString key_language = QStringLiteral("lang");

// A one-character field for a character that goes into file names.
void setup_character_field(orv::lineedit& field, const QString& placeholder)
{
  // The validator is a child of the field and lives as long as it does; together with the length
  // of 1 it limits what can be typed.
  field.setPlaceholderText(placeholder);
  field.setValidator(new file_name_validator(&field));
  field.setMaxLength(1);
  field.setFixedHeight(22);
}

QVBoxLayout* panel_column()
{
  // Same 20-pixel margins and 8-pixel spacing as the shutter speed grid, so all four panels line
  // up.
  auto* column = new QVBoxLayout;
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(8);
  return column;
}
}

dialog_settings::dialog_settings(QWidget* parent)
  : QDialog(parent),
    radio_focal_length_dot(tr("Dot (.)")),
    radio_focal_length_comma(tr("Comma (,)")),
    checkbox_focal_length_remove_zeros(tr("Remove trailing zeros from focal length")),
    radio_fstop_dot(tr("Dot (.)")),
    radio_fstop_comma(tr("Comma (,)")),
    checkbox_fstop_remove_zeros(tr("Remove trailing zeros from fstop")),
    radio_shutter_speed_decimal(tr("Display shutter speed as decimal (0.x)")),
    radio_shutter_speed_fraction(tr("Display shutter speed as fraction (1/x)")),
    radio_shutter_speed_dot(tr("Dot (.)")),
    radio_shutter_speed_comma(tr("Comma (,)")),
    checkbox_replace_in_extension(tr("Allow replacing characters in file extensions")),
    combobox_language(true),
    button_ok(QStringLiteral("Ok"))
{
  // Defaults are set before the groups join the buttons, and the layout exists before sizeHint is
  // read.
  setup_window();
  setup_widgets();
  setup_groups();
  setup_layout();
  // The size is frozen at the hint, 50 pixels wider, so the dialog cannot be resized afterwards.
  setFixedHeight(sizeHint().height());
  setFixedWidth(sizeHint().width() + 50);
  // Connected before loading, so a stored fractional shutter speed already toggles the controls
  // through the handler.
  connect_handlers();
  load_settings();
  load_language();
  // Still needed: toggled fires only on a change, so with a stored decimal mode the fraction radio
  // never leaves its unchecked start and the character field would otherwise stay enabled.
  update_shutter_speed_controls(radio_shutter_speed_fraction.isChecked());
}

// The child widgets are members: they go before QDialog's destructor would delete them.
dialog_settings::~dialog_settings() = default;

void dialog_settings::setup_window()
{
  // Blocks input to every other window of the application while open.
  setWindowModality(Qt::ApplicationModal);
  setStyleSheet(QStringLiteral(
      "background-color:rgb(47,47,47);color:rgb(198,213,210);border-color:rgb(99,99,99);"));
  // A tool window with only a title and a close button; closing it that way rejects the dialog,
  // which still stores the values.
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  setWindowTitle(tr("Settings"));
}

void dialog_settings::setup_widgets()
{
  // Dot is the checked default of each separator pair; neither shutter speed mode is checked here.
  radio_focal_length_dot.setChecked(true);
  radio_fstop_dot.setChecked(true);
  radio_shutter_speed_dot.setChecked(true);
  setup_character_field(lineedit_fraction_char, QStringLiteral("_"));
  setup_character_field(lineedit_replace_invalid, tr("<delete>"));
  // Accepts 0 to 8; QLineEdit still holds intermediate text such as an empty field, and
  // store_settings writes the text as it stands.
  lineedit_decimal_digits.setValidator(new QIntValidator(0, 8, &lineedit_decimal_digits));
  lineedit_decimal_digits.setText(QStringLiteral("8"));
  lineedit_decimal_digits.setFixedHeight(22);
  combobox_language.setFixedSize(100, 20);
  combobox_language.setCurrentIndex(-1);
  // The policy affects only entries a user inserts by typing, not addItem, so English stays before
  // Deutsch.
  combobox_language.setInsertPolicy(QComboBox::InsertAlphabetically);
  button_ok.setFixedSize(50, 22);
  // The dark button's 1em side padding leaves no room for the text at this width.
  button_ok.setStyleSheet(button_ok.styleSheet() + QStringLiteral("QPushButton{padding:0px;}"));
  // Enter anywhere in the dialog presses Ok, which accepts it.
  button_ok.setDefault(true);
}

void dialog_settings::setup_groups()
{
  // Each QButtonGroup is exclusive by default, so checking one radio of a pair unchecks the other;
  // the mode and its separator are separate groups so each keeps its own choice.
  group_focal_length.addButton(&radio_focal_length_comma);
  group_focal_length.addButton(&radio_focal_length_dot);
  group_fstop.addButton(&radio_fstop_comma);
  group_fstop.addButton(&radio_fstop_dot);
  group_shutter_speed.addButton(&radio_shutter_speed_fraction);
  group_shutter_speed.addButton(&radio_shutter_speed_decimal);
  group_shutter_speed_separator.addButton(&radio_shutter_speed_comma);
  group_shutter_speed_separator.addButton(&radio_shutter_speed_dot);
}

void dialog_settings::setup_layout()
{
  // No margins or spacing between panels; each panel's content brings its own 20-pixel margins.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new orv::panel(decimal_panel_content(tr("Decimal separator for focal length:"),
                                                        &radio_focal_length_dot, &radio_focal_length_comma,
                                                        &checkbox_focal_length_remove_zeros),
                                  true, this));
  layout->addWidget(new orv::panel(decimal_panel_content(tr("Decimal separator for fstop:"), &radio_fstop_dot,
                                                        &radio_fstop_comma, &checkbox_fstop_remove_zeros),
                                  false, this));
  layout->addWidget(new orv::panel(shutter_speed_panel_content(), false, this));
  layout->addWidget(new orv::panel(general_panel_content(), false, this));
}

// The label, the two separator buttons (dot first) and the trailing-zeros check box of one value.
QLayout* dialog_settings::decimal_panel_content(const QString& label, QWidget* dot, QWidget* comma,
                                                QWidget* remove_zeros)
{
  auto* column = panel_column();
  column->addWidget(new QLabel(label, this));
  column->addWidget(dot);
  column->addWidget(comma);
  column->addWidget(remove_zeros);
  return column;
}

QLayout* dialog_settings::shutter_speed_panel_content()
{
  auto* grid = new QGridLayout;
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setSpacing(8);
  // Column 0 holds only the spanning rows, so the options in column 1 appear indented at least 20
  // pixels under their mode.
  grid->setColumnMinimumWidth(0, 20);
  grid->addWidget(new QLabel(tr("Shutter Speed settings:"), this), 0, 0, 1, 2);
  // Rows: 0 heading, 1 decimal mode, 2 to 4 its separator, 5 fraction mode, 6 and 7 its character.
  grid->addWidget(&radio_shutter_speed_decimal, 1, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Decimal separator:"), this), 2, 1);
  grid->addWidget(&radio_shutter_speed_dot, 3, 1);
  grid->addWidget(&radio_shutter_speed_comma, 4, 1);
  grid->addWidget(&radio_shutter_speed_fraction, 5, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Character to use to indicate fraction:"), this), 6, 1);
  grid->addWidget(&lineedit_fraction_char, 7, 1);
  return grid;
}

QLayout* dialog_settings::general_panel_content()
{
  auto* column = panel_column();
  column->addWidget(&checkbox_replace_in_extension);
  column->addWidget(new QLabel(tr("Replace invalid characters in exif data with:"), this));
  column->addWidget(&lineedit_replace_invalid);
  column->addWidget(new QLabel(tr("Number of decimal places for exif data:"), this));
  column->addWidget(&lineedit_decimal_digits);
  column->addWidget(new QLabel(tr("Language:"), this));
  column->addWidget(&combobox_language);
  // Stretch 1 gives the button's cell the column's spare room, with the button kept at the right
  // edge.
  column->addWidget(&button_ok, 1, Qt::AlignRight);
  return column;
}

void dialog_settings::connect_handlers()
{
  // Ok goes through accept, so the accepted connection below stores the values.
  connect(&button_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(this, &QDialog::accepted, this, [this]() { store_settings(); });
  // Rejection stores too, so Escape writes whatever the controls show at that moment.
  connect(this, &QDialog::rejected, this, [this]() { store_settings(); });
  // toggled reports unchecking as well, so choosing decimal delivers false and re-enables the
  // separator radios; the radio is the context, so the connection ends with it.
  connect(&radio_shutter_speed_fraction, &QAbstractButton::toggled, &radio_shutter_speed_fraction,
          [this](bool checked) { update_shutter_speed_controls(checked); });
}

// A comma button checked by its key unchecks its dot partner through the group; false keeps dot.
void dialog_settings::load_settings()
{
  radio_focal_length_comma.setChecked(settings.value(key_focal_length_use_comma, false).toBool());
  checkbox_focal_length_remove_zeros.setChecked(settings.value(key_focal_length_remove_zeros, false).toBool());
  radio_fstop_comma.setChecked(settings.value(key_fstop_use_comma, false).toBool());
  checkbox_fstop_remove_zeros.setChecked(settings.value(key_fstop_remove_zeros, false).toBool());
  // A missing key means fraction mode; checking it emits toggled, which disables the separator
  // radios.
  radio_shutter_speed_fraction.setChecked(settings.value(key_fractional_shutter_speed, true).toBool());
  // The fraction radio starts unchecked, so without this a stored false would leave neither mode
  // checked.
  radio_shutter_speed_decimal.setChecked(!radio_shutter_speed_fraction.isChecked());
  // A missing key gives the underscore, the same as the field's placeholder.
  lineedit_fraction_char.setText(settings.value(key_fraction_char, QStringLiteral("_")).toString());
  // Loaded even in fraction mode, where the separator radios are disabled but keep their choice.
  radio_shutter_speed_comma.setChecked(settings.value(key_shutter_speed_use_comma, false).toBool());
  checkbox_replace_in_extension.setChecked(settings.value(key_replace_in_extension, false).toBool());
  lineedit_replace_invalid.setText(settings.value(key_replace_invalid_with, QString()).toString());
  // setText puts the stored text back without passing it through the validator.
  lineedit_decimal_digits.setText(settings.value(key_decimal_digits, QStringLiteral("8")).toString());
}

// The language names are shown in their own language, untranslated.
void dialog_settings::load_language()
{
  combobox_language.addItem(QStringLiteral("English"), QStringLiteral("en"));
  combobox_language.addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
  // Only an exact de selects German; any other result selects English, so a stored fr gives en and
  // index 0.
  const QString lang = orv::get_language_suffix(key_language) == QLatin1String("de") ? QStringLiteral("de")
                                                                                       : QStringLiteral("en");
  // The exact, case-sensitive match on item data finds one of the two items added just above.
  combobox_language.setCurrentIndex(combobox_language.findData(lang, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void dialog_settings::store_settings()
{
  // Every key is written from its control's state, disabled controls included, so switching modes
  // later finds the old choices.
  settings.setValue(key_focal_length_use_comma, radio_focal_length_comma.isChecked());
  settings.setValue(key_focal_length_remove_zeros, checkbox_focal_length_remove_zeros.isChecked());
  settings.setValue(key_fstop_use_comma, radio_fstop_comma.isChecked());
  settings.setValue(key_fstop_remove_zeros, checkbox_fstop_remove_zeros.isChecked());
  settings.setValue(key_shutter_speed_use_comma, radio_shutter_speed_comma.isChecked());
  settings.setValue(key_fractional_shutter_speed, radio_shutter_speed_fraction.isChecked());
  settings.setValue(key_fraction_char, lineedit_fraction_char.text());
  settings.setValue(key_replace_in_extension, checkbox_replace_in_extension.isChecked());
  settings.setValue(key_replace_invalid_with, lineedit_replace_invalid.text());
  settings.setValue(key_decimal_digits, lineedit_decimal_digits.text());
  // Stores the code from item data, not the shown name; with no current item the value is an empty
  // string.
  settings.setValue(key_language, combobox_language.currentData().toString());
}

void dialog_settings::update_shutter_speed_controls(bool fraction)
{
  // Passing false, for decimal mode, disables the character field and enables dot and comma; true
  // does the reverse.
  lineedit_fraction_char.setEnabled(fraction);
  radio_shutter_speed_comma.setEnabled(!fraction);
  radio_shutter_speed_dot.setEnabled(!fraction);
}
