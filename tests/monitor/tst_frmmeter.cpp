// The monitor window itself: its state at load, the close box, the access level on the relay
// panel, the key, the logging timer and the layout of its controls.
#include "monitor/frmMeter.h"

#include "controls/AlarmStates.h"
#include "controls/Channel.h"
#include "controls/GdiControl.h"
#include "controls/GdiSurface.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"
#include "core/modMain.h"
#include "platform/Twips.h"
#include "monitor/MeterLayout.h"
#include "monitor/MeterUnit.h"
#include "platform/VbTimer.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// Tests the monitor window `frmMeter`. `init` gives each test a fresh window and its `MeterUnit`,
// and `cleanup` makes that unit inert before the window is deleted.
class TestFrmMeter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadedState();
    void closeBoxOnlyHides();
    void accessLevelDrivesRelayButtons_data();
    void accessLevelDrivesRelayButtons();
    void keyStoredOnlyWhenDifferent();
    void loggingParams();
    void layoutFollowsWindowSize_data();
    void layoutFollowsWindowSize();
    void tooSmallKeepsControlsInPlace();
    void storedSizeRoundTrips_data();
    void storedSizeRoundTrips();
    void noHeightClipsACaption_data();
    void noHeightClipsACaption();

private:
    // Serves as both TESSARO_HOME and XDG_CONFIG_HOME, so the program's paths and settings point
    // into a directory that is removed with the test object.
    QTemporaryDir m_home;
    frmMeter* m = nullptr;
    MeterUnit* u = nullptr; // the window's own unit
    // The order must match the layout's control indices, because `layoutFollowsWindowSize` pairs
    // `c[i]` with `g[i]`. The order is the two meters, relays, alarm states, the two custom LEDs,
    // the two external LEDs, then "Log Now".
    QList<QWidget*> controls() const
    {
        return {m->CH[0],      m->CH[1],     m->Relays,    m->AlarmStates, m->ledCust[0],
                m->ledCust[1], m->ledExt[0], m->ledExt[1], m->cmdLogNow};
    }
};

void TestFrmMeter::initTestCase()
{
    // Both variables are set before `initProgramPaths`, so the paths it sets up see the temporary
    // home.
    installTestServices();
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    initProgramPaths();
}

void TestFrmMeter::init()
{
    m = new frmMeter;
    // The unit comes through the window's `unit()` and must be a `MeterUnit`. `QVERIFY` fails
    // `init` otherwise, and `u` stays null for `cleanup`.
    u = qobject_cast<MeterUnit*>(m->unit());
    QVERIFY(u);
}

void TestFrmMeter::cleanup()
{
    // `u` is null only when `init`'s cast failed. The unit is made inert while its window still
    // exists.
    if (u)
        u->makeInert();
    delete m;
    m = nullptr;
    u = nullptr;
}

// A freshly built window has an empty caption and a light blue background. Its mail timer runs
// every 10 s, and the log timer is stopped at 60 s. Every live control is disabled, and the window
// is a tool window without minimize or maximize buttons.
void TestFrmMeter::loadedState()
{
    QCOMPARE(m->windowTitle(), QString());
    QCOMPARE(m->palette().color(QPalette::Window), QColor(208, 224, 255));
    QVERIFY(u->tmrProcessEmails->Enabled());
    QCOMPARE(u->tmrProcessEmails->Interval(), 10000);
    QVERIFY(!u->tmrLogTMR->Enabled());
    QCOMPARE(u->tmrLogTMR->Interval(), 60000);
    QVERIFY(u->QueObj);
    QCOMPARE(m->cmdLogNow->text(), QStringLiteral("Log Now"));
    QCOMPARE(m->cmdLogNow->toolTip(), QStringLiteral("Take a software log entry now."));
    QVERIFY(!m->cmdLogNow->isEnabled());
    for (int k = 0; k < 2; ++k) {
        QVERIFY(!m->CH[k]->Enabled());
        QVERIFY(!m->ledCust[k]->Enabled());
        QVERIFY(!m->ledExt[k]->Enabled());
    }
    QVERIFY(!m->Relays->Enabled());
    QVERIFY(!m->AlarmStates->Enabled());
    QVERIFY(m->windowFlags() & Qt::Tool);
    QVERIFY(!(m->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m->windowFlags() & Qt::WindowMaximizeButtonHint));
}

