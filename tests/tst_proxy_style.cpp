/*
 * Checks that orv::proxy_style starts with the tooltip wake-up and fall-asleep delays of the
 * application's own style, that its setters override those two hints while fixed answers for combo
 * popups and slider clicks stay and other hints pass through, and that widgets see these answers
 * once it is the application style.
 */
#include "zt_test.h"

#include "orv/proxy_style.h"

#include <QComboBox>

class tst_proxy_style : public QObject
{
  Q_OBJECT
private slots:
  void starts_with_the_platform_tooltip_delays()
  {
    // Read before any proxy is installed, so these are the values of the platform style.
    const int wake = QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    const int sleep = QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay);
    orv::proxy_style style;
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), wake);
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_FallAsleepDelay), sleep);
  }

  void changed_hints()
  {
    orv::proxy_style style;
    style.set_tooltip_delay(2000);
    style.set_tooltip_cooldown(123);
    // These two answers stay the same whatever delays are set.
    QCOMPARE(style.styleHint(QStyle::SH_ComboBox_Popup), 0);
    QCOMPARE(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 2000);
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 123);
    QCOMPARE(style.styleHint(QStyle::SH_Menu_Scrollable), QApplication::style()->styleHint(QStyle::SH_Menu_Scrollable));
  }

  void application_widgets_see_the_delay()
  {
    // Made on the heap because QApplication::setStyle takes ownership of the style.
    auto* style = new orv::proxy_style;
    style->set_tooltip_delay(2000);
    QApplication::setStyle(style);
    QComboBox combo;
    QCOMPARE(combo.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &combo), 2000);
    QCOMPARE(combo.style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, &combo), 0);
  }
};

ZT_TEST_MAIN(tst_proxy_style)
#include "tst_proxy_style.moc"
