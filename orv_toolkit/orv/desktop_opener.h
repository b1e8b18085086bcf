#pragma once
// The desktop's program that opens a file in the application the user chose for it
// (xdg-open on Linux). Qt's openUrl starts it and counts that as success; its exit status
// tells whether anything took the file.
#include <functional>

class QObject;
class QUrl;

namespace orv
{
// True where Qt's openUrl would hand a URL to that program (an X11 or Wayland session).
// Elsewhere, the offscreen platform included, openUrl decides by itself.
bool desktop_opener_in_use();

// Starts the program for `url` and returns. `done` runs on the GUI thread when the program
// has ended, with false when it is missing (then before this returns), could not be started,
// crashed or exited with a failure status. The program ends with `context`, and `done` is
// not called then. GUI thread.
void run_desktop_opener(const QUrl& url, QObject* context, std::function<void(bool opened)> done);
}
