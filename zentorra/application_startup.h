#pragma once
// The steps of the application's start-up that main() runs in order.
#include <QStringList>

#include "orv/application.h"

class MainWindow;
class QCoreApplication;

// Organisation, application name, version and display name; before the application object.
void set_identity_before_start();

// Qt's, the application's and the toolkit's translator for `lang`, children of `app`,
// installed whether or not their catalogue was found.
void install_translators(QCoreApplication& app, const QString& lang);

// Builds the window without parent and keeps it in the application's guarded pointer.
MainWindow* create_main_window(orv::application<MainWindow>& app);

// Hands each path given on the command line (a desktop's "Open with") to the application
// as a file-open event, the way other systems deliver them. The events are posted, so they
// reach the window once the event loop runs and the window is shown.
void post_arguments_as_file_open_events(QCoreApplication& app, const QStringList& arguments);
