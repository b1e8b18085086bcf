/*
 * Turns option lists into changes of a cell and merges widget style sheets. apply_properties goes
 * through the options in order and runs each table effect whose key matches, the keys being the
 * addresses of the shared option objects. Most effects only set cell fields that the layout reads
 * later, while size, style_sheet, hide, disable and the two background options change widgets at
 * once. An effect reads the value held by the shared option object at the moment it runs. The
 * style_sheet effect goes through merge_style_sheet, which parses the old and new text into a
 * stylesheet map and writes it back.
 */
#include "orv/qt_property.h"

#include "orv/qt_layout.h"

#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>

namespace orv::qt
{
// Made in this order, which is also the order of their ids.
namespace property
{
property_type<int, 4> margin;
property_type<int, 1> margin_top;
property_type<int, 1> margin_bottom;
property_type<int, 1> margin_left;
property_type<int, 1> margin_right;
property_type<int, 4> padding;
property_type<int, 1> padding_top;
property_type<int, 1> padding_bottom;
property_type<int, 1> padding_left;
property_type<int, 1> padding_right;
property_type<int, 1> width;
property_type<int, 1> height;
property_type<int, 2> size;
property_type<QString, 1> style_sheet;
property_type<QString, 1> background_style_sheet;
property_type<void, 1> background_disable;
property_type<int, 1> row_height;
property_type<int, 1> row_span;
property_type<int, 1> column_span;
property_type<int, 1> column_width;
property_type<void, 1> hide;
property_type<void, 1> disable;
property_type<int, 1> cell_column_width;
property_type<void, 1> newline;
property_type<int, 1> offset_x;
property_type<int, 1> offset_y;
property_type<int, 2> offset;
property_type<void, 1> widget_size;
property_type<void, 1> widget_size_as_cell_column_width;
}

namespace
{
// Four values top, right, bottom, left into a cell's left, right, top, bottom.
void set_sides(float (&sides)[4], const std::vector<int>& trbl)
{
  // Option order is top, right, bottom, left; {1, 2, 3, 4} gives top 1, right 2, bottom 3 and left
  // 4 in the cell's left-right-top-bottom array.
  sides[cell::top] = float(trbl[0]);
  sides[cell::right] = float(trbl[1]);
  sides[cell::bottom] = float(trbl[2]);
  sides[cell::left] = float(trbl[3]);
}

// Plain concatenation: unlike merge_style_sheet, no separator is added and repeated declarations
// are kept, so applying background_disable twice appends its text twice.
void append_style_sheet(QWidget* widget, const QString& text)
{
  if (widget)
    widget->setStyleSheet(widget->styleSheet() + text);
}

// Copies the content widget's current size into the cell's fixed size; a cell without content
// keeps width and height at -1.
void take_widget_size(cell& c)
{
  if (!c.content)
    return;
  c.width = float(c.content->width());
  c.height = float(c.content->height());
}

using effect = std::function<void(cell&)>;

const std::vector<std::pair<const orv::property*, effect>>& effects()
{
  namespace p = property;
  // Built on the first call and kept; the lambdas read each option's value when they run, not when
  // the table is made.
  static const std::vector<std::pair<const orv::property*, effect>> table = {
      {&p::margin, [](cell& c) { set_sides(c.margins, p::margin.value); }},
      {&p::margin_top, [](cell& c) { c.margins[cell::top] = float(p::margin_top.value); }},
      {&p::margin_bottom, [](cell& c) { c.margins[cell::bottom] = float(p::margin_bottom.value); }},
      {&p::margin_left, [](cell& c) { c.margins[cell::left] = float(p::margin_left.value); }},
      {&p::margin_right, [](cell& c) { c.margins[cell::right] = float(p::margin_right.value); }},
      {&p::padding, [](cell& c) { set_sides(c.paddings, p::padding.value); }},
      {&p::padding_top, [](cell& c) { c.paddings[cell::top] = float(p::padding_top.value); }},
      {&p::padding_bottom, [](cell& c) { c.paddings[cell::bottom] = float(p::padding_bottom.value); }},
      {&p::padding_left, [](cell& c) { c.paddings[cell::left] = float(p::padding_left.value); }},
      {&p::padding_right, [](cell& c) { c.paddings[cell::right] = float(p::padding_right.value); }},
      {&p::width, [](cell& c) { c.width = float(p::width.value); }},
      {&p::height, [](cell& c) { c.height = float(p::height.value); }},
      {&p::size,
       [](cell& c) {
         c.width = float(p::size.value[0]);
         c.height = float(p::size.value[1]);
         // Besides recording the size in the cell, size fixes the widget's minimum and maximum to
         // it.
         if (c.content)
           c.content->setFixedSize(p::size.value[0], p::size.value[1]);
       }},
      {&p::style_sheet,
       [](cell& c) {
         if (c.content)
           merge_style_sheet(c.content, p::style_sheet.value);
       }},
      {&p::background_style_sheet,
       [](cell& c) { append_style_sheet(c.background_widget, p::background_style_sheet.value); }},
      {&p::background_disable,
       [](cell& c) {
         append_style_sheet(c.background_widget, QStringLiteral("background-color:none;background-image:none;"));
       }},
      {&p::row_height, [](cell& c) { c.row_height = p::row_height.value; }},
      {&p::row_span, [](cell& c) { c.row_span = p::row_span.value; }},
      {&p::column_span, [](cell& c) { c.column_span = p::column_span.value; }},
      {&p::column_width, [](cell& c) { c.column_width = p::column_width.value; }},
      {&p::hide,
       [](cell& c) {
         if (c.content)
           c.content->hide();
       }},
      {&p::disable,
       [](cell& c) {
         if (c.content)
           c.content->setEnabled(false);
       }},
      {&p::cell_column_width, [](cell& c) { c.cell_column_width = p::cell_column_width.value; }},
      {&p::newline, [](cell& c) { c.newline = true; }},
      {&p::offset_x, [](cell& c) { c.offset_x = p::offset_x.value; }},
      {&p::offset_y, [](cell& c) { c.offset_y = p::offset_y.value; }},
      {&p::offset,
       [](cell& c) {
         c.offset_x = p::offset.value[0];
         c.offset_y = p::offset.value[1];
       }},
      {&p::widget_size, take_widget_size},
      {&p::widget_size_as_cell_column_width,
       [](cell& c) {
         take_widget_size(c);
         if (c.content)
           c.cell_column_width = c.content->width();
       }},
  };
  return table;
}
}

stylesheet::stylesheet(const QString& text)
{
  set(text.toStdString());
}

void stylesheet::set(const std::string& text)
{
  std::size_t start = 0;
  // '<=' lets the text after the last ';' be read too. find gives npos past the last ';', which
  // min turns into the text's size, so start then passes the size and the loop ends. For "a:1;b:2"
  // the parts are "a:1" and "b:2"; a trailing ';' only adds an empty part.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string part = text.substr(start, end - start);
    const std::size_t colon = part.find(':');
    // Splits at the first colon, so a value may hold colons; a part with no colon, an empty name
    // or an empty value is dropped.
    if (colon != std::string::npos && colon > 0 && colon + 1 < part.size())
      (*this)[std::string()][part.substr(0, colon)] = part.substr(colon + 1);
    start = end + 1;
  }
}

