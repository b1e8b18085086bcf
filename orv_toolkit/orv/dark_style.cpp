/*
 * Fills numbered %N placeholders in style templates and returns the dark look's fixed style-sheet
 * strings. Both filling functions rely on placeholder_at, which reads one or two digits after a
 * percent sign, so placeholder numbers run from 1 to 99; fill_lowest_placeholder builds its value
 * list so that fill_placeholders changes only one number.
 */
#include "orv/dark_style.h"

#include <QStringBuilder>

namespace
{
// The number (1..99) of the placeholder starting at `i`, 0 when there is none; its
// length goes to `length`.
int placeholder_at(const QString& text, int i, int& length)
{
  // Needs i < text.size(). At most two digits are read, so "%123" is placeholder 12 followed by a
  // literal 3, and "%0" yields 0, which callers treat as no placeholder.
  if (text[i] != QLatin1Char('%') || i + 1 >= text.size() || !text[i + 1].isDigit())
    return 0;
  int number = text[i + 1].digitValue();
  length = 2;
  if (i + 2 < text.size() && text[i + 2].isDigit()) {
    number = number * 10 + text[i + 2].digitValue();
    length = 3;
  }
  return number;
}

// Returns 0 when there is no placeholder; for "a%3b%2" it returns 2.
int lowest_placeholder(const QString& text)
{
  int lowest = 0;
  int length = 0;
  for (int i = 0; i < text.size(); ++i) {
    const int number = placeholder_at(text, i, length);
    if (number > 0 && (lowest == 0 || number < lowest))
      lowest = number;
  }
  return lowest;
}
}

namespace orv
{
QString fill_placeholders(const QString& text, const QStringList& values)
{
  QString result;
  result.reserve(text.size());
  int length = 0;
  for (int i = 0; i < text.size(); ++i) {
    const int number = placeholder_at(text, i, length);
    // A number past values.size() is copied character by character, so with one value "%1 %2"
    // becomes "x %2".
    if (number > 0 && number <= values.size()) {
      result += values[number - 1];
      // Skips the rest of the placeholder; the loop's own ++i then steps past its last digit.
      i += length - 1;
    } else {
      result += text[i];
    }
  }
  return result;
}

QString fill_lowest_placeholder(const QString& text, const QString& value)
{
  const int lowest = lowest_placeholder(text);
  if (lowest == 0)
    return text;
  // Each lower number maps to its own text, so only `lowest` changes: for "%2 %3", values become
  // ["%1", value], %2 is replaced and %3 stays, since 3 exceeds values.size().
  QStringList values;
  for (int n = 1; n < lowest; ++n)
    values << QLatin1Char('%') + QString::number(n);
  values << value;
  return fill_placeholders(text, values);
}

namespace dark_style
{
QString tooltip()
{
  return QStringLiteral("QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
}

QString dialog_buttons()
{
  return QStringLiteral(
      "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
      "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 stretch;}"
      "QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/dark_pressed.png) 3 stretch;}"
      "QAbstractButton::hover{color:#f0f0f0;}"
      "QAbstractButton::disabled{color:rgba(129,136,133,50%);}");
}

QString combobox_field()
{
  return QStringLiteral(
      "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
      "font-size:12px;background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;}");
}

// `extra` is inserted just before the closing brace, so it is added to this rule's declarations.
QString combobox_view(const QString& extra)
{
  return QStringLiteral(
             "QComboBox QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
             "background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;")
      % extra % QStringLiteral("}");
}

QString combobox_item()
{
  return QStringLiteral("QComboBox QAbstractItemView::item{padding-left:0.5em;}");
}

QString combobox_drop_down()
{
  return QStringLiteral(
      "QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);border-width:0px;border-left:1px solid rgb(99,99,99);}");
}

// Joins the down-arrow rule, the shared tooltip() rule and the vertical scroll-bar rules into one
// string, with the add-line and sub-line parts set to zero height.
QString combobox_arrow_tooltip_scrollbars()
{
  return QStringLiteral("QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}") % tooltip()
      % QStringLiteral(
             "QScrollBar:vertical{border: none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; }"
             "QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; background: rgb(0,0,0); min-height: 20px;}"
             "QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: bottom; subcontrol-origin: margin;}"
             "QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: top; subcontrol-origin: margin;}");
}
}
}
