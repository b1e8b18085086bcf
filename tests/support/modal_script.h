#pragma once
// Answers the modal dialogs of one test step in order and records every one that appeared.
// A modal that comes when no answer is left is recorded and rejected, so an unexpected box
// fails the test instead of blocking it. Lives on the stack of the test function.
#include <QApplication>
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
    next(modal);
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

// Enters `path` in Qt's own file dialog as a user would, by typing it into the file-name box.
// QFileDialog::selectFile alone leaves that box untouched while it has focus, which it may or
// may not have yet when a script answers; accept() then keeps the dialog open. The whole path is
// typed so that a folder that does not exist (any more) is not replaced by the current one.
// False when `dialog` is null or has no file-name box.
inline bool type_path(QFileDialog* dialog, const QString& path)
{
  auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  if (!field)
    return false;
  dialog->selectFile(path);
  field->setText(path);
  return true;
}
}
