#include "application_startup.h"

#include "mainwindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

void set_identity_before_start()
{
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.example"));
  QCoreApplication::setApplicationName(QStringLiteral("Zentorra"));
  QCoreApplication::setApplicationVersion(QStringLiteral("2.1.3"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Zentorra"));
}

void install_translators(QCoreApplication& app, const QString& lang)
{
  const auto install = [&app](const QString& file, const QString& folder) {
    auto* translator = new QTranslator(&app);
    translator->load(file, folder);
    QCoreApplication::installTranslator(translator);
  };
  install(QStringLiteral("qt_") + lang, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
  install(QStringLiteral(":/translations/") + lang, QString());
  install(QStringLiteral(":/translations/toolkit_") + lang, QString());
}

MainWindow* create_main_window(orv::application<MainWindow>& app)
{
  auto* window = new MainWindow(nullptr);
  app.window = window;
  return window;
}

void post_arguments_as_file_open_events(QCoreApplication& app, const QStringList& arguments)
{
  for (const QString& argument : arguments)
    QCoreApplication::postEvent(&app, new QFileOpenEvent(QFileInfo(argument).absoluteFilePath()));
}
