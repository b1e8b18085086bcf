#pragma once
// Answers the modal dialogs of one test step in order and records every one that appeared.
// A modal that comes when no answer is left is recorded and rejected, so an unexpected box
// fails the test instead of blocking it. Lives on the stack of the test function.
#include <QAbstractButton>
#include <QApplication>
#include <QtTest>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

namespace zt::test
{
class modal_script
{
public:
  using answer = std::function<void(QWidget*)>;

  explicit modal_script(std::deque<answer> answers) : pending(std::move(answers))
  {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this]() { poll(); });
    timer.start();
  }

  // Window titles of the modals seen, in order.
  QStringList seen;
  bool finished() const { return pending.empty(); }

private:
  void poll()
  {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
      return;
    if (modal == last) {
      reject_if_stuck(modal);
      return;
    }
    last = modal;
    polls_on_last = 0;
    seen << modal->windowTitle();
    if (pending.empty()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      return;
    }
    const answer next = pending.front();
    pending.pop_front();
    // Queued, so that a modal the answer opens in turn finds this timer free to poll.
    QTimer::singleShot(0, modal, [next, modal]() { next(modal); });
  }

  // An answer that left its modal open would block the test for good: after about 10 s
  // the modal is recorded as stuck and rejected.
  void reject_if_stuck(QWidget* modal)
  {
    if (++polls_on_last < 500)
      return;
    seen << QStringLiteral("stuck: ") + modal->windowTitle();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
  }

  std::deque<answer> pending;
  int polls_on_last = 0;
  QPointer<QWidget> last;
  QTimer timer;
};

// Clicks the modal's button with that caption (without '&'); fails when there is none.
inline modal_script::answer click(const QString& caption)
{
  return [caption](QWidget* modal) {
    for (auto* button : modal->findChildren<QAbstractButton*>()) {
      if (button->text().remove('&') == caption) {
        button->click();
        return;
      }
    }
    QFAIL(qPrintable("no button " + caption + " in " + modal->windowTitle()));
  };
}

// Answers Qt's own file dialog with a path. selectFile() leaves the name field alone while the
// field has the focus, so the path is also typed into the field.
inline modal_script::answer choose_file(const QString& path)
{
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    dialog->selectFile(path);
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      field->setText(path);
    static_cast<QDialog*>(dialog)->accept();
  };
}

inline modal_script::answer reject()
{
  return [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); };
}
}
