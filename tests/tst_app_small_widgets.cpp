/*
 * Tests several small widgets: the file name validator's verdicts and its fixup, the preview
 * table's interaction settings, the custom header's labels and sort combo box, and the extended
 * list view's focus signals. Each slot builds its own widget, so the tests share no state. The
 * data-driven slots pair a *_data table with a body that fetches its columns by name.
 */
#include "zt_test.h"

#include "ListViewExtended.h"
#include "custom_tableview_header.h"
#include "file_name_validator.h"
#include "filenames_tableview.h"
#include "orv/combobox.h"

#include <QFocusEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <QSignalSpy>

class tst_app_small_widgets : public QObject
{
  Q_OBJECT
private slots:
  void validate_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("position");
    QTest::newRow("colon_before_asterisk_in_list") << "a:b*c" << int(QValidator::Invalid) << 1;
    // The expected positions show that the validator reports the first character in its own
    // forbidden list, not the first in the text: in "a|b/c" the pipe is at index 1, but the slash
    // at index 3 is reported.
    QTest::newRow("later_slash_wins_by_list_order") << "a|b/c" << int(QValidator::Invalid) << 3;
    QTest::newRow("letters_only") << "abcde" << int(QValidator::Acceptable) << -1;
    QTest::newRow("empty") << "" << int(QValidator::Acceptable) << -1;
  }

  void validate()
  {
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(int, position);
    file_name_validator validator;
    // pos starts at -1 so that the Acceptable rows also check that validate leaves it unchanged.
    int pos = -1;
    QCOMPARE(int(validator.validate(text, pos)), state);
    QCOMPARE(pos, position);
  }

  void fixup_removes_every_forbidden_character()
  {
    file_name_validator validator;
    // The input holds each forbidden character once, plus a doubled slash at the end, so fixup
    // must also drop repeats.
    QString text = QStringLiteral("ab/cd\\ef:g*h?i\"j<k>l|m//");
    validator.fixup(text);
    QCOMPARE(text, QStringLiteral("abcdefghijklm"));
  }

  void preview_table_takes_no_selection_or_focus()
  {
    filenames_tableview view;
    QCOMPARE(view.selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(view.focusPolicy(), Qt::NoFocus);
  }

  void header_shows_captions_and_sort_selector()
  {
    QTableView table;
    // The table is the header's parent and then takes it as its horizontal header, so the table
    // owns it.
    auto* header = new custom_tableview_header(&table);
    table.setHorizontalHeader(header);
    QStandardItemModel model(1, 2);
    table.setModel(&model);
    // The table is sized and shown so that the header lays out its viewport children before they
    // are inspected.
    table.resize(900, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QVERIFY(header->combobox_sort);
    QCOMPARE(header->combobox_sort->size(), QSize(300, 22));
    QVERIFY(header->combobox_sort->ignore_wheel);
    // The combo box belongs to the header's viewport, not to the header widget itself.
    QCOMPARE(header->combobox_sort->parentWidget(), header->viewport());
    QStringList texts;
    for (QLabel* label : header->viewport()->findChildren<QLabel*>())
      texts.append(label->text());
    QCOMPARE(texts, QStringList({"Current Name, Sorted by: ", "Change to:"}));
    QPaintEvent paint(header->rect());
    // The event is ignored before it is sent, so the check passes only if the viewport's handling
    // accepts it again.
    paint.ignore();
    QApplication::sendEvent(header->viewport(), &paint);
    QVERIFY(paint.isAccepted());
  }

  void list_view_reports_accepted_focus_changes_data()
  {
    QTest::addColumn<bool>("pre_ignored");
    QTest::addColumn<int>("emitted");
    QTest::newRow("accepted") << false << 1;
    QTest::newRow("left_ignored") << true << 0;
  }

  void list_view_reports_accepted_focus_changes()
  {
    QFETCH(bool, pre_ignored);
    QFETCH(int, emitted);
    ListViewExtended view;
    QSignalSpy gained(&view, &ListViewExtended::focusGained);
    QSignalSpy lost(&view, &ListViewExtended::focusLost);
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    // An event marked ignored before delivery must produce no signal, so both signals depend on
    // the event's accepted flag.
    if (pre_ignored) {
      in.ignore();
      out.ignore();
    }
    QApplication::sendEvent(&view, &in);
    QApplication::sendEvent(&view, &out);
    QCOMPARE(gained.count(), emitted);
    QCOMPARE(lost.count(), emitted);
  }
};

ZT_TEST_MAIN(tst_app_small_widgets)
#include "tst_app_small_widgets.moc"
