/*
 * Builds the text that tells support which build is running: the system, processor ABI, compiler,
 * application name and version, build time and component revisions, then the caller's extra lines.
 * install() binds Ctrl+Shift+G, anywhere in the application, to a message box over the widget, and
 * that box calls text() afresh each time it opens.
 */
#include "orv/application_information_box.h"

#include "orv/git_version.h"
#include "orv/message_box.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QSysInfo>

namespace orv
{
namespace
{
// The compiler this file was built with: CMake's compiler id names it, the compiler's own
// version string says which release.
QString compiler_line()
{
  // Only the first space-separated word of ZT_CXX_COMPILER is kept, and the release comes from the
  // compiler's own __VERSION__.
  const QString id = QStringLiteral(ZT_CXX_COMPILER).section(QLatin1Char(' '), 0, 0);
  return QStringLiteral("%1 Version: \"%2\"\n").arg(id, QStringLiteral(__VERSION__));
}
}

QString application_information_box::text(const QMap<QString, QString>& extra)
{
  QString text = QStringLiteral("OS: %1\n").arg(QSysInfo::prettyProductName());
  text += QStringLiteral("ABI: %1\n").arg(QSysInfo::buildAbi());
  text += compiler_line();
  text += QStringLiteral("\nApplication: %1\nVersion: %2\n")
              .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
  // __DATE__ and __TIME__ give the moment this file was compiled, which is not necessarily when
  // the rest of the program was built.
  text += QStringLiteral("Build: " __DATE__ " " __TIME__ "\n");
  text += QLatin1Char('\n') + QString::fromStdString(git_version::versions_formatted());
  if (!extra.isEmpty())
    text += QLatin1Char('\n');
  for (auto it = extra.cbegin(); it != extra.cend(); ++it)
    text += QStringLiteral("%1:\t\t%2\n").arg(it.key(), it.value());
  return text;
}

void application_information_box::install(QWidget* widget, QMap<QString, QString> extra)
{
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), widget);
  shortcut->setContext(Qt::ApplicationShortcut);
  // The extra lines are captured by value, so each showing uses this copy, and the widget, as the
  // connection's context, ends the connection when it is destroyed.
  QObject::connect(shortcut, &QShortcut::activated, widget, [widget, extra]() {
    message_box::information(widget, QStringLiteral("Application Information"), text(extra), QMessageBox::Ok,
                             QMessageBox::NoButton);
  });
}
}
