#pragma once
#include "orv/button_dark.h"
#include "orv/checkbox.h"
#include "orv/combobox.h"
#include "orv/lineedit.h"

#include <QButtonGroup>
#include <QDialog>
#include <QSettings>

class QLabel;
class QLayout;

// How metadata values are written into new names, and the interface language. The values
// are read from the settings when the dialog is made and written back whenever it closes,
// accepted or rejected: the dialog never drops what it shows.
class dialog_settings : public QDialog
{
  Q_OBJECT
public:
  explicit dialog_settings(QWidget* parent = nullptr);
  ~dialog_settings() override;

private:
  friend class tst_dialog_settings;
  friend class tst_main_window_settings;

  void setup_window();
  void setup_widgets();
  void setup_groups();
  void setup_layout();
  QLayout* decimal_panel_content(const QString& label, QWidget* dot, QWidget* comma, QWidget* remove_zeros);
  QLayout* shutter_speed_panel_content();
  QLayout* general_panel_content();
  void connect_handlers();
  void load_settings();
  void load_language();
  void store_settings();
  void update_shutter_speed_controls(bool fraction);

  QSettings settings;
  orv::radio radio_focal_length_dot;
  orv::radio radio_focal_length_comma;
  QButtonGroup group_focal_length;
  orv::checkbox checkbox_focal_length_remove_zeros;
  orv::radio radio_fstop_dot;
  orv::radio radio_fstop_comma;
  QButtonGroup group_fstop;
  orv::checkbox checkbox_fstop_remove_zeros;
  orv::radio radio_shutter_speed_decimal;
  orv::radio radio_shutter_speed_fraction;
  QButtonGroup group_shutter_speed;
  orv::lineedit lineedit_fraction_char;
  orv::radio radio_shutter_speed_dot;
  orv::radio radio_shutter_speed_comma;
  QButtonGroup group_shutter_speed_separator;
  orv::lineedit lineedit_replace_invalid;
  orv::lineedit lineedit_decimal_digits;
  orv::checkbox checkbox_replace_in_extension;
  orv::combobox combobox_language;
  orv::button_dark button_ok;
};
