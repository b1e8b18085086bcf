/*
 * Qt Test cases that check how property options are applied to a layout cell and its widget, how
 * option lists combine and keep their order, how style sheets merge, and how a layout records
 * clicks and sub-layouts. Most cases build a cell around a 30 x 20 label through with_applied, run
 * apply_properties and then inspect the cell's fields or the label's state. Each `_data` slot adds
 * rows that the slot of the same name reads with QFETCH. The option_list lambdas set each row's
 * option values only when that row's test runs.
 */
#include "zt_test.h"

#include "orv/qt_layout.h"

#include <QLabel>
#include <QPushButton>

#include <functional>

namespace
{
namespace option = orv::qt::property;
using orv::qt::cell;
using option_list = std::function<std::vector<orv::property*>()>;

// A cell's margins as top, right, bottom, left.
QVector<float> margins_of(const cell& c)
{
  // The order matches the "margins" column of margin_precedence_data, so a whole QVector can be
  // compared in one step.
  return {c.margins[cell::top], c.margins[cell::right], c.margins[cell::bottom], c.margins[cell::left]};
}

// Applies `options` to a cell around a fresh 30 x 20 label and hands both to `check`.
void with_applied(const std::vector<orv::property*>& options, const std::function<void(cell&, QLabel&)>& check)
{
  // The label is resized before it is wrapped, so options that read the widget's size
  // (widget_size) see 30 x 20.
  QLabel label;
  label.resize(30, 20);
  cell c(&label);
  orv::qt::apply_properties(c, options);
  check(c, label);
  // The cell's background widget is freed here, after `check` has used it; effects_on_widgets
  // reads its style sheet.
  delete c.background();
}
}

// Lets QTest::addColumn and QFETCH carry a std::function through QVariant; without it the
// data-driven margin test does not compile.
Q_DECLARE_METATYPE(option_list)

class tst_qt_layout_options : public QObject
{
  Q_OBJECT
private slots:
  // Each option's id is one more than the one before it, in the order of this table.
  void ids_follow_the_table_order()
  {
    const std::vector<orv::property*> table = {
        &option::margin, &option::margin_top, &option::margin_bottom, &option::margin_left, &option::margin_right,
        &option::padding, &option::padding_top, &option::padding_bottom, &option::padding_left,
        &option::padding_right, &option::width, &option::height, &option::size, &option::style_sheet,
        &option::background_style_sheet, &option::background_disable, &option::row_height, &option::row_span,
        &option::column_span, &option::column_width, &option::hide, &option::disable, &option::cell_column_width,
        &option::newline, &option::offset_x, &option::offset_y, &option::offset, &option::widget_size,
        &option::widget_size_as_cell_column_width};
    QCOMPARE(table.size(), std::size_t(29));
    for (std::size_t i = 1; i < table.size(); ++i)
      QCOMPARE(table[i]->id, table[0]->id + int(i));
    // A default-constructed property takes the counter's current value as its id, so afterwards
    // the counter sits one past it.
    const orv::property fresh;
    QCOMPARE(orv::property::_type_counter, fresh.id + 1);
    // A pointer compares equal to the option it points to and unequal to any other option.
    QVERIFY(&option::hide == option::hide);
    QVERIFY(!(&option::hide == option::disable));
  }

  void option_lists_flatten_in_order()
  {
    // The comma operator prepends an option to a property vector; here the vector is empty, so the
    // result is just {&hide}.
    const std::vector<orv::property*> list = (option::hide, orv::make_property_vector());
    QCOMPARE(list, std::vector<orv::property*>{&option::hide});
    // Single options and vectors can be mixed, and the flattened result keeps their order:
    // disable, then the list's hide, then newline.
    const auto flat = orv::flatten_properties(option::disable, list, option::newline);
    QCOMPARE(flat, (std::vector<orv::property*>{&option::disable, &option::hide, &option::newline}));
    // Converting something that is already a vector returns it unchanged.
    QCOMPARE(orv::_convert_to_property_vector(list), list);
  }

