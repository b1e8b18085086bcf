#pragma once
#include <QTableView>

// The new-name preview table: shows rows only, takes neither selection nor focus.
class filenames_tableview : public QTableView
{
  Q_OBJECT
public:
  explicit filenames_tableview(QWidget* parent = nullptr);
};
