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
#include <sys/resource.h>

namespace
{
// Below this soft limit on open files, a folder's loads may hold every descriptor left as the X
// server hands over a drawing segment's: the program holds 15 (more on a desktop with D-Bus and an
// input method); ExifTool's start takes 9 (three pipes, Qt's start pipe and process descriptor),
// the decoder helper's start 3, each of the two thumbnail loads 6 (the file, the output memfd, two
// pipes), and the helper keeps 4 output memfds between decodes: 43. The rest is a desktop
// session's room.
constexpr rlim_t shared_memory_drawing_floor = 64;
constexpr char no_shared_memory_drawing[] = "QT_XCB_NO_MITSHM";
}

void set_identity_before_start()
{
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.example"));
  QCoreApplication::setApplicationName(QStringLiteral("Zentorra"));
  QCoreApplication::setApplicationVersion(QStringLiteral("2.1.3"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Zentorra"));
}

bool draw_without_shared_memory_where_descriptors_are_few()
{
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= shared_memory_drawing_floor ||
      qEnvironmentVariableIsSet(no_shared_memory_drawing))
    return false;
  return qputenv(no_shared_memory_drawing, "1");
}

void forget_drawing_setting(bool set_here)
{
  if (set_here)
    qunsetenv(no_shared_memory_drawing);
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
