#pragma once
// The dark progress dialog; the owner drives it through QProgressDialog's interface.
#include <QProgressDialog>

namespace orv
{
class progress_dialog : public QProgressDialog
{
public:
  explicit progress_dialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
}