// The logging timer is started first, so the test can show that hiding the window stops neither
// timer.
void TestFrmMeter::closeBoxOnlyHides()
{
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    u->SetLoggingParams(true, 5);
    // `windowHandle()->close()` returns true here even though the window is only hidden, not
    // destroyed.
    QVERIFY(m->windowHandle()->close()); // as the title bar's close box does
    QVERIFY(!m->isVisible());
    QVERIFY(u->tmrProcessEmails->Enabled());
    QVERIFY(u->tmrLogTMR->Enabled());
    // The same window can be shown again after the close box.
    m->setVisible(true);
    QVERIFY(m->isVisible());
}

// Levels below 2, including -1 and 0, leave the relay buttons disabled. Level 2 and above enable
// them.
void TestFrmMeter::accessLevelDrivesRelayButtons_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1 reader") << 1 << false;
    QTest::newRow("2 controller") << 2 << true;
    QTest::newRow("3 admin") << 3 << true;
}

void TestFrmMeter::accessLevelDrivesRelayButtons()
{
    QFETCH(int, level);
    QFETCH(bool, enabled);
    // The panel is enabled and relay 4 is locked first, so the result depends on the access level
    // alone. Relay 4 also shows that a lock overrides a sufficient level.
    m->Relays->setEnabled(true);
    m->Relays->setLockState(4, true);
    u->setAccLevel(qint16(level));
    QCOMPARE(u->accLevel(), qint16(level));
    for (int i = 0; i < 6; ++i) {
        const bool buttons = enabled && i != 4; // a locked relay keeps its buttons disabled
        QCOMPARE(m->Relays->cmdRelayLatch(i)->isEnabled(), buttons);
        QCOMPARE(m->Relays->cmdRelayMom(i)->isEnabled(), buttons);
        // The lock boxes follow the level only, even on the locked relay.
        QCOMPARE(m->Relays->chkLock(i)->isEnabled(), enabled);
    }
}

// A key that differs only in letter case is still stored, as the second read shows with "UNIT".
void TestFrmMeter::keyStoredOnlyWhenDifferent()
{
    u->setHostPortIDx(QStringLiteral("unit.local:80"));
    QCOMPARE(u->HostPortIDx(), QStringLiteral("unit.local:80"));
    u->setHostPortIDx(QStringLiteral("UNIT.local:80"));
    QCOMPARE(u->HostPortIDx(), QStringLiteral("UNIT.local:80"));
    // The caption shows the window's first key until live data is shown; later keys do not
    // reach it by themselves.
    QCOMPARE(m->windowTitle(), QStringLiteral("unit.local:80"));
    u->setHostPortIDx(QStringLiteral("10.0.0.9:80"));
    QCOMPARE(m->windowTitle(), QStringLiteral("unit.local:80"));
}

// `SetLoggingParams` takes a restart flag and an interval.
void TestFrmMeter::loggingParams()
{
    // Starting with restart at interval 15 enables the timer and sets the ticks to 0.
    u->SetLoggingParams(true, 15);
    QVERIFY(u->tmrLogTMR->Enabled());
    QCOMPARE(u->logInterval(), qint16(15));
    QCOMPARE(u->logTicks(), qint16(0));

    // Interval 0 only stops the timer; the counts stay.
    u->SetLoggingParams(true, 0);
    QVERIFY(!u->tmrLogTMR->Enabled());
    QCOMPARE(u->logInterval(), qint16(15));

    // A new interval without restart keeps counting.
    u->SetLoggingParams(false, 30);
    QVERIFY(u->tmrLogTMR->Enabled());
    QCOMPARE(u->logInterval(), qint16(30));
    QCOMPARE(u->logTicks(), qint16(0));
}

