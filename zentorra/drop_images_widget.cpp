/*
 * Turns a drag-and-drop of files and folders into a list of file paths and hands it on through one
 * signal. dragEnterEvent accepts a drag only if it carries a URI list. dropEvent passes the URLs
 * to collect_files, which keeps the local ones and hands them to collect_paths. collect_paths
 * expands each folder one level through folder_files and keeps plain files. Problems go to
 * standard output through log_line and are not shown to the user. Both collectors are static and
 * hold no state, so they also work without a widget.
 */
#include "drop_images_widget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <iostream>

namespace
{
void log_line(const QString& text)
{
  // std::endl flushes, so each line appears at once even when standard output is piped.
  std::cout << text.toUtf8().constData() << std::endl;
}

// A folder's readable, not hidden files, one level deep; none, with a line saying why, where the
// folder can't be read (no descriptor free, no permission), of which QDir's listing says nothing.
QStringList folder_files(const QString& folder)
{
  // opendir is used rather than QDir so that a failure can be reported with errno. The path is
  // encoded with QFile::encodeName to match the decodeName applied to the entries below.
  DIR* listing = opendir(QFile::encodeName(folder).constData());
  if (!listing) {
    log_line("[Error] The folder " + folder + " can't be read: " + QString::fromLocal8Bit(std::strerror(errno)));
    return {};
  }
  const QDir dir(folder);
  QStringList paths;
  while (const dirent* entry = readdir(listing)) {
    const QString name = QFile::decodeName(entry->d_name);
    const QFileInfo info(dir.filePath(name));
    // The dot test also drops the "." and ".." entries. isFile follows symbolic links, so a link
    // to a readable file is kept.
    if (!name.startsWith('.') && info.isFile() && info.isReadable())
      paths.append(info.absoluteFilePath());
  }
  closedir(listing);
  return paths;
}
}

drop_images_widget::drop_images_widget(QWidget* parent) : QWidget(parent) {}

QStringList drop_images_widget::collect_paths(const QStringList& paths)
{
  QStringList files;
  for (const QString& path : paths) {
    // Input order is kept and duplicates are not removed, so a file dropped both alone and inside
    // a dropped folder appears twice. A path that is neither a folder nor a file, such as a
    // missing one, is logged.
    if (QFileInfo(path).isDir())
      files += folder_files(path);
    else if (QFileInfo(path).isFile())
      files.append(path);
    else
      log_line("[Info] Ignoring " + path + ": Not a file!");
  }
  return files;
}

QStringList drop_images_widget::collect_files(const QList<QUrl>& urls)
{
  QStringList paths;
  for (const QUrl& url : urls) {
    // Only file URLs count; a web URL dragged from a browser, for example, is logged and skipped.
    if (url.isLocalFile())
      paths.append(url.toLocalFile());
    else
      log_line("[Info] " + url.toString() + " is not a local file... skipping");
  }
  return collect_paths(paths);
}

void drop_images_widget::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
    event->acceptProposedAction();
}

void drop_images_widget::dropEvent(QDropEvent* event)
{
  const QMimeData* data = event->mimeData();
  emit files_dropped(data->hasUrls() ? collect_files(data->urls()) : QStringList());
  // The proposed action is accepted even when nothing was collected.
  event->acceptProposedAction();
}
