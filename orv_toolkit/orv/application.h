#pragma once
#include <QApplication>
#include <QPointer>

namespace orv
{
// The application object of a program with one main window. Every event the application
// receives (file-open events among them) is also handed to the window while it is visible;
// the window's answer then replaces the application's.
template <typename Window>
class application : public QApplication
{
public:
  application(int& argc, char** argv) : QApplication(argc, argv) {}
  ~application() override { window.clear(); }

  QPointer<Window> window;

  bool event(QEvent* e) override
  {
    const bool handled = QApplication::event(e);
    if (window && window->isVisible())
      return window->event(e);
    return handled;
  }
};
}
