#include "orv/application_log.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTextCodec>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <iostream>
#include <mutex>

namespace orv
{
namespace
{
std::mutex log_pointer_mutex;
application_log* log_pointer = nullptr;

// Plain-text append: captured text (file names, tool output) must never be read as HTML.
// A chunk starts a new paragraph unless the view already ends on an empty line.
void append_plain(QTextEdit* view, const QString& data)
{
  QTextCursor cursor(view->document());
  cursor.movePosition(QTextCursor::End);
  if (!view->document()->isEmpty() && !cursor.block().text().isEmpty())
    cursor.insertBlock();
  cursor.insertText(data);
}

// Runs at the start of the application object's destruction, while widgets can still be
// deleted; a log left for the parent's child deletion would outlive QApplication's widget state.
void destroy_log()
{
  delete application_log::instance();
}

void scroll_to_end(QTextEdit* view)
{
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}
}

void application_log::init(QObject* parent)
{
  std::lock_guard<std::mutex> lock(log_pointer_mutex);
  if (log_pointer)
    return;
  log_pointer = new application_log(parent);
  log_pointer->install();
  qAddPostRoutine(destroy_log);
}

application_log* application_log::instance()
{
  std::lock_guard<std::mutex> lock(log_pointer_mutex);
  return log_pointer;
}

application_log::application_log(QObject* parent)
  : QObject(parent), poll_timer(this), decoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
{
  build_window();
  connect_window();
  poll_timer.setInterval(100);
  poll_timer.start();
  tab_for(QCoreApplication::applicationName());
}

// The buffers are detached (pending text forwarded, previous buffers put back) before the
// capture they write into goes away with this object.
application_log::~application_log()
{
  if (installed) {
    cout_buffer->detach();
    cerr_buffer->detach();
    window->close();
    poll_timer.stop();
  }
  // The event loop has ended by now, so a deleteLater() would never run.
  delete window;
  std::lock_guard<std::mutex> lock(log_pointer_mutex);
  if (log_pointer == this)
    log_pointer = nullptr;
}

void application_log::install()
{
  static bool any_installed = false;
  if (installed || any_installed)
    return;
  installed = true;
  any_installed = true;
  // Held by process-wide pointers and never freed: after this log is gone, a thread that
  // took a buffer from a stream just before may still write through it (it then passes
  // straight through to the previous buffer).
  static copy_streambuf* const process_cout_buffer = new copy_streambuf(std::cout, capture);
  static copy_streambuf* const process_cerr_buffer = new copy_streambuf(std::cerr, capture);
  cout_buffer = process_cout_buffer;
  cerr_buffer = process_cerr_buffer;
  add_command(QStringLiteral("help"), [this](const QString&) { help_command(); }, 0);
}

void application_log::build_window()
{
  window = new QWidget;
  window->resize(800, 300);
  window->setWindowTitle(tr("Application Log"));
  window->setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QGridLayout(window);
  filter_edit = new QLineEdit(window);
  filter_edit->setPlaceholderText(QStringLiteral("Filter..."));
  filter_edit->setClearButtonEnabled(true);
  save_button = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save")), tr("Save to disk"), window);
  clear_button = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-delete")), tr("Clear log"), window);
  network_button = new QPushButton(tr("Network report"), window);
  tab_widget = new QTabWidget(window);
  tab_widget->setTabBarAutoHide(true);
  layout->addWidget(filter_edit, 0, 0);
  layout->addWidget(save_button, 0, 2);
  layout->addWidget(clear_button, 0, 3);
  layout->addWidget(network_button, 0, 4);
  layout->addWidget(tab_widget, 1, 0, 1, 5);
}

void application_log::connect_window()
{
  connect(&poll_timer, &QTimer::timeout, this, &application_log::poll);
  connect(filter_edit, &QLineEdit::textChanged, this, [this]() { refilter(tab_widget->currentIndex()); });
  connect(filter_edit, &QLineEdit::returnPressed, this, &application_log::run_command);
  connect(save_button, &QPushButton::clicked, this, &application_log::save_clicked);
  connect(clear_button, &QPushButton::clicked, this, &application_log::clear_logs);
  connect(network_button, &QPushButton::clicked, this, &application_log::show_network_report);
  connect(tab_widget, &QTabWidget::currentChanged, this, &application_log::refilter);
}

void application_log::add_command(const QString& name, std::function<void(const QString&)> action, int hidden)
{
  commands.emplace(name.toLower(), command{std::move(action), hidden});
}

void application_log::install_shortcuts(QWidget* widget)
{
  for (const int key : {Qt::Key_L, Qt::Key_R}) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key), widget);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &application_log::open_log_window);
  }
}

void application_log::set_capture_limit(std::size_t bytes)
{
  capture.set_limit(bytes);
}

void application_log::add_data(QString name, QString data)
{
  tab& target = tab_for(name);
  target.text += data;
  if (filter_edit->text().isEmpty())
    append_plain(target.view, data);
  else
    target.view->setPlainText(filter_text(target.text));
  if (!target.view->hasFocus())
    scroll_to_end(target.view);
}

void application_log::open_log_window()
{
  if (window->isVisible())
    window->activateWindow();
  else
    window->show();
}

application_log::tab& application_log::tab_for(const QString& name)
{
  auto found = tabs.find(name);
  if (found != tabs.end())
    return *found;
  tab& made = *tabs.insert(name, tab{name, nullptr, QString(), -1});
  made.view = new QTextEdit(window);
  made.view->setReadOnly(true);
  made.view->setAcceptRichText(false);
  made.index = tab_widget->addTab(made.view, name);
  return made;
}

application_log::tab* application_log::tab_at(int index)
{
  for (tab& each : tabs)
    if (each.index == index)
      return &each;
  return nullptr;
}

// Lines holding the filter (any case) remain, each ended by a line feed; empty lines go.
QString application_log::filter_text(const QString& text) const
{
  const QString filter = filter_edit->text();
  if (filter.isEmpty())
    return text;
  QString kept;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (line.contains(filter, Qt::CaseInsensitive))
      kept += line + QLatin1Char('\n');
  return kept;
}

void application_log::refilter(int index)
{
  tab* target = tab_at(index);
  if (!target)
    return;
  target->view->setPlainText(filter_text(target->text));
  scroll_to_end(target->view);
}

// While the window is hidden the capture keeps collecting (bounded, see log_capture).
void application_log::poll()
{
  if (!window->isVisible())
    return;
  std::size_t dropped = 0;
  const std::string taken = capture.take(dropped);
  QString text = decoder->toUnicode(taken.data(), static_cast<int>(taken.size()));
  if (dropped > 0)
    text.prepend(tr("[%1 bytes of older output were dropped while the log window was hidden]\n").arg(dropped));
  if (!text.isEmpty())
    add_data(QCoreApplication::applicationName(), text);
}

// The longest registered name that the lower-cased line starts with wins; its action gets
// the rest of the line as typed.
void application_log::run_command()
{
  if (tab_widget->currentIndex() < 0)
    return;
  const QString line = filter_edit->text();
  const QString lower = line.toLower();
  const std::pair<const QString, command>* picked = nullptr;
  for (const auto& entry : commands)
    if (lower.startsWith(entry.first) && (!picked || entry.first.size() > picked->first.size()))
      picked = &entry;
  if (!picked)
    return;
  picked->second.action(line.mid(picked->first.size()));
  filter_edit->clear();
}

void application_log::help_command()
{
  std::cout << "List of commands:" << std::endl;
  for (const auto& entry : commands)
    if (entry.second.hidden == 0)
      std::cout << "    " << entry.first.toStdString() << std::endl;
}
}
