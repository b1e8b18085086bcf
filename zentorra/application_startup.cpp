#include "application_startup.h"

#include "image_preview.h"
#include "mainwindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <iostream>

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

int end_of_run(int status)
{
  if (image_preview::end_thumbnail_jobs())
    return status;
  qInfo("A thumbnail is still being decoded; the decode is abandoned.");
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::quick_exit(status);
}
