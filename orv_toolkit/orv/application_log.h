#pragma once
#include "orv/copy_streambuf.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextDecoder;
class QTextEdit;
class QWidget;

namespace orv
{
// The process-wide log: mirrors standard output and standard error into a window with one
// tab per source, a filter line that also takes commands, and buttons to save, clear and
// show the network report. Everything but the stream capture belongs to the GUI thread.
class application_log : public QObject
{
  Q_OBJECT

public:
  struct tab
  {
    QString name;
    QTextEdit* view = nullptr;
    QString text; // everything received since the last clear, unfiltered
    int index = -1;
  };

  struct command
  {
    std::function<void(const QString&)> action;
    int hidden = 0; // non-zero keeps the command out of the "help" list
  };

  // Creates the process-wide log once (later calls do nothing) and installs the copy
  // buffers on std::cout and std::cerr. GUI thread, after the application object exists.
  static void init(QObject* parent);
  // The process-wide log; null before init() and after the log is destroyed.
  static application_log* instance();

  explicit application_log(QObject* parent);
  ~application_log() override;

  // Puts the copy buffers on the streams; once per process, whichever log asks first.
  void install();
  // A name that is already registered keeps its first command.
  void add_command(const QString& name, std::function<void(const QString&)> action, int hidden);
  // Ctrl+Shift+L and Ctrl+Shift+R on `widget` open the log window.
  void install_shortcuts(QWidget* widget);

  QString log_file_name() const;
  QString log_text();
  static QString network_report();
  // Test seam: the bound of the text collected while the window is hidden.
  void set_capture_limit(std::size_t bytes);

  // Other threads reach this only through a queued call.
  Q_INVOKABLE void add_data(QString name, QString data);

public slots:
  void open_log_window();
  // Writes the log file to the desktop; returns its path, or an empty string when it could
  // not be written completely (the user has then been told why).
  QString save_log();

private:
  void build_window();
  void connect_window();
  tab& tab_for(const QString& name);
  QString filter_text(const QString& text) const;
  void refilter(int index);
  void poll();
  void run_command();
  void help_command();
  void clear_logs();
  void save_clicked();
  void show_network_report();
  tab* tab_at(int index);
  bool write_log_file(const QString& path, const QByteArray& data);

  QWidget* window = nullptr;
  QLineEdit* filter_edit = nullptr;
  QPushButton* save_button = nullptr;
  QPushButton* clear_button = nullptr;
  QPushButton* network_button = nullptr;
  QTabWidget* tab_widget = nullptr;
  log_capture capture;
  QTimer poll_timer;
  bool installed = false;
  // Not owned: the buffers outlive the log (see install()).
  copy_streambuf* cout_buffer = nullptr;
  copy_streambuf* cerr_buffer = nullptr;
  QMap<QString, tab> tabs;
  std::map<QString, command> commands;
  std::unique_ptr<QTextDecoder> decoder;
};
}
