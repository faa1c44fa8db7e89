// Placement of the monitor window's controls for a given client area.
#include "monitor/MeterLayout.h"
#include "tests/support/TestSeams.h"

#include <QTest>

namespace {
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}
} // namespace

class TestMeterLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestSeams(); }
    void placesEveryControl_data();
    void placesEveryControl();
    void bottomRowEndsAtRightEdge_data();
    void bottomRowEndsAtRightEdge();
    void negativeSizesKeepThePreviousPlace();
    void growingAgainRestoresTheLayout();
    void placesAgainstWhereControlsLanded();
};

void TestMeterLayout::placesEveryControl_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    // Client area 10000 x 2500 twips.
    QTest::newRow("CH(0)") << int(kLayoutCh0) << 60.0 << 60.0 << 2074.8 << 1904.0;
    QTest::newRow("CH(1)") << int(kLayoutCh1) << 2194.8 << 60.0 << 2049.6 << 1904.0;
    QTest::newRow("Relays") << int(kLayoutRelays) << 4304.4 << 60.0 << 3904.0 << 1904.0;
    QTest::newRow("AlarmStates") << int(kLayoutAlarmStates) << 8268.4 << 60.0 << 1708.0 << 1904.0;
    QTest::newRow("ledCust(0)") << int(kLayoutLedCust0) << 60.0 << 2024.0 << 1964.0 << 440.0;
    QTest::newRow("ledCust(1)") << int(kLayoutLedCust1) << 2084.0 << 2024.0 << 1952.0 << 440.0;
    QTest::newRow("ledExt(0)") << int(kLayoutLedExt0) << 4096.0 << 2024.0 << 1940.0 << 440.0;
    QTest::newRow("ledExt(1)") << int(kLayoutLedExt1) << 6096.0 << 2024.0 << 1928.0 << 440.0;
    QTest::newRow("cmdLogNow") << int(kLayoutLogNow) << 8084.0 << 2024.0 << 1916.0 << 440.0;
}

void TestMeterLayout::placesEveryControl()
{
    QFETCH(int, control);
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(double, width);
    QFETCH(double, height);
    const TwipRect r = meterLayout(10000, 2500, MeterGeometry{})[control];
    QVERIFY2(near(r.left, left) && near(r.top, top) && near(r.width, width) && near(r.height, height),
             qPrintable(QStringLiteral("got %1, %2, %3, %4").arg(r.left).arg(r.top).arg(r.width).arg(r.height)));
}

void TestMeterLayout::bottomRowEndsAtRightEdge_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("10000x2500") << 10000.0 << 2500.0;
    QTest::newRow("load size") << 10170.0 << 2565.0;
    QTest::newRow("narrow") << 421.0 << 400.0;
    QTest::newRow("wide") << 30000.0 << 9000.0;
}

void TestMeterLayout::bottomRowEndsAtRightEdge()
{
    QFETCH(double, width);
    QFETCH(double, height);
    const MeterGeometry g = meterLayout(width, height, MeterGeometry{});
    QVERIFY(near(g[kLayoutLogNow].right(), width));
    // The bottom row starts at 0.8 H + 24 and ends at H - 36; the top row ends near 0.995 W + 26.
    QVERIFY(near(g[kLayoutLedCust0].top, 0.8 * height + 24));
    QVERIFY(near(g[kLayoutLogNow].bottom(), height - 36));
    QVERIFY(near(g[kLayoutAlarmStates].right(), 0.995 * width + 26.4));
}

void TestMeterLayout::negativeSizesKeepThePreviousPlace()
{
    const MeterGeometry before = meterLayout(10000, 2500, MeterGeometry{});

    // Too narrow for "Log Now" alone: it stays, the other controls follow the new width.
    MeterGeometry g = meterLayout(400, 2500, before);
    QCOMPARE(g[kLayoutLogNow], before[kLayoutLogNow]);
    QVERIFY(near(g[kLayoutCh0].width, (400 - 120) * 0.21));
    QVERIFY(near(g[kLayoutLedExt1].width, (400 - 360) * 0.2));

    // Too narrow for the second meter: it stays, and the relay panel is placed right of where it
    // actually is.
    g = meterLayout(200, 2500, before);
    QCOMPARE(g[kLayoutCh1], before[kLayoutCh1]);
    QVERIFY(near(g[kLayoutCh0].width, (200 - 120) * 0.21));
    QCOMPARE(g[kLayoutRelays], before[kLayoutRelays]);
    QVERIFY(near(g[kLayoutLedCust0].width, (200 - 180) * 0.2));
    QCOMPARE(g[kLayoutLedCust1], before[kLayoutLedCust1]);
    QVERIFY(near(g[kLayoutLedCust0].top, before[kLayoutCh0].top + (2500 - 120) * 0.8 + 60));

    // Too low for anything: everything stays.
    g = meterLayout(10000, 100, before);
    QCOMPARE(g, before);

    // Low enough for the top row only: the bottom row stays where it was.
    g = meterLayout(10000, 200, before);
    QVERIFY(near(g[kLayoutCh0].height, 64));
    for (int c = kLayoutLedCust0; c <= kLayoutLogNow; ++c)
        QCOMPARE(g[c], before[c]);
}

void TestMeterLayout::growingAgainRestoresTheLayout()
{
    const MeterGeometry fresh = meterLayout(10000, 2500, MeterGeometry{});
    const MeterGeometry shrunk = meterLayout(150, 400, fresh);
    QCOMPARE(meterLayout(10000, 2500, shrunk), fresh);
}

void TestMeterLayout::placesAgainstWhereControlsLanded()
{
    // A window that snaps every control to whole 15-twip pixels: each control is placed right of
    // where its neighbour actually landed, in the order of the layout.
    QList<int> order;
    auto snap = [&order](MeterControl c, const TwipRect& r) {
        order << c;
        auto px = [](double t) { return std::nearbyint(t / 15) * 15; };
        return TwipRect{px(r.left), px(r.top), px(r.width), px(r.height)};
    };
    const MeterGeometry g = meterLayout(10000, 2500, MeterGeometry{}, snap);
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(g[kLayoutCh0], (TwipRect{60, 60, 2070, 1905}));
    QCOMPARE(g[kLayoutCh1].left, 2190.0); // 2130 + 60, not 2134.8 + 60
    for (int c = kLayoutCh1; c <= kLayoutAlarmStates; ++c)
        QCOMPARE(g[c].left, std::nearbyint((g[c - 1].right() + 60) / 15) * 15);
    QCOMPARE(g[kLayoutLedCust0].top, 2025.0); // below the snapped meter: 60 + 1905 + 60
    for (int c = kLayoutLedCust1; c <= kLayoutLogNow; ++c)
        QCOMPARE(g[c].left, std::nearbyint((g[c - 1].right() + 60) / 15) * 15);

    // A control that is not placed is not passed on.
    order.clear();
    meterLayout(400, 2500, MeterGeometry{}, snap);
    QVERIFY(!order.contains(kLayoutLogNow));
}

QTEST_GUILESS_MAIN(TestMeterLayout)
#include "tst_meterlayout.moc"
