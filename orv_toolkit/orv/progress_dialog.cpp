/*
 * A QProgressDialog with a dark style sheet: light text on dark grey and a rounded bar with
 * 5-pixel chunks.
 */
#include "orv/progress_dialog.h"

namespace orv
{
progress_dialog::progress_dialog(QWidget* parent, Qt::WindowFlags flags) : QProgressDialog(parent, flags)
{
  setStyleSheet(QStringLiteral("*{color: rgb(198,213,210);  background-color: rgb(47,47,47);}"
                               "QProgressBar {border: 2px solid rgb(55,63,61); border-radius: 4px; text-align: center;}"
                               "QProgressBar::chunk {background-color: rgb(91,91,91); width: 5px;}"));
}
}
