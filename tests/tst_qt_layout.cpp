/*
 * Tests orv::qt::layout, a grid that places widgets either at a cursor or at a given column and
 * row. The cursor moves along rows, or along columns when vertical, and wraps after per_line
 * cells. Nonzero column widths and row heights are fixed, and zero ones share what is left of the
 * host. Cells add margins, paddings, offsets, fixed sizes and spans, and covered placeholders and
 * fillers get backgrounds that are freed when they are replaced. A static registry maps each
 * content widget to its cell and drops the entry when the widget or the layout is destroyed. Most
 * tests run geometry passes by hand through grid_host, and a few show a real window and wait for
 * the event loop.
 */
#include "zt_test.h"

#include "orv/exception.h"
#include "orv/qt_layout.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace
{
namespace option = orv::qt::property;
using orv::qt::cell;
using orv::qt::cell_position;

// A host widget of the given size with a grid layout on it; geometry passes are run by
// hand with `pass()`, so nothing here needs a shown window.
struct grid_host
{
  // A per_line of 0 never wraps, as the never_wrap rows show. The layout takes the host as parent
  // and installs itself on it.
  grid_host(int per_line, bool vertical, QSize size = {400, 300})
      : grid(new orv::qt::layout(&host, per_line, vertical))
  {
    host.resize(size);
  }
  QLabel* label()
  {
    // Made without a parent; add() gives it the host as parent, as
    // cell_added_later_at_same_size_is_placed checks.
    return new QLabel(QStringLiteral("x"));
  }
  // The empty rect is ignored in effect: every placement checked here follows the host's size, not
  // the rect passed.
  void pass()
  {
    grid->setGeometry(QRect());
  }
  // Declared before grid so it is built first, because grid's initializer passes its address.
  QWidget host;
  orv::qt::layout* grid;
};

// Returns (column, row), the order the data tables use.
QPoint position_of(QWidget* widget)
{
  const cell* c = orv::qt::layout::widgets_in_cells.at(widget);
  return {c->column, c->row};
}
}