  void margin_precedence_data()
  {
    QTest::addColumn<option_list>("options");
    QTest::addColumn<QVector<float>>("margins"); // top, right, bottom, left
    // -1 marks a margin side that no option set. A four-value margin maps to top, right, bottom,
    // left.
    QTest::newRow("four_values") << option_list([] { return std::vector<orv::property*>{&(option::margin = {1, 2, 3, 4})}; })
                                 << QVector<float>{1, 2, 3, 4};
    // Options apply in list order, so the later all-sides margin overwrites the left side set just
    // before it: 5 becomes 0.
    QTest::newRow("later_all_wins") << option_list([] {
      return orv::flatten_properties((option::margin_left = 5), (option::margin = {0, 0, 0, 0}));
    }) << QVector<float>{0, 0, 0, 0};
    // In the reverse order the single side wins: all sides become 0, then left becomes 5.
    QTest::newRow("later_one_wins") << option_list([] {
      return orv::flatten_properties((option::margin = {0, 0, 0, 0}), (option::margin_left = 5));
    }) << QVector<float>{0, 0, 0, 5};
    QTest::newRow("single_sides") << option_list([] {
      return orv::flatten_properties((option::margin_top = 7), (option::margin_bottom = 8));
    }) << QVector<float>{7, -1, 8, -1};
    // Padding and hide leave the margins untouched, so all four stay at -1.
    QTest::newRow("others_ignored") << option_list([] {
      return orv::flatten_properties((option::padding = {9, 9, 9, 9}), option::hide);
    }) << QVector<float>{-1, -1, -1, -1};
  }

  void margin_precedence()
  {
    QFETCH(option_list, options);
    QFETCH(QVector<float>, margins);
    // The row's lambda runs only now, so the option values are set just before they are applied.
    with_applied(options(), [&](cell& c, QLabel&) { QCOMPARE(margins_of(c), margins); });
  }

  void padding_order()
  {
    // Padding follows the same top, right, bottom, left order as margin.
    with_applied({&(option::padding = {1, 2, 3, 4})}, [](cell& c, QLabel&) {
      QCOMPARE(c.paddings[cell::top], 1.f);
      QCOMPARE(c.paddings[cell::right], 2.f);
      QCOMPARE(c.paddings[cell::bottom], 3.f);
      QCOMPARE(c.paddings[cell::left], 4.f);
    });
  }

  void stored_fields()
  {
    // Width and height are stored as floats and the other fields as ints; newline is a flag option
    // that takes no value.
    const auto options = orv::flatten_properties(
        (option::width = 11), (option::height = 12), (option::row_height = 13), (option::row_span = 2),
        (option::column_span = 3), (option::column_width = 14), (option::cell_column_width = 15),
        (option::offset_x = 16), (option::offset_y = 17), option::newline);
    with_applied(options, [](cell& c, QLabel&) {
      QCOMPARE(c.width, 11.f);
      QCOMPARE(c.height, 12.f);
      QCOMPARE(c.row_height, 13);
      QCOMPARE(c.row_span, 2);
      QCOMPARE(c.column_span, 3);
      QCOMPARE(c.column_width, 14);
      QCOMPARE(c.cell_column_width, 15);
      QCOMPARE(c.offset_x, 16);
      QCOMPARE(c.offset_y, 17);
      QVERIFY(c.newline);
    });
  }

  void effects_on_widgets()
  {
    // The size option fixes both the minimum and the maximum size of the label and also sets the
    // cell width.
    const auto options = orv::flatten_properties((option::size = {40, 50}), option::disable, option::hide,
                                                 (option::background_style_sheet = "color:red;"),
                                                 option::background_disable);
    with_applied(options, [](cell& c, QLabel& label) {
      QCOMPARE(label.minimumSize(), QSize(40, 50));
      QCOMPARE(label.maximumSize(), QSize(40, 50));
      QCOMPARE(c.width, 40.f);
      QVERIFY(!label.isEnabled());
      QVERIFY(label.isHidden());
      // With background_disable, the background style sheet gets explicit "none" background colour
      // and image declarations after the given text.
      QCOMPARE(c.background()->styleSheet(),
               QStringLiteral("color:red;background-color:none;background-image:none;"));
    });
  }

  void widget_size_options()
  {
    // widget_size copies the label's current 30 x 20 into the cell and leaves cell_column_width at
    // 0. The other variant also puts the width, 30, into cell_column_width.
    with_applied({&option::widget_size}, [](cell& c, QLabel&) {
      QCOMPARE(c.width, 30.f);
      QCOMPARE(c.height, 20.f);
      QCOMPARE(c.cell_column_width, 0);
    });
    with_applied({&option::widget_size_as_cell_column_width}, [](cell& c, QLabel&) {
      QCOMPARE(c.width, 30.f);
      QCOMPARE(c.cell_column_width, 30);
    });
  }

