#pragma once
#include <QMap>
#include <QString>

class QWidget;

namespace orv
{
// The box that tells support which build runs: system, processor interface, compiler,
// application version and build time, component revisions and the caller's extra lines.
class application_information_box
{
public:
  // Ctrl+Shift+G anywhere in the application shows the box over `widget`. The shortcut is
  // a child of `widget`.
  static void install(QWidget* widget, QMap<QString, QString> extra);
  // The box's text, built anew for each showing.
  static QString text(const QMap<QString, QString>& extra);
};
}
