#pragma once
// The library-credits dialog: an introduction, the Qt entry and one block per library
// that the caller adds to `main_layout`.
#include <QDialog>

class QLayout;
class QVBoxLayout;

namespace orv
{
class dialog_3rd_part_lib_info : public QDialog
{
  Q_OBJECT
public:
  struct library_entry
  {
    QString name;
    QString text;
    // Resource or file path of a licence text; empty for none.
    QString licence_path;
  };

  explicit dialog_3rd_part_lib_info(QWidget* parent = nullptr);

  // A new layout showing the entry; a licence text that cannot be opened is replaced by
  // a message naming its path. The licence is shown as plain text.
  static QLayout* create_entry_layout(const library_entry& entry);
  // Adds the entry's layout to `main_layout`.
  void add_entry(const library_entry& entry);

  QVBoxLayout* main_layout;

public slots:
  // Fixes the size at the size hint, then runs the dialog.
  int exec() override;
};
}
