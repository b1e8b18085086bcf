/*
 * Tests orv::widget_fold, whose `scroll_area` maximum height animates between 0 and the content
 * height, while the fold fixes its own minimum and maximum height to the header height plus that.
 * opened, closed and state_changed come once per change after its animation; asking for the state
 * already held starts nothing. The header row holds the fold's own check box, or the caller's
 * button with a title label, followed by a stretch. Widgets can be inserted on either side of the
 * stretch.
 */
#include "zt_test.h"

#include "orv/widget_fold.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// A layout whose size hint is `height` pixels high.
QLayout* content_of_height(int height)
{
  // Zero margins keep the layout's hint equal to the label's fixed height: 200 gives 200.
  auto* content = new QVBoxLayout;
  content->setContentsMargins(0, 0, 0, 0);
  auto* block = new QLabel(QStringLiteral("content"));
  block->setFixedHeight(height);
  content->addWidget(block);
  return content;
}

// Spies on all three change signals of a fold.
struct change_spies
{
  // Built after the fold is set up, so only the signals of later changes are counted.
  explicit change_spies(orv::widget_fold* fold)
      : opened(fold, &orv::widget_fold::opened), closed(fold, &orv::widget_fold::closed),
        changed(fold, &orv::widget_fold::state_changed)
  {
  }
  QSignalSpy opened;
  QSignalSpy closed;
  QSignalSpy changed;
};

// A 40 ms animation keeps the waits short; the reversal test uses 400 ms so it can catch the
// animation part way.
const int short_animation = 40;
}

class tst_widget_fold : public QObject
{
  Q_OBJECT
private slots:
  void built_closed_opens_to_content_height()
  {
    orv::widget_fold fold(QStringLiteral("Section"), nullptr, short_animation, false);
    fold.set_content_layout(content_of_height(200));
    fold.show();
    // Taken while the content area is at 0, so this is the header's height alone.
    const int closed_height = fold.sizeHint().height();
    QCOMPARE(fold.scroll_area.maximumHeight(), 0);
    QVERIFY(fold.is_folded());
    change_spies spies(&fold);

    fold.open();
    // opened comes at the end of the animation; wait() blocks until it does.
    QVERIFY(spies.opened.wait());
    QCOMPARE(fold.scroll_area.maximumHeight(), 200);
    // With a header of height h, both the minimum and the maximum become h + 200, so the fold's
    // height is fixed.
    QCOMPARE(fold.minimumHeight(), closed_height + 200);
    QCOMPARE(fold.maximumHeight(), closed_height + 200);
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(spies.changed.at(0).at(0).toBool(), true);
    QCOMPARE(spies.closed.count(), 0);
    QVERIFY(!fold.is_folded());
  }

  void built_open_starts_open_and_closes()
  {
    orv::widget_fold fold(QStringLiteral("Section"), nullptr, short_animation, true);
    // Taken before any content is set, so this is the height of the header alone.
    const int closed_height = fold.sizeHint().height();
    fold.set_content_layout(content_of_height(120));
    QCOMPARE(fold.scroll_area.maximumHeight(), 120);
    QCOMPARE(fold.minimumHeight(), closed_height + 120);
    QCOMPARE(fold.maximumHeight(), closed_height + 120);
    change_spies spies(&fold);

    fold.set_folded(true);
    QVERIFY(spies.closed.wait());
    QCOMPARE(fold.scroll_area.maximumHeight(), 0);
    QCOMPARE(fold.maximumHeight(), closed_height);
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(spies.changed.at(0).at(0).toBool(), false);
  }

  // Each change ends in one signal, however often the content was set.
  void one_signal_per_change()
  {
    orv::widget_fold fold(QStringLiteral("Section"), nullptr, short_animation, false);
    fold.set_content_layout(content_of_height(50));
    // The second layout replaces the first; the toggles below must still yield one signal each.
    fold.set_content_layout(content_of_height(60));
    change_spies spies(&fold);
    fold.toggle();
    QVERIFY(spies.opened.wait());
    fold.toggle();
    QVERIFY(spies.closed.wait());
    QCOMPARE(spies.opened.count(), 1);
    QCOMPARE(spies.closed.count(), 1);
    QCOMPARE(spies.changed.count(), 2);
  }

