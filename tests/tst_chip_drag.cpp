/*
 * Checks chip_drag's helpers, which order widgets in reading order and place an insertion marker
 * in a FlowLayout. Tops decide the order only when they differ by about a row, while smaller
 * vertical offsets count as the same row and left to right decides.
 */
#include "zt_test.h"

#include "FlowLayout.h"
#include "chip_drag.h"

#include <QLabel>

namespace
{
// Uses a QLabel so that the sort test can read each widget's name back from its text.
QWidget* box(QWidget* parent, QRect geometry, const QString& name = {})
{
  auto* widget = new QLabel(name, parent);
  widget->setGeometry(geometry);
  return widget;
}
}

class tst_chip_drag : public QObject
{
  Q_OBJECT
private slots:
  void reading_order_data()
  {
    QTest::addColumn<QRect>("a");
    QTest::addColumn<QRect>("b");
    QTest::addColumn<bool>("before");
    // The chips are 20 high: a 30-pixel rise counts as a higher row even far to the right, rises
    // of 8 or 3 pixels stay in the same row so x decides, and identical top-lefts are not before
    // each other.
    QTest::newRow("same_top_left") << QRect(10, 10, 40, 20) << QRect(10, 10, 60, 30) << false;
    QTest::newRow("left_in_same_row") << QRect(10, 10, 40, 20) << QRect(60, 10, 40, 20) << true;
    QTest::newRow("right_in_same_row") << QRect(60, 10, 40, 20) << QRect(10, 10, 40, 20) << false;
    QTest::newRow("right_but_a_full_row_higher") << QRect(200, 10, 40, 20) << QRect(10, 40, 40, 20) << true;
    QTest::newRow("right_and_only_slightly_higher") << QRect(200, 10, 40, 20) << QRect(10, 18, 40, 20) << false;
    QTest::newRow("left_and_a_row_lower") << QRect(10, 40, 40, 20) << QRect(200, 10, 40, 20) << false;
    QTest::newRow("left_and_slightly_lower") << QRect(10, 13, 40, 20) << QRect(200, 10, 40, 20) << true;
  }

  void reading_order()
  {
    QFETCH(QRect, a);
    QFETCH(QRect, b);
    QFETCH(bool, before);
    QWidget host;
    QCOMPARE(chip_drag::reading_order_before(box(&host, a), box(&host, b)), before);
  }

  void sort_puts_rows_in_reading_order()
  {
    QWidget host;
    QList<QWidget*> widgets{box(&host, {100, 40, 40, 20}, "d"), box(&host, {10, 10, 40, 20}, "a"),
                            box(&host, {10, 40, 40, 20}, "c"), box(&host, {60, 10, 40, 20}, "b")};
    chip_drag::sort_reading_order(widgets);
    QStringList names;
    for (QWidget* widget : widgets)
      names.append(static_cast<QLabel*>(widget)->text());
    QCOMPARE(names, QStringList({"a", "b", "c", "d"}));
  }

  // Chips of very different sizes make the comparison inconsistent; the sort must still
  // return every widget exactly once.
  void sort_survives_inconsistent_comparisons()
  {
    QWidget host;
    QList<QWidget*> widgets;
    for (int i = 0; i < 40; ++i)
      widgets.append(box(&host, QRect((i * 37) % 150, (i * 53) % 90, 5 + (i * 71) % 200, 3 + (i * 29) % 120)));
    QList<QWidget*> sorted = widgets;
    chip_drag::sort_reading_order(sorted);
    QCOMPARE(QSet<QWidget*>(sorted.begin(), sorted.end()), QSet<QWidget*>(widgets.begin(), widgets.end()));
    QCOMPARE(sorted.size(), widgets.size());
  }

  void marker_lands_at_reading_order_place()
  {
    QWidget host;
    host.resize(300, 100);
    auto* layout = new FlowLayout(&host, 0, 6, 4);
    for (int x : {0, 50, 100}) {
      auto* chip = box(&host, QRect(x, 0, 40, 20));
      layout->addWidget(chip);
      chip->setGeometry(QRect(x, 0, 40, 20));
    }
    QLabel* marker = chip_drag::make_insertion_marker(&host);
    QCOMPARE(marker->size(), QSize(15, 20));
    QVERIFY(marker->isHidden());
    // (45,0) falls between the chips at 0 and 50, so the marker becomes index 1; a point past the
    // last chip puts it at 3.
    chip_drag::show_insertion_marker(layout, marker, QPoint(45, 0));
    QCOMPARE(layout->indexOf(marker), 1);
    QVERIFY(!marker->isHidden());
    // layout_chips skips the marker, which leaves the three chips.
    QCOMPARE(chip_drag::layout_chips(layout, marker).size(), 3);
    chip_drag::show_insertion_marker(layout, marker, QPoint(200, 0));
    QCOMPARE(layout->indexOf(marker), 3);
    chip_drag::hide_insertion_marker(layout, marker);
    QCOMPARE(layout->indexOf(marker), -1);
    QVERIFY(marker->isHidden());
  }
};

ZT_TEST_MAIN(tst_chip_drag)
#include "tst_chip_drag.moc"