  void widget_effects_without_content()
  {
    // A cell with no content gives hide, disable, style_sheet and widget_size nothing to act on.
    // Only size still sets the width (5), and the background stays enabled.
    cell empty;
    orv::qt::apply_properties(empty, orv::flatten_properties(option::hide, option::disable,
                                                             (option::style_sheet = "color:red"),
                                                             (option::size = {5, 5}), option::widget_size));
    QCOMPARE(empty.width, 5.f);
    QVERIFY(empty.background()->isEnabled());
    delete empty.background();
  }

  void style_sheet_merge_data()
  {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("merged");
    // Declarations from the existing sheet and the new text are merged and sorted by key, and each
    // ends in ';'. A key given again takes its later value: font-size 10px becomes 12px.
    QTest::newRow("sorted_and_replaced") << "font-size:10px;border:none;"
                                         << "color:red;font-size:12px"
                                         << "border:none;color:red;font-size:12px;";
    QTest::newRow("missing_semicolon_inserted") << "border:none" << "color:red" << "border:none;color:red;";
    QTest::newRow("blank_kept") << "" << "color: red" << "color: red;";
    // Parts with an empty value ("a:"), an empty key (":b") or no colon ("c") are dropped.
    QTest::newRow("empty_parts_skipped") << "a:;:b;c;" << "d:e" << "d:e;";
    // Only the first colon splits key from value, so the colon inside the url stays in the value.
    QTest::newRow("value_keeps_later_colons") << "" << "image:url(:/gui/x.png)" << "image:url(:/gui/x.png);";
  }

  void style_sheet_merge()
  {
    QFETCH(QString, existing);
    QFETCH(QString, text);
    QFETCH(QString, merged);
    QLabel label;
    label.setStyleSheet(existing);
    cell c(&label);
    orv::qt::apply_properties(c, {&(option::style_sheet = text)});
    QCOMPARE(label.styleSheet(), merged);
    delete c.background();
  }

  void style_sheet_text_form()
  {
    // Plain declarations come out sorted (a before b). A selector becomes a braced block followed
    // by a newline, and a selector with no declarations (QFrame) is left out.
    orv::qt::stylesheet sheet(QStringLiteral("b:1;a:2"));
    sheet["QLabel"]["color"] = "red";
    sheet["QFrame"];
    QCOMPARE(sheet.to_qstring(), QStringLiteral("a:2;b:1;QLabel{color:red;}\n"));
  }

  void click_sets_current_cell()
  {
    QWidget host;
    // With two cells a row, the button added second lands in column 1.
    auto* grid = new orv::qt::layout(&host, 2, false);
    grid->add(new QLabel(QStringLiteral("a")));
    QWidget* seen = nullptr;
    const orv::qt::cell* seen_cell = nullptr;
    // While the callback runs, current_cell points at the cell of the widget that was clicked,
    // which is the cell registered for it in widgets_in_cells.
    auto* button = grid->add(new QPushButton(QStringLiteral("b")), [&] {
      seen_cell = orv::qt::layout::current_cell;
      seen = seen_cell->content;
    });
    button->click();
    QCOMPARE(seen, button);
    QCOMPARE(seen_cell, orv::qt::layout::widgets_in_cells.at(button));
    QCOMPARE(seen_cell->column, 1);
    QCOMPARE(seen_cell->owner, grid);
  }

  void sub_layout_gets_a_holder()
  {
    QWidget host;
    auto* grid = new orv::qt::layout(&host, 1, false);
    auto* inner = new orv::qt::layout(1, false);
    // Adding a layout wraps it in a holder widget parented to the host, and the row_height option
    // is recorded in row_heights.
    QWidget* holder = grid->add(inner, (option::row_height = 33));
    QCOMPARE(holder->layout(), inner);
    QCOMPARE(holder->parentWidget(), &host);
    QCOMPARE(grid->row_heights, std::vector<int>{33});
  }
};

ZT_TEST_MAIN(tst_qt_layout_options)
#include "tst_qt_layout_options.moc"