void TestFrmMeter::layoutFollowsWindowSize_data()
{
    QTest::addColumn<QSize>("client"); // empty: the window's own size at load
    QTest::newRow("load size") << QSize();
    QTest::newRow("wide") << QSize(1200, 300);
    QTest::newRow("small") << QSize(300, 120);
}

void TestFrmMeter::layoutFollowsWindowSize()
{
    QFETCH(QSize, client);
    // The window is resized before its first show, so it appears at the requested client size.
    if (client.isValid())
        m->resize(client);
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    if (client.isValid()) {
        QCOMPARE(m->size(), client);
    } else {
        // The load size is the outer size, frame included.
        QTRY_COMPARE(m->frameGeometry().size(),
                     QSize(twipsToPxX(frmMeter::kLoadWidth), twipsToPxY(frmMeter::kLoadHeight)));
        // The measured client size feeds the layout computation below.
        client = m->size();
    }
    // Pixels are converted to twips and laid out from an empty previous geometry, as on the first
    // placement.
    const MeterGeometry g = meterLayout(pxToTwipsX(client.width()), pxToTwipsY(client.height()), MeterGeometry{});
    const QList<QWidget*> c = controls();
    // A tolerance of one pixel absorbs rounding between twips and pixels.
    for (int i = 0; i < kLayoutControlCount; ++i) {
        const QRect expected = twipsRect(g[i].left, g[i].top, g[i].width, g[i].height);
        QVERIFY2(std::abs(c[i]->x() - expected.x()) <= 1 && std::abs(c[i]->y() - expected.y()) <= 1
                     && std::abs(c[i]->width() - expected.width()) <= 1
                     && std::abs(c[i]->height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("control %1 at %2,%3 %4x%5")
                                .arg(i)
                                .arg(c[i]->x())
                                .arg(c[i]->y())
                                .arg(c[i]->width())
                                .arg(c[i]->height())));
    }
    // The bottom row ends at the right edge of the window.
    QVERIFY(std::abs(m->cmdLogNow->geometry().right() + 1 - client.width()) <= 1);
}

// At 686x171 everything is placed. At width 10, "Log Now" and the relay panel no longer fit, so
// they keep their rectangles while `CH[0]` shrinks.
void TestFrmMeter::tooSmallKeepsControlsInPlace()
{
    m->resize(686, 171);
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    const QRect logNow = m->cmdLogNow->geometry();
    const QRect relays = m->Relays->geometry();
    m->resize(10, 171); // too narrow for "Log Now" and the relay panel
    QCOMPARE(m->cmdLogNow->geometry(), logNow);
    QCOMPARE(m->Relays->geometry(), relays);
    QVERIFY(m->CH[0]->width() < 10);
    // Growing back to the first size leaves "Log Now" exactly where it was before the shrink.
    m->resize(686, 171);
    QCOMPARE(m->cmdLogNow->geometry(), logNow);
}

void TestFrmMeter::storedSizeRoundTrips_data()
{
    QTest::addColumn<QSize>("outer"); // twips, as the workspace stores them
    // At 15 twips per pixel, 10350x3690 is the 690x246 outer size in the row name.
    QTest::newRow("690x246") << QSize(10350, 3690);
    QTest::newRow("686x250") << QSize(10290, 3750);
    QTest::newRow("load-size") << QSize(10290, 2940);
}

// The workspace sets a window's outer size before the window is first shown, when its frame is not
// known yet: it must still be the outer size on screen, and read back unchanged, start after start.
void TestFrmMeter::storedSizeRoundTrips()
{
    QFETCH(QSize, outer);
    QSize stored = outer;
    // Each start writes back the size read after the previous start. Any drift would therefore
    // grow and fail on a later start.
    for (int start = 0; start < 3; ++start) {
        auto* w = new frmMeter;
        UnitState* unit = w->unit();
        unit->setLeft(1500);
        unit->setTop(1200);
        unit->setWidth(stored.width());
        unit->setHeight(stored.height());
        // `Width` reads back the stored twips even before the window has a frame.
        QCOMPARE(unit->Width(), double(outer.width())); // read before the window is shown
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(w->frameGeometry().size(), QSize(twipsToPxX(outer.width()), twipsToPxY(outer.height())));
        // The size is read back in twips after showing, to feed the next start.
        stored = QSize(int(unit->Width()), int(unit->Height()));
        // Pictures are taken only on the first and third starts.
        if (start != 1)
            render::picture(
                w,
                QStringLiteral("monitor-%1-start%2").arg(QString::fromLatin1(QTest::currentDataTag())).arg(start + 1));
        // The unit is made inert before deletion, as in `cleanup`.
        unit->makeInert();
        delete w;
        QCOMPARE(stored, outer);
    }
}

