#pragma once
#include <QListView>

// A list view that reports when it gains or loses the keyboard focus.
class ListViewExtended : public QListView
{
  Q_OBJECT
public:
  using QListView::QListView;

signals:
  void focusLost();
  void focusGained();

protected:
  // Each emits its signal only when the view's own handling leaves the event accepted.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};
