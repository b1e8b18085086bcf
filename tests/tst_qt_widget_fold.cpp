/*
 * Qt Test cases for a fold widget placed in a row of an outer orv::qt::layout. Clicking the fold
 * button shrinks that row to the header height and then restores it, and each click emits folded
 * with the new state. The fold's own button switches its text between "fold" and "unfold", while a
 * button supplied by the caller keeps its text. Sizes that settle only after the fold's deferred
 * calls are checked with QTRY.
 */
#include "zt_test.h"

#include "orv/qt_layout.h"
#include "orv/qt_widget_fold.h"

#include <QLabel>
#include <QPushButton>

namespace
{
namespace option = orv::qt::property;

// A shown window whose grid holds a fold in a row of `row_height`, under a plain row.
struct outer_window
{
  // Builds three rows: a label in a 30-high row, the fold in a row of `row_height`, and a label
  // with no height set.
  explicit outer_window(orv::qt::widget_fold* fold, int row_height = 200)
      : grid(new orv::qt::layout(&window, 1, false)), fold(fold)
  {
    grid->add(new QLabel(QStringLiteral("above")), (option::row_height = 30));
    grid->add(fold, (option::row_height = row_height));
    grid->add(new QLabel(QStringLiteral("below")));
    window.resize(300, 400);
    window.show();
  }
  int fold_row_height() const
  {
    // Row 1 holds the fold.
    return grid->row_heights[1];
  }
  QWidget window;
  orv::qt::layout* grid;
  orv::qt::widget_fold* fold;
};
}

class tst_qt_widget_fold : public QObject
{
  Q_OBJECT
private slots:
  void own_button_folds_and_unfolds()
  {
    auto* fold = new orv::qt::widget_fold(QStringLiteral("Title"), nullptr, 0.5, 30);
    outer_window outer(fold);
    QVERIFY(QTest::qWaitForWindowExposed(&outer.window));
    QCOMPARE(fold->button->text(), QStringLiteral("fold"));
    QSignalSpy spy(fold, &orv::qt::widget_fold::folded);

    fold->button->click();
    QCOMPARE(outer.fold_row_height(), 30);
    // The height before folding (200) is kept so the next click can restore it.
    QCOMPARE(fold->unfolded_height, 200);
    QCOMPARE(fold->button->text(), QStringLiteral("unfold"));
    QTRY_COMPARE(fold->height(), 30);

    fold->button->click();
    QCOMPARE(outer.fold_row_height(), 200);
    QCOMPARE(fold->button->text(), QStringLiteral("fold"));
    QTRY_COMPARE(fold->height(), 200);
    // Two clicks give two emissions, first true (folded), then false.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
  }

  void callers_button_keeps_its_text()
  {
    auto* button = new QPushButton(QStringLiteral("mine"));
    auto* fold = new orv::qt::widget_fold(QStringLiteral("Title"), button, 0, 25);
    outer_window outer(fold);
    // When the caller supplies a button, the fold does not own it and does not change its text.
    QVERIFY(!fold->own_button);
    button->click();
    QCOMPARE(outer.fold_row_height(), 25);
    button->click();
    QCOMPARE(button->text(), QStringLiteral("mine"));
  }

  void header_layout_data()
  {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("labels");
    QTest::newRow("titled") << "Title" << 1;
    QTest::newRow("untitled") << "" << 0;
  }

  void header_layout()
  {
    QFETCH(QString, title);
    QFETCH(int, labels);
    orv::qt::widget_fold fold(title, nullptr, 0, 30);
    // The title grid gets a label only when the title is non-empty.
    QCOMPARE(fold.title_grid->count(), labels);
    QCOMPARE(fold.grid->row_heights[0], 30);
    // The button column is 20 narrower than the button's size hint.
    QCOMPARE(fold.grid->column_widths[0], fold.button->sizeHint().width() - 20);
    // The content cell spans both columns, so the cell beside it is marked covered.
    const orv::qt::cell& content = fold.grid->cells.at({0, 1});
    QCOMPARE(content.column_span, 2);
    QCOMPARE(content.content->layout(), fold.content_grid);
    QVERIFY(fold.grid->cells.at({1, 1}).covered);
  }

  // The deferred calls find the fold's own cell even when the last click was elsewhere.
  void content_fills_outer_row_below_header()
  {
    // This click leaves current_cell pointing into another layout, before the fold is built.
    QWidget other;
    auto* other_grid = new orv::qt::layout(&other, 1, false);
    auto* elsewhere = other_grid->add(new QPushButton(QStringLiteral("x")), [] {});
    elsewhere->click();
    auto* fold = new orv::qt::widget_fold(QStringLiteral("Title"), nullptr, 0, 30);
    auto* inside = fold->content_grid->add(new QLabel(QStringLiteral("inside")));
    outer_window outer(fold, 180);
    // The content gets the outer row's 180 minus the 30-high header, which is 150.
    QTRY_COMPARE(fold->grid->cells.at({0, 1}).height, 150.f);
    QTRY_COMPARE(inside->geometry(), QRect(0, 0, 300, 150));
    QCOMPARE(inside->mapTo(fold, QPoint(0, 0)), QPoint(0, 30));
    fold->button->click();
    QTRY_COMPARE(fold->height(), 30);
    // Folding shrinks the fold but leaves the content at its height, so the content is cut off
    // rather than resized.
    QCOMPARE(inside->height(), 150); // clipped, not squeezed
  }

  void deleted_fold_leaves_outer_grid_usable()
  {
    auto* fold = new orv::qt::widget_fold(QStringLiteral("Title"), nullptr, 0, 30);
    outer_window outer(fold);
    QVERIFY(QTest::qWaitForWindowExposed(&outer.window));
    // The address is kept only as a lookup key for after the deletion.
    QWidget* const key = fold;
    delete fold;
    outer.grid->relayout();
    outer.grid->setGeometry(outer.window.rect());
    // Deleting the fold removes its registration and empties its cell, so the outer grid holds
    // only the two labels.
    QCOMPARE(orv::qt::layout::widgets_in_cells.count(key), std::size_t(0));
    QCOMPARE(outer.grid->cells.at({0, 1}).content, nullptr);
    QCOMPARE(outer.grid->count(), 2);
  }

  void fold_outside_any_layout_can_be_clicked()
  {
    orv::qt::widget_fold fold(QStringLiteral("Title"), nullptr, 0, 30);
    QCoreApplication::processEvents(); // the deferred calls find no cell either
    QSignalSpy spy(&fold, &orv::qt::widget_fold::folded);
    fold.button->click();
    fold.button->click();
    fold.button->click();
    // Three clicks leave the fold closed, and each click emitted folded.
    QVERIFY(fold.closed);
    QCOMPARE(fold.button->text(), QStringLiteral("unfold"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(fold.unfolded_height, 25);
  }
};

ZT_TEST_MAIN(tst_qt_widget_fold)
#include "tst_qt_widget_fold.moc"
