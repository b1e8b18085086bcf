/*
 * Tests monitor_profile_helper against a fake display_profile_source, so the screen number and ICC
 * bytes the helper sees come from one shared fake_displays record rather than real monitors.
 * Before each test, init resets that record to sRGB bytes and places the window at (10, 20, 300,
 * 200); make_helper then gives each helper a fresh fake_source bound to the record. The cases
 * cover reading profile texts, finding display profiles only when the bytes open, emitting
 * profile_changed only on a real screen change, and a helper built without a source reporting
 * nothing.
 */
#include "zt_test.h"

#include "orv/display_profile_source.h"
#include "orv/monitor_profile_helper.h"

#include <QRect>

namespace
{
// Displays under the test's control: the screen number and ICC data it reports.
struct fake_displays
{
  // Screen number the fake reports for every widget; a test changes it to simulate the window
  // moving to another screen.
  int screen = 0;
  // ICC bytes returned for both the window's display and the primary display; empty or unreadable
  // bytes model a display without a usable profile.
  QByteArray icc;
  // Rectangle passed to the last display_icc call, so a test can check which area the helper asked
  // about.
  QRect last_rect;
};

class fake_source : public orv::display_profile_source
{
public:
  // Keeps only a reference, so the fake_displays must outlive the source; the test object owns it
  // and each helper lives for one test function.
  explicit fake_source(fake_displays& displays) : displays(displays) {}
  int screen_number(const QWidget*) const override { return displays.screen; }
  QByteArray display_icc(const QRect& rect) const override
  {
    // Writable from this const method because only the reference is const here, not the record it
    // points to.
    displays.last_rect = rect;
    return displays.icc;
  }
  QByteArray primary_display_icc() const override { return displays.icc; }

private:
  fake_displays& displays;
};

QByteArray profile_bytes(cmsHPROFILE profile)
{
  cmsUInt32Number size = 0;
  // The first call has no buffer and only stores the needed size in size; the second call fills a
  // buffer of exactly that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray data(static_cast<int>(size), '\0');
  cmsSaveProfileToMem(profile, data.data(), &size);
  // Takes ownership: the profile is closed here, so callers must not use the handle afterwards.
  cmsCloseProfile(profile);
  return data;
}

QByteArray srgb_bytes()
{
  return profile_bytes(cmsCreate_sRGBProfile());
}

// sRGB with a DToB0 pipeline of 1,000 identity matrices: sampling it for a transform would
// take Little CMS seconds.
QByteArray srgb_with_costly_pipeline()
{
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(profile, 4.3);
  const cmsFloat64Number identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  // The 1,000 stages leave colours unchanged but make the pipeline slow to evaluate; the test
  // expects the helper to treat such a profile as not found.
  for (int i = 0; i < 1000; ++i)
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, identity, nullptr));
  cmsWriteTag(profile, cmsSigDToB0Tag, pipeline);
  // cmsWriteTag stores its own copy, so the local pipeline can be freed straight away.
  cmsPipelineFree(pipeline);
  return profile_bytes(profile);
}

// A profile whose description is present but empty.
cmsHPROFILE profile_with_empty_description()
{
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsMLU* empty = cmsMLUalloc(nullptr, 1);
  // An empty wide string for en-US, so the tag exists but holds no text.
  cmsMLUsetWide(empty, "en", "US", L"");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, empty);
  cmsMLUfree(empty);
  return profile;
}
}

class tst_monitor_profile_helper : public QObject
{
  Q_OBJECT

  fake_displays displays;
  QWidget window;

  std::unique_ptr<orv::monitor_profile_helper> make_helper()
  {
    return std::make_unique<orv::monitor_profile_helper>(std::make_unique<fake_source>(displays));
  }

private slots:
  void init()
  {
    // Reset before each test function so a screen or ICC value changed by an earlier test does not
    // carry over.
    displays = fake_displays();
    displays.icc = srgb_bytes();
    // The helper is expected to pass exactly this geometry to display_icc, which later shows up as
    // last_rect.
    window.setGeometry(10, 20, 300, 200);
  }