std::string stylesheet::to_string() const
{
  std::string text;
  for (const auto& [selector, declarations] : *this) {
    if (declarations.empty())
      continue;
    // Declarations under the empty selector are written bare, so {"": {color: red}} becomes
    // "color:red;"; any other selector wraps its declarations as "selector{...}" followed by a
    // newline.
    if (!selector.empty())
      text += selector + "{";
    for (const auto& [name, value] : declarations)
      text += name + ":" + value + ";";
    if (!selector.empty())
      text += "}\n";
  }
  return text;
}

QString stylesheet::to_qstring() const
{
  return QString::fromStdString(to_string());
}

void merge_style_sheet(QWidget* widget, const QString& text)
{
  // Example: "color:red" followed by "margin:0" would parse as the single declaration color =
  // "redmargin:0".
  QString joined = widget->styleSheet();
  // Without the separator the last declaration would swallow the first new one.
  if (!joined.isEmpty() && !joined.endsWith(QLatin1Char(';')))
    joined += QLatin1Char(';');
  // The round trip through the parser sorts by name, and a name present in both sheets keeps its
  // value from `text`, which is parsed later.
  widget->setStyleSheet(stylesheet(joined + text).to_qstring());
}

void apply_properties(cell& target, const std::vector<orv::property*>& options)
{
  for (const orv::property* option : options)
    for (const auto& [known, apply] : effects())
      if (option == *known)
        apply(target);
}
}
