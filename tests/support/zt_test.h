#pragma once
// Shared test support: a private environment for every test process and a helper
// that answers modal dialogs.
#include <QApplication>
#include <QString>
#include <QtTest>
#include <functional>

class QWidget;

namespace zt::test
{
// Points HOME and the XDG folders at a fresh private folder (removed at exit) and
// selects the offscreen platform. Must run before the QApplication exists.
void prepare_environment();

// The private folder made by prepare_environment().
QString sandbox_dir();

// Calls `answer` with the first modal widget that becomes active within `timeout_ms`,
// polling from a timer on the GUI thread; safe to arm before the dialog is opened.
void answer_next_modal(std::function<void(QWidget*)> answer, int timeout_ms = 10000);

// Clicks the button of the active modal box whose text is `text` (exact, without '&').
void click_modal_button(const QString& text, int timeout_ms = 10000);
}

#define ZT_TEST_MAIN(TestObject)                       \
  int main(int argc, char* argv[])                     \
  {                                                    \
    zt::test::prepare_environment();                   \
    QApplication app(argc, argv);                      \
    app.setOrganizationName("Quorvane");               \
    app.setApplicationName("Zentorra");                \
    TestObject tc;                                     \
    QTEST_SET_MAIN_SOURCE_PATH                         \
    return QTest::qExec(&tc, argc, argv);              \
  }