class tst_qt_layout : public QObject
{
  Q_OBJECT
private slots:
  void cursor_positions_data()
  {
    QTest::addColumn<int>("per_line");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QVector<QPoint>>("positions"); // (column, row)
    // With two per line, a horizontal grid fills a row before wrapping, and a vertical one fills a
    // column first.
    QTest::newRow("two_per_row") << 2 << false << QVector<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}};
    QTest::newRow("two_per_column") << 2 << true << QVector<QPoint>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
    QTest::newRow("never_wrap") << 0 << false << QVector<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    QTest::newRow("never_wrap_vertical") << 0 << true << QVector<QPoint>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
  }

  void cursor_positions()
  {
    QFETCH(int, per_line);
    QFETCH(bool, vertical);
    QFETCH(QVector<QPoint>, positions);
    grid_host g(per_line, vertical);
    QVector<QPoint> placed;
    for (int i = 0; i < positions.size(); ++i)
      placed << position_of(g.grid->add(g.label()));
    QCOMPARE(placed, positions);
  }

  void newline_starts_next_line_data()
  {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QPoint>("after_newline");
    QTest::newRow("horizontal") << false << QPoint(0, 1);
    QTest::newRow("vertical") << true << QPoint(1, 0);
  }

  void newline_starts_next_line()
  {
    QFETCH(bool, vertical);
    QFETCH(QPoint, after_newline);
    grid_host g(0, vertical);
    g.grid->add(g.label());
    // newline ends the line even though per_line 0 would never wrap on its own.
    g.grid->add(g.label(), option::newline);
    QCOMPARE(position_of(g.grid->add(g.label())), after_newline);
  }

  void span_leaves_covered_placeholder()
  {
    grid_host g(2, false);
    // A span of two in a two-per-row grid fills row 0. The next label therefore goes to (0, 1),
    // and (1, 0) holds a covered placeholder with no content.
    QLabel* wide = g.grid->add(g.label(), (option::column_span = 2));
    QLabel* next = g.grid->add(g.label());
    QCOMPARE(position_of(next), QPoint(0, 1));
    const cell& placeholder = g.grid->cells.at({1, 0});
    QVERIFY(placeholder.covered);
    QCOMPARE(placeholder.content, nullptr);
    // The placeholder counts as an item: the wide label comes first and the next label last. A
    // negative index or one past the end gives null.
    QCOMPARE(g.grid->count(), 3);
    QCOMPARE(g.grid->itemAt(0)->widget(), wide);
    QCOMPARE(g.grid->itemAt(2)->widget(), next);
    QCOMPARE(g.grid->itemAt(3), nullptr);
    QCOMPARE(g.grid->itemAt(-1), nullptr);
    g.grid->column_widths = {100, 50};
    g.pass();
    // The span's width is the sum of its columns, 100 + 50 = 150. The height is 300 split over two
    // rows.
    QCOMPARE(wide->geometry(), QRect(0, 0, 150, 150));
  }

  void width_distribution_data()
  {
    QTest::addColumn<QVector<int>>("column_widths");
    QTest::addColumn<int>("parent_width");
    QTest::addColumn<QVector<int>>("xs");
    QTest::addColumn<QVector<int>>("widths");
    // Fixed columns keep their width, and the rest is split evenly: 400 - 100 = 300 over two
    // shared columns gives 150 each, at x 100 and 250.
    QTest::newRow("one_fixed_two_shared") << QVector<int>{100, 0, 0} << 400 << QVector<int>{0, 100, 250}
                                          << QVector<int>{100, 150, 150};
    QTest::newRow("all_shared") << QVector<int>{0, 0, 0} << 300 << QVector<int>{0, 100, 200}
                                << QVector<int>{100, 100, 100};
    QTest::newRow("all_fixed") << QVector<int>{10, 20, 30} << 300 << QVector<int>{0, 10, 30}
                               << QVector<int>{10, 20, 30};
    // 100 / 3 truncates to 33, so the columns sit at 0, 33 and 66 and one pixel stays unused.
    QTest::newRow("fractional_share_truncated") << QVector<int>{0, 0, 0} << 100 << QVector<int>{0, 33, 66}
                                                << QVector<int>{33, 33, 33};
    // Here the share is (200 - 300) / 2 = -50, so the shared columns get width 0 and the third
    // starts at 300 - 50 = 250.
    QTest::newRow("fixed_wider_than_parent") << QVector<int>{300, 0, 0} << 200 << QVector<int>{0, 300, 250}
                                             << QVector<int>{300, 0, 0};
  }

  void width_distribution()
  {
    QFETCH(QVector<int>, column_widths);
    QFETCH(int, parent_width);
    QFETCH(QVector<int>, xs);
    QFETCH(QVector<int>, widths);
    grid_host g(3, false, {parent_width, 100});
    QVector<QLabel*> labels;
    for (int i = 0; i < 3; ++i)
      labels << g.grid->add(g.label());
    g.grid->column_widths.assign(column_widths.begin(), column_widths.end());
    g.pass();
    QVector<int> placed_xs, placed_widths;
    for (QLabel* l : labels) {
      placed_xs << l->x();
      placed_widths << l->width();
    }
    QCOMPARE(placed_xs, xs);
    QCOMPARE(placed_widths, widths);
  }

  void row_heights_share_free_height()
  {
    // The free height 300 - 60 = 240 is shared by the two unsized rows, 120 each.
    grid_host g(1, false, {100, 300});
    QLabel* top = g.grid->add(g.label(), (option::row_height = 60));
    QLabel* middle = g.grid->add(g.label());
    QLabel* bottom = g.grid->add(g.label());
    g.pass();
    QCOMPARE(top->geometry(), QRect(0, 0, 100, 60));
    QCOMPARE(middle->geometry(), QRect(0, 60, 100, 120));
    QCOMPARE(bottom->geometry(), QRect(0, 180, 100, 120));
  }

  void fixed_width_placement_data()
  {
    QTest::addColumn<int>("left");  // -1: not set
    QTest::addColumn<int>("right"); // -1: not set
    QTest::addColumn<int>("x");
    // A 50-wide cell in a 200-wide column. With no margins it is centred at (200 - 50) / 2 = 75. A
    // right margin alone puts it at 200 - 10 - 50 = 140, and a left margin alone at 10.
    QTest::newRow("centred") << -1 << -1 << 75;
    QTest::newRow("right_margin_only") << -1 << 10 << 140;
    QTest::newRow("left_margin_only") << 10 << -1 << 10;
    QTest::newRow("both_margins") << 10 << 10 << 0;
  }

  void fixed_width_placement()
  {
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, x);
    grid_host g(1, false);
    cell c(g.label());
    c.width = 50;
    c.margins[cell::left] = float(left);
    c.margins[cell::right] = float(right);
    c.paddings[cell::left] = 7; // not used with a fixed width
    g.grid->add_(c);
    g.grid->column_widths = {200};
    g.pass();
    QCOMPARE(c.content->x(), x);
    QCOMPARE(c.content->width(), 50);
  }

  void margins_paddings_and_offsets()
  {
    grid_host g(1, false, {200, 100});
    QLabel* l = g.grid->add(g.label(), (option::margin = {1, 2, 3, 4}), (option::padding = {5, 6, 7, 8}),
                            (option::offset = {20, 30}), option::background_disable);
    g.pass();
    // x: left margin 4 + left padding 8; width: 200 - 4 - 2 - (8 + 6).
    QCOMPARE(l->geometry(), QRect(12 + 20, 6 + 30, 180, 100 - 1 - 3 - 12));
    const cell* c = orv::qt::layout::widgets_in_cells.at(l);
    // The background spans the content plus its paddings, placed inside the margins at (left 4,
    // top 1): 180 + 8 + 6 wide and 84 + 5 + 7 high. The offset moves only the content.
    QCOMPARE(c->background()->geometry(), QRect(4, 1, 180 + 14, 84 + 12));
    QCOMPARE(c->background()->parentWidget(), &g.host);
  }

  void fixed_height_centred_vertically()
  {
    grid_host g(1, false, {100, 100});
    QLabel* l = g.grid->add(g.label(), (option::height = 40));
    g.pass();
    // A 40-high widget in a 100-high row leaves 60, split as 30 above and 30 below.
    QCOMPARE(l->geometry(), QRect(0, 30, 100, 40));
  }

  void cell_column_width_overrides_column()
  {
    grid_host g(1, false, {300, 100});
    // The cell's own width of 70 wins over the column's 100.
    QLabel* l = g.grid->add(g.label(), (option::cell_column_width = 70));
    g.grid->column_widths = {100};
    g.pass();
    QCOMPARE(l->width(), 70);
  }

  void empty_positions_take_no_space()
  {
    // After recalc_spannings, the gap at (1, 0) is neither covered nor filled and takes no width,
    // so the label in column 2 sits at 100 rather than 200.
    grid_host g(3, false, {300, 100});
    QLabel* first = g.grid->add(g.label(), 0, 0);
    QLabel* third = g.grid->add(g.label(), 2, 0);
    g.grid->recalc_spannings();
    QVERIFY(!g.grid->cells.at({1, 0}).covered);
    QCOMPARE(g.grid->cells.at({1, 0}).content, nullptr);
    g.grid->column_widths = {100, 100, 100};
    g.pass();
    QCOMPARE(first->x(), 0);
    QCOMPARE(third->x(), 100);
  }

  void size_answers()
  {
    grid_host g(2, false);
    g.grid->column_widths = {0, 100};
    g.grid->row_heights = {30};
    // The hint gives the zero-width column 20 pixels (120 against 100), and the minimum gives it
    // none.
    QCOMPARE(g.grid->sizeHint(), QSize(120, 30));
    QCOMPARE(g.grid->minimumSize(), QSize(100, 30));
    QCOMPARE(g.grid->expandingDirections(), Qt::Horizontal | Qt::Vertical);
  }

  void cell_item_answers()
  {
    // A cell with no content is empty and reports 100 x 100. These cells belong to no layout, so
    // the test deletes their backgrounds itself.
    cell empty;
    QVERIFY(empty.isEmpty());
    QCOMPARE(empty.sizeHint(), QSize(100, 100));
    QCOMPARE(empty.geometry(), QRect(0, 0, 100, 100));
    QLabel label;
    cell with_content(&label);
    QVERIFY(!with_content.isEmpty());
    QCOMPARE(with_content.widget(), &label);
    delete empty.background();
    delete with_content.background();
  }

  void five_passes_per_size()
  {
    grid_host g(1, false);
    QLabel* l = g.grid->add(g.label());
    int placed = 0;
    // Each pass first moves the label away, so a pass counts only if it places the label again.
    // Only five of six passes do. The 401-wide resize that follows is a new size, which starts
    // placing again.
    for (int i = 0; i < 6; ++i) {
      l->move(-50, -50);
      g.pass();
      placed += l->pos() != QPoint(-50, -50);
    }
    QCOMPARE(placed, 5);
    g.host.resize(401, 300);
    g.pass();
    QCOMPARE(l->pos(), QPoint(0, 0));
  }

  void cell_added_later_at_same_size_is_placed()
  {
    QWidget window;
    auto* grid = new orv::qt::layout(&window, 1, false);
    window.resize(200, 200);
    grid->add(new QLabel(QStringLiteral("a")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // These passes use up the five for this size before the second label is added.
    for (int i = 0; i < 6; ++i)
      grid->setGeometry(QRect());
    QLabel* later = grid->add(new QLabel(QStringLiteral("b")));
    QCOMPARE(later->parentWidget(), &window);
    // The later label is still placed, below the first, in two 100-high rows of a 200 x 200
    // window. QTRY waits, because placing happens through the event loop.
    QTRY_COMPARE(later->geometry(), QRect(0, 100, 200, 100));
    QVERIFY(later->isVisible());
  }

  void qt_item_interface_refused()
  {
    grid_host g(1, false);
    QLabel label;
    // Plain Qt items are refused with an exception, and takeAt gives nothing back. Items therefore
    // enter only through add and stay in the layout.
    QVERIFY_EXCEPTION_THROWN(g.grid->addItem(new QWidgetItem(&label)), orv::exception);
    g.grid->add(g.label());
    QCOMPARE(g.grid->takeAt(0), nullptr);
    QCOMPARE(g.grid->count(), 1);
  }

  void add_at_position_grows_without_moving_cursor()
  {
    grid_host g(2, false);
    // Adding at (2, 3) grows the vectors to hold it, 3 columns and 4 rows. The cursor stays at (0,
    // 0), and last_position records the spot.
    g.grid->add(g.label(), 2u, 3u);
    QCOMPARE(g.grid->column_widths.size(), std::size_t(3));
    QCOMPARE(g.grid->row_heights.size(), std::size_t(4));
    QCOMPARE(g.grid->cursor.column, 0);
    QCOMPARE(g.grid->cursor.row, 0);
    QCOMPARE(g.grid->last_position.column, 2);
    QCOMPARE(g.grid->last_position.row, 3);
  }

  void destroyed_layout_leaves_registry()
  {
    auto* host = new QWidget;
    auto* grid = new orv::qt::layout(host, 1, false);
    auto* button = grid->add(new QPushButton(QStringLiteral("b")), [] {});
    // Kept only to compare as a key after the button is deleted; it is never dereferenced.
    QWidget* const key = button;
    // The click makes the button's cell the current_cell.
    button->click();
    QCOMPARE(orv::qt::layout::current_cell, orv::qt::layout::widgets_in_cells.at(key));
    // The host owns the layout, so deleting it removes the button from the registry and clears
    // current_cell.
    delete host;
    QCOMPARE(orv::qt::layout::widgets_in_cells.count(key), std::size_t(0));
    QCOMPARE(orv::qt::layout::current_cell, nullptr);
  }

  // A deleted content widget leaves an empty cell: later passes must not touch it.
  void deleted_content_leaves_empty_cell()
  {
    grid_host g(2, false);
    QLabel* gone = g.grid->add(g.label());
    QLabel* kept = g.grid->add(g.label());
    QWidget* const key = gone;
    g.grid->column_widths = {100, 100};
    // Deleted before the pass, so the pass finds a cell with null content, and count() drops to 1.
    delete gone;
    g.pass();
    QCOMPARE(kept->x(), 0); // an empty cell takes no space
    QCOMPARE(orv::qt::layout::widgets_in_cells.count(key), std::size_t(0));
    QCOMPARE(g.grid->cells.at({0, 0}).content, nullptr);
    QCOMPARE(g.grid->count(), 1);
  }

  void replaced_filler_is_freed()
  {
    grid_host g(2, false);
    g.grid->add(g.label(), 0u, 0u);
    g.grid->add(g.label(), 1u, 1u);
    g.grid->recalc_spannings();
    // The gap at (1, 0) got a filler background from recalc_spannings. Filling that position
    // deletes it, and the QPointer turns null.
    QPointer<QWidget> filler_background = g.grid->cells.at({1, 0}).background();
    QVERIFY(filler_background);
    g.grid->add(g.label(), 1u, 0u);
    QVERIFY(!filler_background);
  }

  void replaced_placeholders_are_freed()
  {
    grid_host g(2, false);
    // A 2 x 2 span shares one placeholder background between (1, 0) and (1, 1).
    g.grid->add(g.label(), (option::column_span = 2), (option::row_span = 2));
    QPointer<QWidget> first_pass = g.grid->cells.at({1, 0}).background();
    QCOMPARE(first_pass.data(), g.grid->cells.at({1, 1}).background());
    // Each add rebuilds the placeholders. The old shared background is deleted, and a new one is
    // shared by the covered cells (1, 0) and (0, 1).
    g.grid->add(g.label());
    QVERIFY(!first_pass);
    QWidget* second_pass = g.grid->cells.at({1, 0}).background();
    QCOMPARE(g.grid->cells.at({0, 1}).background(), second_pass);
    QVERIFY(g.grid->cells.at({0, 1}).covered);
  }

  void resize_from_cell_data()
  {
    QTest::addColumn<int>("width");  // 0: leave the column
    QTest::addColumn<int>("height"); // 0: leave the row
    QTest::addColumn<QSize>("size");
    // In a 300 x 300 window, two rows start at 300 x 150. Resizing only the column keeps the
    // height, and resizing only the row keeps the width. The window keeps its size in every case.
    QTest::newRow("column") << 120 << 0 << QSize(120, 150);
    QTest::newRow("row") << 0 << 50 << QSize(300, 50);
    QTest::newRow("both") << 120 << 50 << QSize(120, 50);
  }

  void resize_from_cell()
  {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, size);
    QWidget window;
    auto* grid = new orv::qt::layout(&window, 1, false);
    window.resize(300, 300);
    QLabel* top = grid->add(new QLabel(QStringLiteral("a")));
    grid->add(new QLabel(QStringLiteral("b")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(top->size(), QSize(300, 150));
    cell* c = orv::qt::layout::widgets_in_cells.at(top);
    if (width && height)
      c->resize_row_column(width, height);
    else if (width)
      c->resize_column(width);
    else
      c->resize_row(height);
    QTRY_COMPARE(top->size(), size);
    QCOMPARE(window.size(), QSize(300, 300));
  }

  void resize_to_same_size_changes_nothing()
  {
    grid_host g(1, false);
    QLabel* l = g.grid->add(g.label(), (option::row_height = 40));
    cell* c = orv::qt::layout::widgets_in_cells.at(l);
    // set_row_height says whether anything changed, so the same 40 gives false. Row -1 still sets
    // the only row to 41.
    QVERIFY(!g.grid->set_row_height(c->row, 40));
    QVERIFY(g.grid->set_row_height(-1, 41));
    QCOMPARE(g.grid->row_heights, std::vector<int>{41});
    cell unplaced;
    // A cell outside any layout ignores the resize.
    unplaced.resize_row(10); // no owner: nothing to resize
    delete unplaced.background();
  }

  void position_order()
  {
    // Positions order by row first, then by column: column 5 of row 0 comes before column 0 of row
    // 1.
    QVERIFY((cell_position{5, 0} < cell_position{0, 1}));
    QVERIFY((cell_position{0, 1} < cell_position{1, 1}));
    QVERIFY(!(cell_position{1, 1} < cell_position{1, 1}));
  }
};

ZT_TEST_MAIN(tst_qt_layout)
#include "tst_qt_layout.moc"
