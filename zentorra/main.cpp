/*
 * Prepares the process and starts the program: the setup calls and set_identity_before_start run
 * before the application object exists, and style, meta types, translators and log follow it. Then
 * the main window is created and shown, the command-line paths are posted, and exec's exit code
 * goes through end_of_run.
 */
#include "application_startup.h"
#include "mainwindow.h"
#include "presets_model.h"

#include "orv/application.h"
#include "orv/application_log.h"
#include "orv/decode_limit.h"
#include "orv/file_name_codec.h"
#include "orv/language.h"
#include "orv/message_handler.h"
#include "orv/proxy_style.h"
#include "orv/quit_signals.h"

#include <QIcon>

int main(int argc, char* argv[])
{
  orv::install_file_name_codec();
  orv::fail_writes_past_file_size_limit();
  orv::fit_malloc_to_address_space_limit();
  orv::install_qt_message_handler(true, false);
  set_identity_before_start();
  // Qt reads this attribute only while constructing the application object, so it must be set
  // before that object is made.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
  const bool drawing_set = draw_without_shared_memory_where_descriptors_are_few();
  orv::application<MainWindow> app(argc, argv);
  forget_drawing_setting(drawing_set);
  orv::quit_on_termination_signals(app);

  auto* style = new orv::proxy_style;
  style->set_tooltip_delay(2000);
  QApplication::setStyle(style);
  presets_model::register_meta_types();
  install_translators(app, orv::get_language_suffix(QStringLiteral("lang")));
  orv::application_log::init(&app);

  MainWindow* window = create_main_window(app);
  QGuiApplication::setQuitOnLastWindowClosed(true);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/images/application_icon.png")));
  post_arguments_as_file_open_events(app, QCoreApplication::arguments().mid(1));
  return end_of_run(app.exec());
}
