#pragma once
// Finds the parts of the application log window the way a user sees them.
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace zt::test
{
inline QWidget* log_window()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowTitle() == QLatin1String("Application Log"))
      return widget;
  return nullptr;
}

inline QTextEdit* log_view(int index = 0)
{
  auto* tabs = log_window()->findChild<QTabWidget*>();
  return qobject_cast<QTextEdit*>(tabs->widget(index));
}

inline QLineEdit* log_filter()
{
  return log_window()->findChild<QLineEdit*>();
}
}
