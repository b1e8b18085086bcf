/*
 * Tests the settings dialog against QSettings: which controls it shows for stored or absent
 * values, what it writes back on closing, and the input rules of its text fields. init clears
 * every stored setting before each test function, so each test starts from defaults unless it
 * writes values first. Controls are public members, so tests set them directly and then close the
 * dialog through the OK button or Escape.
 */
#include "zt_test.h"

#include "dialog_settings.h"

#include <QSettings>

class tst_dialog_settings : public QObject
{
  Q_OBJECT
private slots:
  // Runs before every test function; without it, values stored by one test would change what the
  // next one shows.
  void init() { QSettings().clear(); }

  void defaults_with_no_settings()
  {
    // With only lang stored, every other control must show its default.
    QSettings().setValue("lang", "en");
    dialog_settings d;
    QVERIFY(d.radio_focal_length_dot.isChecked());
    QVERIFY(!d.radio_focal_length_comma.isChecked());
    QVERIFY(d.radio_fstop_dot.isChecked());
    QVERIFY(d.radio_shutter_speed_dot.isChecked());
    QVERIFY(!d.checkbox_focal_length_remove_zeros.isChecked());
    QVERIFY(!d.checkbox_fstop_remove_zeros.isChecked());
    QVERIFY(d.radio_shutter_speed_fraction.isChecked());
    QVERIFY(!d.radio_shutter_speed_decimal.isChecked());
    // Fraction mode is the default, so the fraction character field is enabled and the shutter
    // comma and dot radios are disabled.
    QCOMPARE(d.lineedit_fraction_char.text(), QStringLiteral("_"));
    QVERIFY(d.lineedit_fraction_char.isEnabled());
    QVERIFY(!d.radio_shutter_speed_comma.isEnabled());
    QVERIFY(!d.radio_shutter_speed_dot.isEnabled());
    QCOMPARE(d.lineedit_replace_invalid.text(), QString());
    // An empty replacement is shown only through the placeholder text.
    QCOMPARE(d.lineedit_replace_invalid.placeholderText(), QStringLiteral("<delete>"));
    QCOMPARE(d.lineedit_decimal_digits.text(), QStringLiteral("8"));
    QVERIFY(!d.checkbox_replace_in_extension.isChecked());
    QCOMPARE(d.combobox_language.count(), 2);
    QCOMPARE(d.combobox_language.currentText(), QStringLiteral("English"));
  }

  void language_shown_data()
  {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("german") << "de" << "Deutsch";
    QTest::newRow("english") << "en" << "English";
    // Any stored language other than de shows English.
    QTest::newRow("other_language_shows_english") << "fr" << "English";
  }

  void language_shown()
  {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QSettings().setValue("lang", stored);
    dialog_settings d;
    QCOMPARE(d.combobox_language.currentText(), shown);
  }

  void closing_stores_every_value_data()
  {
    QTest::addColumn<bool>("accept");
    QTest::newRow("ok_button") << true;
    QTest::newRow("closed_without_ok") << false;
  }

  // Every value is changed away from its default, then the dialog is closed.
  void closing_stores_every_value()
  {
    // Both rows expect the same stored values, so closing by Escape saves just as OK does.
    QFETCH(bool, accept);
    dialog_settings d;
    d.radio_focal_length_comma.setChecked(true);
    d.checkbox_focal_length_remove_zeros.setChecked(true);
    d.radio_fstop_comma.setChecked(true);
    d.checkbox_fstop_remove_zeros.setChecked(true);
    d.radio_shutter_speed_decimal.setChecked(true);
    d.radio_shutter_speed_comma.setChecked(true);
    d.lineedit_fraction_char.setText("-");
    d.lineedit_replace_invalid.setText("x");
    d.lineedit_decimal_digits.setText("3");
    d.checkbox_replace_in_extension.setChecked(true);
    // The language is picked by its shown text and stored as its code, de.
    d.combobox_language.setCurrentIndex(d.combobox_language.findText("Deutsch"));
    d.show();
    if (accept)
      d.button_ok.click();
    else
      QTest::keyClick(&d, Qt::Key_Escape);
    // Both ways of closing must hide the dialog before the stored values are read.
    QVERIFY(!d.isVisible());
    QSettings s;
    QCOMPARE(s.value("exif_focal_length_use_comma").toBool(), true);
    QCOMPARE(s.value("exif_focal_length_remove_trailing_zeros").toBool(), true);
    QCOMPARE(s.value("exif_fstop_use_comma").toBool(), true);
    QCOMPARE(s.value("exif_fstop_remove_trailing_zeros").toBool(), true);
    QCOMPARE(s.value("exif_fractional_shutter_speed").toBool(), false);
    QCOMPARE(s.value("exif_shutter_speed_use_comma").toBool(), true);
    QCOMPARE(s.value("exif_fractional_shutter_speed_char").toString(), QStringLiteral("-"));
    QCOMPARE(s.value("exif_replace_invalid_with").toString(), QStringLiteral("x"));
    // The number of decimal digits is stored as text, not as an integer.
    QCOMPARE(s.value("exif_decimal_digits").toString(), QStringLiteral("3"));
    QCOMPARE(s.value("replace_in_file_extension").toBool(), true);
    QCOMPARE(s.value("lang").toString(), QStringLiteral("de"));
  }

