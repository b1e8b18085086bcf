#include "orv/message_handler.h"

#include "orv/decoder_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <iostream>
#include <string>

namespace orv
{
std::function<void(const QString&)> log_message_hook;

namespace
{
bool with_context_flag = false;

QMutex& output_mutex()
{
  static QMutex mutex;
  return mutex;
}

// Prefix and stream of a message type; nullptr stream for a type outside the table.
struct channel
{
  const char* prefix;
  std::ostream* stream;
};

channel channel_of(QtMsgType type)
{
  switch (type) {
  case QtDebugMsg: return {"Debug: ", &std::cout};
  case QtInfoMsg: return {"Info: ", &std::cout};
  case QtWarningMsg: return {"Warning: ", &std::cout};
  case QtCriticalMsg: return {"Critical: ", &std::cerr};
  case QtFatalMsg: return {"Fatal: ", &std::cerr};
  }
  return {"", nullptr};
}

std::string format_line(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
  std::string line = qFormatLogMessage(type, context, message).toStdString();
  if ((type == QtFatalMsg || with_context_flag) && context.file && context.function)
    line += std::string(" (") + context.file + ":" + std::to_string(context.line) + ", " + context.function + ")";
  return line;
}

void write_line(const channel& out, const std::string& line)
{
  QMutexLocker locker(&output_mutex());
  *out.stream << out.prefix << line << std::endl;
  out.stream->flush();
}

// A box needs a widget application; without one (or on a worker thread) only the stream
// gets the message.
bool can_show_box()
{
  const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// The message is shown as plain text: it may quote file contents.
void show_fatal_box(const QString& message)
{
  const QString text = QCoreApplication::translate("QObject", "%1 encountered a fatal error and must be terminated:\n%2");
  QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("QObject", "Fatal error"),
                  text.arg(QGuiApplication::applicationDisplayName(), message), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
}

void install_qt_message_handler(bool install, bool with_context)
{
  with_context_flag = with_context;
  qInstallMessageHandler(install ? qt_message_handler : nullptr);
}

void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
  if (message == QLatin1String("libpng warning: iCCP: known incorrect sRGB profile"))
    return;
  // Qt's image readers pass their decoders' warnings on here.
  if (type != QtFatalMsg && !decoder_message_shown())
    return;
  const channel out = channel_of(type);
  if (!out.stream)
    return;
  const std::string line = format_line(type, context, message);
  if (log_message_hook)
    log_message_hook(QString::fromLatin1(out.prefix) + message + QLatin1Char('\n'));
  write_line(out, line);
  if (type == QtFatalMsg && can_show_box())
    show_fatal_box(message);
}
}
