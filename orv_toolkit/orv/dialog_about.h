#pragma once
// The dark About dialog: logo header, version, the maker's web site, a line that opens
// the library credits and a notice line.
#include <QDialog>

#include <functional>

class QDateTime;
class QVBoxLayout;

namespace orv
{
class dialog_about : public QDialog
{
  Q_OBJECT
public:
  // The bool has no effect. The header widget is named "logobg", so `header_style` can
  // give it a background; the logo fills its height less `logo_margin`.
  dialog_about(QWidget* parent, bool, const QString& header_style, int header_height, int logo_margin);

  // Centres the dialog on `widget` (unless that would leave the primary screen) and
  // runs it application-modal; returns exec()'s result.
  int exec_centered_on(QWidget* widget);

  // Makes the credits line show the toolkit's default list.
  void default_3rdparty_libs(bool exiftool, bool image_libraries);

  // Fixed size of the logo label for a logo of `logo` pixels; width 0 for no logo.
  static QSize logo_size(const QSize& logo, int header_height, int logo_margin);
  // The notice line; the year is taken in UTC.
  static QString notice_line(const QDateTime& now);

  QVBoxLayout* main_layout;
  // Run by the credits line with the dialog as parent; empty does nothing.
  std::function<void(QWidget*)> show_3rdparty_libs;

private:
  QWidget* make_header(const QString& style, int height, int logo_margin);
  void add_info_rows(const QFont& caption_font);
  void add_credits_line();
};
}
