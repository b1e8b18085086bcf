#pragma once
// Mouse and key input for the tests of the chip editors and the thumbnail strip. Presses and releases go through QTest,
// which marks them spontaneous so the application tracks the keyboard modifiers; moves are
// sent directly, since QTest moves the real cursor for widgets.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QtTest>

namespace zt::test
{
// The widgets of the editor's layout, in layout order.
inline QList<QLabel*> layout_labels(QWidget* editor)
{
  QList<QLabel*> labels;
  for (int i = 0; i < editor->layout()->count(); ++i)
    labels.append(qobject_cast<QLabel*>(editor->layout()->itemAt(i)->widget()));
  return labels;
}

// Shows newly added chips (a layout shows them from the event loop) and lays them out.
inline void settle(QWidget* editor)
{
  QCoreApplication::processEvents();
  editor->layout()->activate();
  editor->layout()->setGeometry(editor->rect());
}

inline QPoint centre(const QWidget* chip)
{
  return chip->geometry().center();
}

inline void click(QWidget* editor, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  QTest::mouseClick(editor, Qt::LeftButton, modifiers, pos);
}

inline void move_to(QWidget* editor, QPoint pos)
{
  QMouseEvent move(QEvent::MouseMove, pos, editor->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(editor, &move);
}

// Presses at `from`, moves in two steps to `to` and releases there.
inline void drag(QWidget* editor, QPoint from, QPoint to)
{
  QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, from);
  move_to(editor, (from + to) / 2);
  move_to(editor, to);
  QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, to);
}

// A press, a move with the left button held, or a release, sent straight to `target`.
inline void send_mouse(QWidget* target, QEvent::Type type, QPoint pos)
{
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

inline void double_click(QWidget* editor, QPoint pos)
{
  QMouseEvent event(QEvent::MouseButtonDblClick, pos, editor->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(editor, &event);
}
}
