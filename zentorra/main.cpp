#include "app_identity.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  set_application_identity(app);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Zentorra"));
  QLabel window(QStringLiteral("Zentorra"));
  window.resize(800, 600);
  window.show();
  return app.exec();
}
