// Captures Qt's message handler, so it runs in a process of its own.
#include "zt_test.h"

#include "orv/button_dark.h"
#include "orv/message_box.h"

namespace
{
// A single list shared by both tests, filled by `record` and emptied by each `capture`.
QStringList& messages()
{
  static QStringList list;
  return list;
}

void record(QtMsgType, const QMessageLogContext&, const QString& text)
{
  // Messages containing "propagateSizeHints" are dropped so they never fail a test; every other
  // message is kept.
  if (!text.contains("propagateSizeHints"))
    messages() << text;
}

struct capture
{
  // Installs `record`, keeps the handler it replaced so the destructor can put it back, and clears
  // the list so each test sees only its own messages.
  capture() : previous(qInstallMessageHandler(record)) { messages().clear(); }
  ~capture() { qInstallMessageHandler(previous); }
  QtMessageHandler previous;
};
}

class tst_style_warnings : public QObject
{
  Q_OBJECT
private slots:
  void rebuild_without_placeholders_is_silent()
  {
    capture guard;
    orv::button_dark_flat flat("f");
    orv::button_dark_round round("r");
    for (orv::button_dark* button : {static_cast<orv::button_dark*>(&flat), static_cast<orv::button_dark*>(&round)}) {
      button->set_type("header");
      button->set_text_align("left");
      button->set_extra_padding(4);
      button->set_text_color(0xff102030);
      button->reset_text_color();
      button->set_style(true, true, true, true);
    }
    QCOMPARE(messages(), QStringList());
  }

  void quiet_message_box_logs_nothing()
  {
    capture guard;
    // Arranges for the modal's OK to be clicked before the blocking call below opens it.
    zt::test::click_modal_button("OK");
    QCOMPARE(orv::message_box::information(nullptr, "t", "x"), QMessageBox::Ok);
    QCOMPARE(messages(), QStringList());
  }
};

ZT_TEST_MAIN(tst_style_warnings)
#include "tst_style_warnings.moc"
