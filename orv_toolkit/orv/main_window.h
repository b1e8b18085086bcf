#pragma once
#include <QMainWindow>

namespace orv
{
// Base class of the toolkit's main windows; no behaviour of its own.
class main_window : public QMainWindow
{
  Q_OBJECT
public:
  using QMainWindow::QMainWindow;
};
}
