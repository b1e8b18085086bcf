#pragma once
class QCoreApplication;

namespace orv
{
// SIGTERM, SIGINT and SIGHUP close the application's windows (in a widget application)
// and end it through QCoreApplication::quit(), so aboutToQuit and every shutdown connected
// to it (ExifTool's among them) run as on a normal quit. A window that refuses the close
// (its work must not be cut) must close itself when done; the quit follows the last
// window's close. A signal that was ignored when this is called stays ignored. Call once
// on the GUI thread after the application object exists.
void quit_on_termination_signals(QCoreApplication& app);

// Quits as a termination signal does: closes the application's windows (in a widget
// application), then ends the event loop; a window that refuses the close ends it by its
// own close later. For every quit the program asks for itself, so that a window's work
// nested in the event loop is told to stop. GUI thread only.
void close_windows_and_quit();

// A write past the user's file-size limit (ulimit -f) fails with EFBIG, to be told as a failure,
// instead of ending the program with SIGXFSZ; a handler installed before is kept. Any thread.
void fail_writes_past_file_size_limit();
}
