// The log window's dialogs: saving the log file, the network report and clearing.
#include "orv/application_log.h"

#include "orv/message_box.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QStringList>
#include <QTextEdit>
#include <QTextOption>

namespace orv
{
namespace
{
// Eighty dashes that frame the network report and separate the tabs in the saved log.
const QString separator = QString(80, QLatin1Char('-'));

QString interface_flags(QNetworkInterface::InterfaceFlags flags)
{
  // The table's order fixes the order of names in the report; flags not listed here are never
  // shown, and an interface with none of them gives an empty string.
  static const std::pair<QNetworkInterface::InterfaceFlag, const char*> names[] = {
      {QNetworkInterface::IsUp, "IsUp"},
      {QNetworkInterface::IsRunning, "IsRunning"},
      {QNetworkInterface::CanBroadcast, "CanBroadcast"},
      {QNetworkInterface::IsLoopBack, "IsLoopBack"},
      {QNetworkInterface::IsPointToPoint, "IsPointToPoint"},
      {QNetworkInterface::CanMulticast, "CanMulticast"},
  };
  QStringList set;
  for (const auto& name : names)
    if (flags.testFlag(name.first))
      set << QLatin1String(name.second);
  return set.join(QLatin1Char('|'));
}

QString interface_report(const QNetworkInterface& iface)
{
  // One block per interface: a header line, a tab-indented flags line, then one line per address
  // written as address/prefix length.
  QString text = QStringLiteral("Interface: ") + iface.name() + QStringLiteral(" (") + iface.humanReadableName()
                 + QStringLiteral(") HW: ") + iface.hardwareAddress() + QLatin1Char('\n');
  text += QLatin1Char('\t') + interface_flags(iface.flags()) + QLatin1Char('\n');
  for (const QNetworkAddressEntry& entry : iface.addressEntries())
    text += QStringLiteral("\tAddress: ") + entry.ip().toString() + QLatin1Char('/')
            + QString::number(entry.prefixLength()) + QLatin1Char('\n');
  return text;
}

// The desktop path for `name`, or, when a file of that name exists already, the first free
// name with a counter: a saved log never replaces an existing file. Many Linux homes have
// no desktop folder, so it is made when missing; when that fails, opening the file reports it.
QString free_desktop_path(const QString& name)
{
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  QDir().mkpath(desktop);
  QString path = desktop + QLatin1Char('/') + name + QStringLiteral(".log");
  // A dangling symbolic link does not count as existing, so isSymLink is checked too and the
  // counter moves past it. For example, if "X.log" exists the next try is "X (2).log", then "X
  // (3).log".
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
    path = desktop + QLatin1Char('/') + name + QStringLiteral(" (%1).log").arg(n);
  return path;
}
}

QString application_log::log_file_name() const
{
  // Seconds since the epoch make the name, so two saves within one second share a base name and
  // the counter in free_desktop_path tells them apart.
  return QCoreApplication::applicationName() + QStringLiteral(" Log ")
         + QString::number(QDateTime::currentSecsSinceEpoch());
}

QString application_log::network_report()
{
  QString report;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
    report += interface_report(iface);
  return report;
}

QString application_log::log_text()
{
  const QString app_name = QCoreApplication::applicationName();
  QString text = QStringLiteral("Application: ") + app_name + QStringLiteral(" (")
                 + QCoreApplication::applicationVersion() + QStringLiteral(")\n");
  text += QStringLiteral("Installed at: ") + QCoreApplication::applicationDirPath() + QLatin1Char('\n');
  text += QStringLiteral("Date: ") + QDateTime::currentDateTime().toString(Qt::TextDate) + QLatin1Char('\n');
  text += separator + QLatin1Char('\n') + network_report() + separator + QStringLiteral("\n\n");
  // tab_for creates the application's own tab if it is missing and puts its text first. Every
  // other tab follows in the map's key order, each headed by the separator and its name.
  text += tab_for(app_name).text;
  for (const tab& each : tabs)
    if (each.name != app_name)
      text += QStringLiteral("\n\n") + separator + QStringLiteral("\nApplication: ") + each.name
              + QLatin1Char('\n') + each.text;
  return text;
}

QString application_log::save_log()
{
  const QString path = free_desktop_path(log_file_name());
  const QByteArray data = log_text().toUtf8();
  // An empty result means the write failed and the user has already been warned.
  return write_log_file(path, data) ? path : QString();
}

// Unbuffered, so that write() reports what really reached the file; any short or failed
// write is reported and the save counts as failed.
bool application_log::write_log_file(const QString& path, const QByteArray& data)
{
  const QString title = tr("Failed to save application logs");
  QFile file(path);
  // NewOnly makes the open fail if a file of this name appeared after free_desktop_path chose it,
  // so nothing is overwritten.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    message_box::warning(window, title,
                         tr("Can't save the application logs to\n%1\n\nYou might not have write permission or the disk might be full.")
                             .arg(path),
                         QMessageBox::Ok, QMessageBox::NoButton);
    return false;
  }
  const qint64 written = file.write(data);
  file.close();
  // Both the byte count and the error state after close must be clean before the save counts as
  // done.
  if (written == data.size() && file.error() == QFileDevice::NoError)
    return true;
  // write() returns -1 on failure, so qMax shows that case as 0 bytes written.
  message_box::warning(window, title,
                       tr("Failed to write the complete application logs to\n%1\n\nCould only write %2/%3 bytes. The disk might be full.")
                           .arg(path)
                           .arg(qMax<qint64>(written, 0))
                           .arg(data.size()),
                       QMessageBox::Ok, QMessageBox::NoButton);
  return false;
}

void application_log::save_clicked()
{
  const QString path = save_log();
  if (path.isEmpty())
    return;
  message_box::information(window, tr("Application logs saved"), tr("The application logs were saved to\n%1").arg(path),
                           QMessageBox::Ok, QMessageBox::NoButton);
}

void application_log::show_network_report()
{
  // The view has no parent: it blocks the whole application while open and deletes itself when
  // closed.
  auto* view = new QTextEdit;
  view->setReadOnly(true);
  view->setWindowTitle(tr("Network report"));
  view->setWindowModality(Qt::ApplicationModal);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->setWordWrapMode(QTextOption::NoWrap);
  view->setFont(QFont(QStringLiteral("monospace")));
  view->setPlainText(network_report());
  view->setMinimumSize(view->sizeHint());
  view->show();
}

// Text still waiting in the capture is kept and arrives at the next poll.
void application_log::clear_logs()
{
  const auto answer = message_box::question(window, tr("Clear application logs"),
                                            tr("Do you really want to clear the application logs?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  if (answer != QMessageBox::Yes)
    return;
  // Only the collected text and the views are emptied; the tabs and their pages stay in place.
  for (tab& each : tabs) {
    each.text.clear();
    each.view->clear();
  }
}
}
