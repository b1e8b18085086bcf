/*
 * Tests FlowLayout, which places items left to right, starts a new row when the next item would
 * reach the right edge, and reports the resulting height through heightForWidth. The constructor
 * takes the parent, the margin, and the horizontal and vertical spacing. The tests cover wrapping,
 * margins, minimum size, index bounds and insertion. They also cover spacing taken from the parent
 * style or the parent layout, and who owns the widgets when the layout is deleted.
 */
#include "zt_test.h"

#include "FlowLayout.h"

#include <QStyle>
#include <QWidget>

namespace
{
// The fixed size makes each item's size hint exact, so positions can be compared to the pixel.
QWidget* fixed_widget(QWidget* parent, int w, int h)
{
  auto* widget = new QWidget(parent);
  widget->setFixedSize(w, h);
  return widget;
}
}

class tst_flow_layout : public QObject
{
  Q_OBJECT
private slots:
  void wraps_when_item_would_reach_right_edge_data()
  {
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<int>("height");
    // Right edge = width - 1; the second item spans 56..105.
    QTest::newRow("edge_105_wraps") << 106 << QPoint(0, 24) << 44;
    // The first item spans 0 to 49, and the second starts at 50 + 6 = 56. At width 106 its right
    // end, 105, equals the right edge, which counts as too far. It wraps to y = 20 + 4 = 24, and
    // the height is 20 + 4 + 20 = 44. At width 107 it fits, and the height is 20.
    QTest::newRow("edge_106_stays") << 107 << QPoint(56, 0) << 20;
  }

  void wraps_when_item_would_reach_right_edge()
  {
    QFETCH(int, width);
    QFETCH(QPoint, second);
    QFETCH(int, height);
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    layout->addWidget(fixed_widget(&host, 50, 20));
    layout->addWidget(fixed_widget(&host, 50, 20));
    layout->setGeometry(QRect(0, 0, width, 200));
    QCOMPARE(layout->itemAt(0)->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(layout->itemAt(1)->geometry().topLeft(), second);
    QCOMPARE(layout->heightForWidth(width), height);
  }

  void margins_offset_items_and_height()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 5, 6, 4);
    layout->addWidget(fixed_widget(&host, 50, 20));
    layout->setGeometry(QRect(10, 10, 300, 200));
    // The geometry's origin (10,10) plus margin 5 gives (15,15). The height is 20 plus twice the
    // margin.
    QCOMPARE(layout->itemAt(0)->geometry(), QRect(15, 15, 50, 20));
    QCOMPARE(layout->heightForWidth(300), 30);
  }

  void wide_item_stays_on_first_row()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    layout->addWidget(fixed_widget(&host, 500, 20));
    layout->addWidget(fixed_widget(&host, 50, 20));
    layout->setGeometry(QRect(0, 0, 100, 200));
    // An item wider than the layout is not shrunk and starts the first row. Only the item after it
    // wraps.
    QCOMPARE(layout->itemAt(0)->geometry(), QRect(0, 0, 500, 20));
    QCOMPARE(layout->itemAt(1)->geometry().topLeft(), QPoint(0, 24));
  }

  void zero_height_items_never_wrap_the_next()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    layout->addWidget(fixed_widget(&host, 80, 0));
    layout->addWidget(fixed_widget(&host, 80, 0));
    layout->setGeometry(QRect(0, 0, 100, 200));
    // A row of zero height does not push the next item to a new row. It stays at x = 80 + 6 = 86
    // even though it runs past the width.
    QCOMPARE(layout->itemAt(1)->geometry().topLeft(), QPoint(86, 0));
    QCOMPARE(layout->heightForWidth(100), 0);
  }

  void empty_layout_sizes()
  {
    FlowLayout layout(5, 6, 4);
    // 9 = −1 + 2 × 5, so the empty content counts as −1 per side, while heightForWidth gives just
    // the two margins, 10.
    QCOMPARE(layout.heightForWidth(100), 10);
    QCOMPARE(layout.minimumSize(), QSize(9, 9));
    QCOMPARE(layout.sizeHint(), layout.minimumSize());
    QVERIFY(layout.hasHeightForWidth());
    QCOMPARE(layout.expandingDirections(), Qt::Orientations());
  }

  void minimum_size_is_largest_item_plus_margins()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 3, 6, 4);
    layout->addWidget(fixed_widget(&host, 50, 30));
    layout->addWidget(fixed_widget(&host, 70, 10));
    // The largest width, 70, and the largest height, 30, each plus 2 × 3.
    QCOMPARE(layout->minimumSize(), QSize(76, 36));
  }

  void minimum_size_with_unequal_margins_uses_minus_one()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    layout->setContentsMargins(3, 3, 0, 0);
    layout->addWidget(fixed_widget(&host, 50, 30));
    // With unequal margins QLayout::margin() gives −1, so 50 − 2 = 48 and 30 − 2 = 28.
    QCOMPARE(layout->minimumSize(), QSize(48, 28));
  }

  void take_at_out_of_range_returns_null()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    layout->addWidget(fixed_widget(&host, 50, 20));
    // Out-of-range indexes return null and leave the item in place.
    QCOMPARE(layout->takeAt(1), nullptr);
    QCOMPARE(layout->takeAt(-1), nullptr);
    QCOMPARE(layout->itemAt(1), nullptr);
    QCOMPARE(layout->itemAt(-1), nullptr);
    QCOMPARE(layout->count(), 1);
  }

  void insert_widget_at_both_ends()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    QWidget* middle = fixed_widget(&host, 50, 20);
    layout->addWidget(middle);
    auto* first = new QWidget;
    auto* last = new QWidget;
    layout->insertWidget(0, first);
    layout->insertWidget(layout->count(), last);
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->itemAt(0)->widget(), first);
    QCOMPARE(layout->itemAt(1)->widget(), middle);
    QCOMPARE(layout->itemAt(2)->widget(), last);
    // Widgets inserted without a parent are reparented to the layout's host.
    QCOMPARE(first->parentWidget(), &host);
    QCOMPARE(last->parentWidget(), &host);
  }

  void negative_spacing_comes_from_the_parent_style()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, -1, -1, -1);
    QCOMPARE(layout->horizontalSpacing(), host.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &host));
    QCOMPARE(layout->verticalSpacing(), host.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &host));
    // With no parent widget or parent layout there is nothing to ask, so −1 is returned.
    FlowLayout orphan(-1, -1, -1);
    QCOMPARE(orphan.horizontalSpacing(), -1);
  }

  void nested_flow_layout_takes_spacing_of_parent_layout()
  {
    QWidget host;
    auto* outer = new FlowLayout(&host, 0, 6, 4);
    outer->setSpacing(7);
    auto* inner = new FlowLayout(-1, -1, -1);
    outer->addItem(inner);
    // The inner layout's −1 spacing is taken from the outer layout's spacing().
    inner->setParent(outer);
    QCOMPARE(inner->horizontalSpacing(), 7);
  }

  void destructor_deletes_items_not_widgets()
  {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    QPointer<QWidget> widget = fixed_widget(&host, 50, 20);
    layout->addWidget(widget);
    // Deleting the layout frees its layout items, while the widget stays owned by host.
    delete layout;
    QVERIFY(!widget.isNull());
  }
};

ZT_TEST_MAIN(tst_flow_layout)
#include "tst_flow_layout.moc"
