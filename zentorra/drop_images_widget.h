#pragma once
#include <QStringList>
#include <QWidget>

class QUrl;

// The drop area: turns dropped files and folders ("text/uri-list") into file paths.
class drop_images_widget : public QWidget
{
  Q_OBJECT
public:
  explicit drop_images_widget(QWidget* parent = nullptr);

  // The files named by the paths, in order: a folder gives its readable, not hidden
  // files one level deep (none where it can't be read, with the system's reason);
  // paths that are not files are logged to standard output and skipped.
  static QStringList collect_paths(const QStringList& paths);

  // The same for URLs: other than local ones are logged and skipped. Nothing is fetched.
  static QStringList collect_files(const QList<QUrl>& urls);

signals:
  // Once per drop, also when nothing was collected.
  void files_dropped(QStringList filenames);

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};
