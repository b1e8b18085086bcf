#pragma once
#include <QtGlobal>

#include <functional>

class QMessageLogContext;
class QString;

namespace orv
{
// Receives "<prefix><raw message>\n" for every message the handler does not drop, before
// the stream write. Called from any logging thread, outside the output lock; must not
// throw. Set or clear it only while no other thread can log.
extern std::function<void(const QString&)> log_message_hook;

// Installs (or, with install false, removes in favour of Qt's default) the toolkit's
// handler. `with_context` appends the source position to every message that has one;
// fatal messages always get it. Call before worker threads exist.
void install_qt_message_handler(bool install, bool with_context);

// Writes one prefixed line: debug, info and warning to standard output, critical and fatal
// to standard error. Drops one known harmless libpng warning, and messages past the first few
// of a decode on this thread (see decoder_message_scope). A fatal message on the GUI
// thread also shows a "Fatal error" box; Qt ends the process after the handler returns.
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
}
