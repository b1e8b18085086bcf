#pragma once
// The options of the cell-grid layout, the small style-sheet merger behind `style_sheet`,
// and how an option list is applied to a cell. GUI thread only.
#include "orv/property.h"

#include <QString>

#include <map>
#include <string>

class QWidget;

namespace orv::qt
{
class cell;

// Four-value options take top, right, bottom, left.
namespace property
{
extern property_type<int, 4> margin;
extern property_type<int, 1> margin_top;
extern property_type<int, 1> margin_bottom;
extern property_type<int, 1> margin_left;
extern property_type<int, 1> margin_right;
extern property_type<int, 4> padding;
extern property_type<int, 1> padding_top;
extern property_type<int, 1> padding_bottom;
extern property_type<int, 1> padding_left;
extern property_type<int, 1> padding_right;
extern property_type<int, 1> width;
extern property_type<int, 1> height;
extern property_type<int, 2> size;
extern property_type<QString, 1> style_sheet;
extern property_type<QString, 1> background_style_sheet;
extern property_type<void, 1> background_disable;
extern property_type<int, 1> row_height;
extern property_type<int, 1> row_span;
extern property_type<int, 1> column_span;
extern property_type<int, 1> column_width;
extern property_type<void, 1> hide;
extern property_type<void, 1> disable;
extern property_type<int, 1> cell_column_width;
extern property_type<void, 1> newline;
extern property_type<int, 1> offset_x;
extern property_type<int, 1> offset_y;
extern property_type<int, 2> offset;
extern property_type<void, 1> widget_size;
extern property_type<void, 1> widget_size_as_cell_column_width;
}

// Selector text to declaration name to value, all UTF-8. Plain declarations live under
// the empty selector.
class stylesheet : public std::map<std::string, std::map<std::string, std::string>>
{
public:
  stylesheet() = default;
  explicit stylesheet(const QString& text);

  // Adds the declarations of `text` ("name:value;...") to the empty selector; a later
  // declaration of a name replaces the earlier one. Nothing is trimmed.
  void set(const std::string& text);
  // Selectors and names in ascending byte order, each declaration closed by ";".
  std::string to_string() const;
  QString to_qstring() const;
};

// The style sheet of `widget` merged with `text`: declarations deduplicated and sorted by
// name. A ";" is put between the two when the widget's sheet lacks its final one.
void merge_style_sheet(QWidget* widget, const QString& text);

// Applies the options in list order; later options win, unknown ones are ignored.
void apply_properties(cell& target, const std::vector<orv::property*>& options);
}
