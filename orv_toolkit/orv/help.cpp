#include "orv/help.h"

#include "orv/desktop_opener.h"
#include "orv/language.h"
#include "orv/message_box.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QOperatingSystemVersion>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cstdlib>

namespace orv
{
namespace
{
// One private folder for the whole run: the browser may read the page after open_help
// has returned, so the folder lives until the process ends, also by a quick exit (which
// runs no destructors).
QTemporaryDir& help_folder()
{
  static QTemporaryDir folder;
  [[maybe_unused]] static const int removed_at_quick_exit = std::at_quick_exit([] { folder.remove(); });
  return folder;
}

QString read_page(const QString& path, const QString& language, const QString& path_template, bool* ok)
{
  QFile file(path);
  *ok = file.open(QIODevice::ReadOnly);
  if (!*ok) {
    qWarning() << "Could not open help file for language" << language << "with template" << path_template
               << "resulting in" << path;
    return QString();
  }
  const QByteArray data = file.readAll();
  return QString::fromUtf8(data.constData(), data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0'));
}

// Returns the written file's path, or an empty string when it could not be written whole.
QString write_page(const QString& text, const QString& language)
{
  if (!help_folder().isValid()) {
    qWarning() << "Could not create a temporary folder for the help page:" << help_folder().errorString();
    return QString();
  }
  const QString name = QCoreApplication::applicationName().toLower().remove(QLatin1Char(' '));
  QFile file(help_folder().filePath(QStringLiteral("%1_help_%2.html").arg(name, language)));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    qWarning() << "Could not write the help page" << file.fileName() << file.errorString();
    return QString();
  }
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  stream << text;
  stream.flush();
  file.close();
  if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
    qWarning() << "Could not write the help page" << file.fileName() << file.errorString();
    return QString();
  }
  return file.fileName();
}

// The copy stays until the program ends, so the user can open it by hand.
void report_no_browser(const QString& page, QWidget* parent)
{
  qWarning() << "No browser could open the help page" << page;
  message_box::warning(parent, QObject::tr("Help"),
                       QObject::tr("No browser could open the help page. You can open it yourself:\n%1")
                           .arg(QDir::toNativeSeparators(page)));
}
}

QString adapt_help_key_names(QString text, bool mac_key_names)
{
  if (mac_key_names) {
    text.replace(QLatin1String("Ctrl"), QLatin1String("Cmd"));
    text.replace(QLatin1String("Strg"), QLatin1String("Cmd"));
  }
  text.replace(QLatin1String("StXrg"), QLatin1String("Ctrl"));
  text.replace(QLatin1String("CtXrl"), QLatin1String("Ctrl"));
  return text;
}

void open_help(const QString& path_template, QWidget* parent)
{
  QString language = get_language_suffix(QStringLiteral("lang"));
  QString path = path_template.arg(language);
  if (!QFile::exists(path)) {
    language = QStringLiteral("en");
    path = path_template.arg(language);
  }
  bool ok = false;
  const QString page = read_page(path, language, path_template, &ok);
  if (!ok)
    return;
  const bool mac = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::MacOS;
  const QString written = write_page(adapt_help_key_names(page, mac), language);
  if (written.isEmpty())
    return;
  // Qt's openUrl counts a started opener as success; its verdict comes when it ends.
  if (desktop_opener_in_use())
    open_help_page_with_desktop_opener(written, parent);
  else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(written)))
    report_no_browser(written, parent);
}

void open_help_page_with_desktop_opener(const QString& page, QWidget* parent)
{
  // The opener ends with `parent`, and then calls nothing.
  QObject* context = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
  run_desktop_opener(QUrl::fromLocalFile(page), context, [page, parent](bool opened) {
    if (!opened)
      report_no_browser(page, parent);
  });
}
}
