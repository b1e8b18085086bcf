// Construction, layout, menus, shortcuts and wiring of the main window.
#include "mainwindow.h"

#include "presets_model.h"

MainWindow::MainWindow(QWidget* parent) : orv::main_window(parent)
{
  setMinimumSize(1000, 749);
  load_application_settings();
  model_presets = new presets_model(this);
}

MainWindow::~MainWindow() = default;
