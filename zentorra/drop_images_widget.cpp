#include "drop_images_widget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <iostream>

namespace
{
void log_line(const QString& text)
{
  std::cout << text.toUtf8().constData() << std::endl;
}

QStringList folder_files(const QString& folder)
{
  QStringList paths;
  const auto filters = QDir::Files | QDir::Readable | QDir::NoDotAndDotDot;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(filters, QDir::NoSort))
    paths.append(entry.absoluteFilePath());
  return paths;
}

QStringList local_paths(const QList<QUrl>& urls)
{
  QStringList paths;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) {
      log_line("[Info] " + url.toString() + " is not a local file... skipping");
      continue;
    }
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isDir())
      paths += folder_files(path);
    else
      paths.append(path);
  }
  return paths;
}
}

drop_images_widget::drop_images_widget(QWidget* parent) : QWidget(parent) {}

QStringList drop_images_widget::collect_files(const QList<QUrl>& urls)
{
  QStringList files;
  for (const QString& path : local_paths(urls)) {
    if (QFileInfo(path).isFile())
      files.append(path);
    else
      log_line("[Info] Ignoring " + path + ": Not a file!");
  }
  return files;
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
  event->acceptProposedAction();
}