void TestFrmMeter::noHeightClipsACaption_data()
{
    QTest::addColumn<int>("height");
    // The width stays at 686 while the height runs from 150 to 600 pixels.
    for (int h : {150, 171, 221, 250, 320, 400, 600})
        QTest::newRow(qPrintable(QStringLiteral("686x%1").arg(h))) << h;
}

// However tall the window is for its width, every caption shows whole: the drawn texts stay inside
// their panels, a relay button's caption and picture fit the button, and no button covers another.
void TestFrmMeter::noHeightClipsACaption()
{
    QFETCH(int, height);
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    // The window is resized after it is shown, so its frame is known. `processEvents` then lets
    // pending layout and painting run, so `drawnTexts` reflect the new size.
    m->resize(686, height);
    QTRY_COMPARE(m->size(), QSize(686, height));
    QCoreApplication::processEvents();

    const QList<GdiControl*> panels{m->CH[0],      m->CH[1],     m->AlarmStates, m->ledCust[0],
                                    m->ledCust[1], m->ledExt[0], m->ledExt[1]};
    for (GdiControl* panel : panels) {
        QVERIFY(!panel->drawnTexts().isEmpty());
        for (const DrawnText& t : panel->drawnTexts()) {
            const double w = GdiSurface::textWidth(t.text, t.height, t.weight, t.face);
            // The alignment is masked with 6. When the result equals `TA_CENTER`, the text is
            // centred on `t.x`; otherwise `t.x` is taken as its left edge. For example, a text 40
            // wide centred at x 100 spans 80..120 and must lie within 2..width-2.
            const double left = (t.align & 6) == TA_CENTER ? t.x - w / 2 : t.x;
            QVERIFY2(left >= 2 && left + w <= panel->width() - 2 && t.y >= 0 && t.y + t.height <= panel->height(),
                     qPrintable(QStringLiteral("%1 \"%2\" at %3..%4 of %5")
                                    .arg(panel->objectName(), t.text)
                                    .arg(left)
                                    .arg(left + w)
                                    .arg(panel->width())));
        }
    }

    const QList<QPushButton*> buttons = m->Relays->findChildren<QPushButton*>();
    // Twelve buttons means a latch and a momentary button for each of the six relays.
    QCOMPARE(buttons.size(), 12);
    for (QPushButton* b : buttons) {
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        // A button with a picture counts the icon width plus a 4-pixel gap before its text.
        const int picture = b->iconSize().width() > 0 ? b->iconSize().width() + 4 : 0;
        const QFontMetricsF fm(b->font());
        // Picture plus text must fit inside the width less the frame on both sides, and one line
        // of the font must fit the height.
        QVERIFY2(picture + fm.horizontalAdvance(b->text()) <= b->width() - 2 * frame && fm.height() <= b->height(),
                 qPrintable(b->text()));
        QVERIFY(b->font().pointSizeF() >= 4); // still readable
        // Only visible, direct children of the relay panel are checked for overlap.
        for (QWidget* other : m->Relays->findChildren<QWidget*>()) {
            if (other != b && other->isVisible() && other->parentWidget() == m->Relays)
                QVERIFY2(!other->geometry().intersects(b->geometry()), qPrintable(b->text()));
        }
    }

    // One picture is saved for each height row.
    render::picture(m, QStringLiteral("monitor-686x%1").arg(height));
}

// `QTEST_MAIN` creates the application object these widget tests need.
QTEST_MAIN(TestFrmMeter)
#include "tst_frmmeter.moc"
