#pragma once
#include <QHeaderView>

namespace orv
{
class combobox;
}

// The preview table's header: no section titles, but "Current Name, Sorted by:" with the
// sort selector over the left column and "Change to:" over the right one.
class custom_tableview_header : public QHeaderView
{
  Q_OBJECT
public:
  explicit custom_tableview_header(QWidget* parent = nullptr);

  // The sort selector; the main window fills it with the sort modes and reads it.
  orv::combobox* combobox_sort = nullptr;

protected:
  // Paints nothing: only the child widgets show.
  void paintEvent(QPaintEvent* event) override;
};
