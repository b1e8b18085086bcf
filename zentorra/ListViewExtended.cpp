/*
 * Lets QListView handle each focus change first, then reports it through a signal to any listener.
 */
#include "ListViewExtended.h"

#include <QFocusEvent>

void ListViewExtended::focusInEvent(QFocusEvent* event)
{
  QListView::focusInEvent(event);
  if (event->isAccepted())
    emit focusGained();
}

void ListViewExtended::focusOutEvent(QFocusEvent* event)
{
  QListView::focusOutEvent(event);
  if (event->isAccepted())
    emit focusLost();
}
