// The poll loop against fake units through the real Corvane child: every connected unit is polled,
// one request at a time, an unticked unit gets nothing, and the window a user sees with two live
// units.
#include "MainWindowTestSupport.h"
#include "mainwindow/UnitRows.h"

#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "platform/VbTimer.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"
#include "unitlink/LocationLink.h"

#include <QImage>
#include <QMenuBar>
#include <QStatusBar>

namespace {

QStringList pagesOf(const QList<FakeUnitRequest>& requests)
{
    QStringList pages;
    for (const FakeUnitRequest& r : requests)
        pages << (r.page == QLatin1String("get.spi") ? QStringLiteral("get.spi?") + r.queryWithoutPassword() : r.page);
    return pages;
}

int countPage(const FakeUnit& unit, const QString& page)
{
    int n = 0;
    for (const FakeUnitRequest& r : unit.requests())
        n += r.page == page;
    return n;
}

void prepareUnit(FakeUnit& unit, const QString& address, const QString& name, int level1, int level2)
{
    QVERIFY(unit.start(address, 0));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("abc"));
    unit.state().labels[0] = name;
    unit.state().labels[1] = QStringLiteral("Program");
    unit.state().labels[2] = QStringLiteral("Backup");
    unit.state().level = {level1, level2};
    unit.state().relayState = {1, 0, 0, 1, 0, 0};
    unit.state().customLed = {true, false};
}

} // namespace

class TestPollLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestServices(); }
    void cleanup();
    void cleanupTestCase();
    void connectedUnitsArePolled();
    void screenshotWithTwoUnits();

private:
    std::unique_ptr<MainWindowFixture> f;
};

void TestPollLoop::cleanup()
{
    f.reset();
}

void TestPollLoop::cleanupTestCase()
{
    clsMain::shutdownServer();
}

void TestPollLoop::connectedUnitsArePolled()
{
    f = std::make_unique<MainWindowFixture>();
    FakeUnit a, b, c;
    prepareUnit(a, QStringLiteral("127.0.0.2"), QStringLiteral("Studio A"), 180, 95);
    prepareUnit(b, QStringLiteral("127.0.0.3"), QStringLiteral("Transmitter B"), 40, 60);
    prepareUnit(c, QStringLiteral("127.0.0.4"), QStringLiteral("Spare C"), 0, 0);
    QVERIFY(CreateLocation(a.address(), QString::number(a.port()), QStringLiteral("abc")));
    QVERIFY(CreateLocation(b.address(), QString::number(b.port()), QStringLiteral("abc")));
    QVERIFY(CreateLocation(c.address(), QString::number(c.port()), QStringLiteral("abc")));
    DisconnectLocation(findUnitRow(c.key())); // unticked: polled never
    f->main->tmrDownload->setInterval(100);

    // Each connected unit is polled again and again. In which order the units' requests arrive is
    // up to the request server and the units; the turns themselves are tested on their own
    // (tests/unitlink/tst_pollturns.cpp).
    QTRY_VERIFY_WITH_TIMEOUT(
        countPage(a, QStringLiteral("vardata.htm")) >= 6 && countPage(b, QStringLiteral("vardata.htm")) >= 6, 60000);
    f->main->tmrDownload->setEnabled(false);

    // Each unit: login, then the refresh of labels, settings and alarms, then variable data.
    for (FakeUnit* unit : {&a, &b}) {
        // (the login command's answer brings one variable-data download of its own, and a turn that
        // comes before the login page has been read logs in once more)
        QStringList pages = pagesOf(unit->requests());
        QCOMPARE(pages.mid(0, 2), (QStringList{"get.spi?pwstat_sp=p", "logindata.htm"}));
        const int firstRefresh = int(pages.indexOf(QStringLiteral("lbldata.htm")));
        QVERIFY(firstRefresh > 1);
        QCOMPARE(pages.mid(firstRefresh, 3), (QStringList{"lbldata.htm", "setdata.htm", "alarmdata.htm"}));
        for (const QString& page : pages.mid(2, firstRefresh - 2))
            QVERIFY2(page == QLatin1String("vardata.htm") || page.startsWith(QLatin1String("get.spi?pwstat_sp=p"))
                         || page == QLatin1String("logindata.htm"),
                     qPrintable(page));
        QCOMPARE(unit->requests().first().param(QStringLiteral("pw_sp")), QStringLiteral("abc"));
        // One request at a time per unit.
        QCOMPARE(unit->maxInFlight(), 1);
    }
    // The unticked unit is never asked anything.
    QVERIFY(c.requests().isEmpty());
    QCOMPARE(c.connectionCount(), 0);

    // The rows show the logged-in units.
    QTreeWidgetItem* rowA = findUnitRow(a.key());
    QCOMPARE(rowA->data(0, Qt::UserRole).toString(), QStringLiteral("green"));
    QCOMPARE(rowA->text(ColumnIndex(f->list(), QStringLiteral("name"))), QStringLiteral("Studio A"));
    QCOMPARE(rowA->text(ColumnIndex(f->list(), QStringLiteral("ch1"))), QStringLiteral("180"));
    QCOMPARE(findUnitRow(c.key())->data(0, Qt::UserRole).toString(), QStringLiteral("black"));
}

void TestPollLoop::screenshotWithTwoUnits()
{
    f = std::make_unique<MainWindowFixture>();
    FakeUnit a, b;
    prepareUnit(a, QStringLiteral("127.0.0.2"), QStringLiteral("Studio A"), 180, 95);
    prepareUnit(b, QStringLiteral("127.0.0.3"), QStringLiteral("Transmitter B"), 40, 60);
    b.state().extInput = {true, false};
    QVERIFY(CreateLocation(a.address(), QString::number(a.port()), QStringLiteral("abc")));
    QVERIFY(CreateLocation(b.address(), QString::number(b.port()), QStringLiteral("abc")));
    f->main->tmrDownload->setInterval(100);
    QTRY_VERIFY_WITH_TIMEOUT(
        countPage(a, QStringLiteral("vardata.htm")) >= 2 && countPage(b, QStringLiteral("vardata.htm")) >= 2, 15000);
    f->main->tmrDownload->setEnabled(false);
    QTest::qWait(300); // the last answers land

    f->list()->setCurrentItem(f->row(0));
    f->main->UpdateHostMenu();
    const QImage shot = f->main->grab().toImage();
    QVERIFY(!shot.isNull());
    render::picture(f->main.get(), QStringLiteral("mainwindow_two_units"));
    // The window's own colour shows around the list.
    QCOMPARE(shot.pixelColor(1, f->main->menuBar()->height() + 1).rgb() & 0xFFFFFF,
             QColor(208, 224, 255).rgb() & 0xFFFFFF);
}

QTEST_MAIN(TestPollLoop)
#include "tst_pollloop.moc"