  void stored_values_are_shown()
  {
    QSettings s;
    s.setValue("exif_focal_length_use_comma", true);
    // exif_fstop_use_comma is left unset, so the f-stop dot radio stays checked while the
    // trailing-zero box follows its stored true.
    s.setValue("exif_fstop_remove_trailing_zeros", true);
    // Decimal shutter mode disables the fraction character field and enables the comma and dot
    // radios.
    s.setValue("exif_fractional_shutter_speed", false);
    s.setValue("exif_shutter_speed_use_comma", true);
    s.setValue("exif_replace_invalid_with", "+");
    s.setValue("exif_decimal_digits", "2");
    dialog_settings d;
    QVERIFY(d.radio_focal_length_comma.isChecked());
    QVERIFY(!d.radio_focal_length_dot.isChecked());
    QVERIFY(d.radio_fstop_dot.isChecked());
    QVERIFY(d.checkbox_fstop_remove_zeros.isChecked());
    QVERIFY(d.radio_shutter_speed_decimal.isChecked());
    QVERIFY(d.radio_shutter_speed_comma.isChecked());
    QVERIFY(d.radio_shutter_speed_comma.isEnabled());
    QVERIFY(!d.lineedit_fraction_char.isEnabled());
    QCOMPARE(d.lineedit_replace_invalid.text(), QStringLiteral("+"));
    QCOMPARE(d.lineedit_decimal_digits.text(), QStringLiteral("2"));
  }

  void cleared_decimal_places_stored_as_empty_text()
  {
    dialog_settings d;
    d.show();
    // Clearing the field still writes the key, with an empty string, rather than removing it or
    // keeping the default 8.
    d.lineedit_decimal_digits.clear();
    d.button_ok.click();
    QVERIFY(QSettings().contains("exif_decimal_digits"));
    QCOMPARE(QSettings().value("exif_decimal_digits").toString(), QString());
  }

  void fraction_switch_enables_its_controls()
  {
    dialog_settings d;
    // Switching the mode updates the enabled states straight away, without closing the dialog.
    d.radio_shutter_speed_decimal.setChecked(true);
    QVERIFY(!d.lineedit_fraction_char.isEnabled());
    QVERIFY(d.radio_shutter_speed_dot.isEnabled());
    d.radio_shutter_speed_fraction.setChecked(true);
    QVERIFY(d.lineedit_fraction_char.isEnabled());
    QVERIFY(!d.radio_shutter_speed_dot.isEnabled());
  }

  void character_fields_take_one_allowed_character_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("forbidden_slash") << "/" << "";
    QTest::newRow("forbidden_then_allowed") << "|a" << "a";
    QTest::newRow("only_first_of_two") << "ab" << "a";
    // All nine characters forbidden in file names are rejected one by one.
    QTest::newRow("every_forbidden_character") << "/\\:*?\"<>|" << "";
  }

  void character_fields_take_one_allowed_character()
  {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    dialog_settings d;
    // Both character fields share the same rules: at most one character, and only characters
    // allowed in file names; rejected keys leave the field unchanged, so typing |a keeps a.
    for (orv::lineedit* field : {&d.lineedit_fraction_char, &d.lineedit_replace_invalid}) {
      field->clear();
      QTest::keyClicks(field, typed);
      QCOMPARE(field->text(), kept);
    }
  }

  void decimal_places_take_0_to_8_only()
  {
    dialog_settings d;
    d.lineedit_decimal_digits.clear();
    QTest::keyClicks(&d.lineedit_decimal_digits, "9");
    // After typing 9 the field does not hold acceptable input, whatever it shows.
    QVERIFY(!d.lineedit_decimal_digits.hasAcceptableInput());
    d.lineedit_decimal_digits.clear();
    QTest::keyClicks(&d.lineedit_decimal_digits, "x5");
    // The letter is refused outright, so only the digit 5 remains.
    QCOMPARE(d.lineedit_decimal_digits.text(), QStringLiteral("5"));
  }
};

ZT_TEST_MAIN(tst_dialog_settings)
#include "tst_dialog_settings.moc"
