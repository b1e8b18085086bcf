#include "orv/desktop_opener.h"

#include "orv/child_process.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>

namespace
{
// Logs what went wrong; true when the opener reported success.
bool opener_succeeded(const QString& program, int code, QProcess::ExitStatus status)
{
  if (status != QProcess::NormalExit)
    qWarning("%s crashed", qPrintable(program));
  else if (code != 0)
    qWarning("%s exited with status %d", qPrintable(program), code);
  return status == QProcess::NormalExit && code == 0;
}

// Goes with its owner without a verdict: QProcess's destructor kills a program still
// running and would report that as a crash, from inside the owner's destruction.
class silent_at_end : public orv::child_process
{
public:
  using child_process::child_process;
  ~silent_at_end() override { disconnect(); }
};

orv::child_process* opener_process(QObject* context)
{
  auto* process = new silent_at_end(context);
  // A browser the opener starts inherits these: pipes that close with this object would
  // break its output.
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  return process;
}
}

namespace orv
{
bool desktop_opener_in_use()
{
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

void run_desktop_opener(const QUrl& url, QObject* context, std::function<void(bool opened)> done)
{
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) {
    qWarning("No xdg-open on PATH to open %s", url.toEncoded().constData());
    done(false);
    return;
  }
  child_process* process = opener_process(context);
  QObject::connect(process, &QProcess::errorOccurred, process, [process, program, done](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
      return; // finished follows
    qWarning("Could not start %s: %s", qPrintable(program), qPrintable(process->errorString()));
    process->deleteLater();
    done(false);
  });
  QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                   [process, program, done](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     done(opener_succeeded(program, code, status));
                   });
  process->start(program, {QString::fromUtf8(url.toEncoded())});
}
}
