#pragma once
// Answers the modal dialogs of one test step in order and records every one that appeared.
// A modal that comes when no answer is left is recorded and rejected, so an unexpected box
// fails the test instead of blocking it. Lives on the stack of the test function.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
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
    if (!modal || !modal->isVisible() || modal == last)
      return;
    last = modal;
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

  std::deque<answer> pending;
  QPointer<QWidget> last;
  QTimer timer;
};

// Enters `path` in Qt's own file dialog as a user would: its folder, then the name typed into
// the file-name box. QFileDialog::selectFile leaves that box alone while it has focus, which it
// may or may not have yet when a script answers; accept() then keeps the dialog open. False
// when the dialog has no file-name box.
inline bool enter_file(QFileDialog* dialog, const QString& path)
{
  auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  if (!name)
    return false;
  const QFileInfo info(path);
  dialog->setDirectory(info.absolutePath());
  name->setText(info.fileName());
  return true;
}
}