  void texts_of_a_profile()
  {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(srgb), QStringLiteral("sRGB built-in"));
    const QString copyright = orv::monitor_profile_helper::get_profile_copyright(srgb);
    QVERIFY(!copyright.isEmpty());
    QVERIFY(copyright != orv::monitor_profile_helper::get_profile_description(srgb));
    QCOMPARE(orv::monitor_profile_helper::get_profile_model(srgb), QString());
    QCOMPARE(orv::monitor_profile_helper::get_profile_manufacturer(srgb), QString());
    cmsCloseProfile(srgb);
  }

  void null_and_empty_texts_are_empty()
  {
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(nullptr), QString());
    cmsHPROFILE profile = profile_with_empty_description();
    const QString text = orv::monitor_profile_helper::get_profile_description(profile);
    QVERIFY(text.isEmpty());
    // Guards against the terminating NUL of the stored wide string ending up inside the returned
    // QString.
    QVERIFY(!text.contains(QChar(0)));
    cmsCloseProfile(profile);
  }

  void display_profile_is_found_only_when_it_opens_data()
  {
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<bool>("found");
    QTest::newRow("valid") << srgb_bytes() << true;
    QTest::newRow("no_profile") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray("not an ICC profile at all, just some bytes") << false;
    // These bytes open as a valid profile, yet the row expects the same not-found result as the
    // garbage row.
    QTest::newRow("costly_pipeline") << srgb_with_costly_pipeline() << false;
  }

  void display_profile_is_found_only_when_it_opens()
  {
    QFETCH(QByteArray, icc);
    QFETCH(bool, found);
    displays.icc = icc;
    auto helper = make_helper();
    // Starts opposite to the expected result, so the check proves the helper writes the flag in
    // both directions.
    bool flag = !found;
    cmsHPROFILE profile = helper->get_display_profile(&window, &flag);
    QCOMPARE(flag, found);
    QCOMPARE(profile != nullptr, found);
    // The window's geometry reaches the source even in rows where no profile results.
    QCOMPARE(displays.last_rect, QRect(10, 20, 300, 200));
    if (profile)
      cmsCloseProfile(profile);
    // The primary display goes through primary_display_icc, which returns the same bytes, so it
    // follows the same found rule.
    cmsHPROFILE primary = helper->get_primary_display_profile();
    QCOMPARE(primary != nullptr, found);
    if (primary)
      cmsCloseProfile(primary);
  }

  void window_moved_emits_only_for_another_screen_with_a_profile_data()
  {
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("profile_and_receiver") << srgb_bytes() << true << true;
    QTest::newRow("no_receiver") << srgb_bytes() << false << false;
    QTest::newRow("no_profile") << QByteArray() << true << false;
    // 200 bytes of 'x': not empty, but no profile can be opened from them.
    QTest::newRow("unopenable_profile") << QByteArray(200, 'x') << true << false;
  }

  void window_moved_emits_only_for_another_screen_with_a_profile()
  {
    QFETCH(QByteArray, icc);
    QFETCH(bool, connected);
    QFETCH(bool, emitted);
    displays.icc = icc;
    auto helper = make_helper();
    QStringList received;
    if (connected)
      connect(helper.get(), &orv::monitor_profile_helper::profile_changed, this,
              [&](cmsHPROFILE profile, const QString& description) {
                received << description;
                QVERIFY(profile);
                cmsCloseProfile(profile);
              });
    helper->window_moved(&window); // the first call only remembers the screen
    helper->window_moved(&window); // same screen
    QCOMPARE(received.size(), 0);
    displays.screen = 1;
    // Moving to screen 1 is a real change, and it is the only call that may emit a profile.
    helper->window_moved(&window);
    QCOMPARE(received, emitted ? QStringList{"sRGB built-in"} : QStringList());
    // Still on screen 1, so a second call after the change adds nothing.
    helper->window_moved(&window);
    QCOMPARE(received.size(), emitted ? 1 : 0);
  }

  void platform_layer_reports_no_profile()
  {
    // Built without a fake source; the test expects its platform source to report no display
    // profile here.
    orv::monitor_profile_helper helper;
    bool found = true;
    QCOMPARE(helper.get_display_profile(&window, &found), cmsHPROFILE(nullptr));
    QVERIFY(!found);
    QCOMPARE(helper.get_primary_display_profile(), cmsHPROFILE(nullptr));
  }
};

ZT_TEST_MAIN(tst_monitor_profile_helper)
#include "tst_monitor_profile_helper.moc"
