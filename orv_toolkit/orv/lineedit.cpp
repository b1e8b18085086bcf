/*
 * Builds the dark line edit's look as one style sheet, rebuilt from border_color each time
 * update_style runs, so a caller can recolour the border and call it again.
 */
#include "orv/lineedit.h"

#include "orv/dark_style.h"

#include <QStringBuilder>

namespace orv
{
lineedit::lineedit(QWidget* parent)
  : QLineEdit(parent), normal_border_color(99, 99, 99), border_color(normal_border_color)
{
  // Hides the macOS focus rectangle so only the style sheet border shows.
  setAttribute(Qt::WA_MacShowFocusRect, false);
  update_style();
}

void lineedit::update_style()
{
  // The default colour gives "99,99,99", inserted into rgb(%1).
  const QString rgb = QStringLiteral("%1,%2,%3").arg(border_color.red()).arg(border_color.green()).arg(border_color.blue());
  setStyleSheet(QStringLiteral("orv--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);    "
                               "border: 1px solid rgb(%1);    selection-background-color:rgb(198,213,210);    "
                               "selection-color: #000;}"
                               "orv--lineedit:disabled{    border: 1px solid rgb(75,75,75);    "
                               "background: rgb(47,47,47);    color: rgb(100,100,100);}")
                    .arg(rgb)
                % dark_style::tooltip());
}
}
