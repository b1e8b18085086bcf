#pragma once
// The steps of the application's start-up that main() runs in order, and the one after its
// event loop.
#include <QStringList>

#include "orv/application.h"

class MainWindow;
class QCoreApplication;

// Organisation, application name, version and display name; before the application object.
void set_identity_before_start();

// Where the soft limit on open files is too low for the loads to leave a descriptor free, tells
// Qt's X11 platform to draw without shared memory (QT_XCB_NO_MITSHM): the descriptor of each
// segment comes in an X reply, and libxcb waits for ever for one that found no free slot. A
// setting of the user's own stays as it is. True when it was set here; before the application
// object, whose X connection reads it once.
bool draw_without_shared_memory_where_descriptors_are_few();

// Once the application object exists, takes back the setting made above (`set_here`), so that
// the programs this one starts (ExifTool, the desktop's browser) get the user's environment.
void forget_drawing_setting(bool set_here);

// Qt's, the application's and the toolkit's translator for `lang`, children of `app`,
// installed whether or not their catalogue was found.
void install_translators(QCoreApplication& app, const QString& lang);

// Builds the window without parent and keeps it in the application's guarded pointer.
MainWindow* create_main_window(orv::application<MainWindow>& app);

// Hands each path given on the command line (a desktop's "Open with") to the application
// as a file-open event, the way other systems deliver them. The events are posted, so they
// reach the window once the event loop runs and the window is shown.
void post_arguments_as_file_open_events(QCoreApplication& app, const QStringList& arguments);

// Ends the thumbnail jobs once the event loop has returned `status`, before the application
// object goes, and returns `status`. A job still running (a decode) is abandoned instead: the
// process ends here with `status`, its output flushed, without waiting for the job or
// tearing Qt down under it. ExifTool has been shut down when the loop ended.
int end_of_run(int status);