  void change_during_animation_turns_round()
  {
    orv::widget_fold fold(QStringLiteral("Section"), nullptr, 400, false);
    fold.set_content_layout(content_of_height(80));
    change_spies spies(&fold);
    fold.open();
    // The animation has begun opening when close() turns it round: opened never comes and
    // state_changed comes once.
    QTRY_VERIFY(fold.scroll_area.maximumHeight() > 0);
    fold.close();
    QVERIFY(spies.closed.wait());
    QCOMPARE(fold.scroll_area.maximumHeight(), 0);
    QCOMPARE(spies.opened.count(), 0);
    QCOMPARE(spies.changed.count(), 1);
  }

  void same_state_does_nothing_data()
  {
    QTest::addColumn<bool>("open");
    QTest::newRow("open_on_open") << true;
    QTest::newRow("close_on_closed") << false;
  }

  void same_state_does_nothing()
  {
    QFETCH(bool, open);
    orv::widget_fold fold(QStringLiteral("Section"), nullptr, short_animation, open);
    fold.set_content_layout(content_of_height(30));
    change_spies spies(&fold);
    QSignalSpy clicks(fold.button, &QAbstractButton::clicked);
    if (open)
      fold.open();
    else
      fold.close();
    // Asks again for the state the fold already has: no animation may start, no click is emitted,
    // and once events are processed no state_changed has come.
    fold.set_folded(!open);
    QCOMPARE(fold.animations.state(), QAbstractAnimation::Stopped);
    QCOMPARE(clicks.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(spies.changed.count(), 0);
  }

  void title_on_check_box_or_beside_callers_button()
  {
    orv::widget_fold own(QStringLiteral("Section"), nullptr, short_animation, false);
    QCOMPARE(own.button->text(), QStringLiteral("Section"));
    QVERIFY(qobject_cast<QCheckBox*>(own.button));
    // Without a given button the fold makes a check box that carries the title, so the row holds
    // that box and the stretch.
    QCOMPARE(own.get_fold_row_layout()->count(), 2); // button, stretch

    auto* button = new QPushButton(QStringLiteral("b"));
    orv::widget_fold given(QStringLiteral("Section"), button, short_animation, true);
    // A given button is made checkable and checked to match the fold being open, and the title
    // goes into a QLabel at index 1.
    QVERIFY(button->isCheckable());
    QVERIFY(button->isChecked());
    auto* label = qobject_cast<QLabel*>(given.get_fold_row_layout()->itemAt(1)->widget());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Section"));
  }

  void header_insertions()
  {
    orv::widget_fold fold(QStringLiteral("Section"), nullptr, short_animation, false);
    auto* left = new QLabel(QStringLiteral("left"));
    auto* right = new QLabel(QStringLiteral("right"));
    // The after-stretch insert comes before the before-stretch one, yet the order is button, left,
    // stretch, right.
    fold.insert_into_header_after_stretch(right);
    fold.insert_into_header_before_stretch(left);
    QHBoxLayout* row = fold.get_fold_row_layout();
    QCOMPARE(row->count(), 4);
    QCOMPARE(row->itemAt(1)->widget(), left);
    QVERIFY(row->itemAt(2)->spacerItem());
    QCOMPARE(row->itemAt(3)->widget(), right);
  }

  void fold_images_exist_data()
  {
    QTest::addColumn<QString>("path");
    QTest::newRow("closed") << ":/gui/fold_closed.png";
    QTest::newRow("open") << ":/gui/fold_open.png";
    QTest::newRow("arrow_down") << ":/gui/checkbox/icon_arrow_down_2.png";
    QTest::newRow("arrow_up") << ":/gui/checkbox/icon_arrow_up_2.png";
  }

  void fold_images_exist()
  {
    QFETCH(QString, path);
    // A missing resource gives a null image, whose size would fail the comparison with 14 x 14.
    QCOMPARE(QImage(path).size(), QSize(14, 14));
  }
};

ZT_TEST_MAIN(tst_widget_fold)
#include "tst_widget_fold.moc"
