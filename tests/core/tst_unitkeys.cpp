// Unit lookup by key with no window at all: every answer of Host2Index is checked against a plain
// scan of the registry from the top, through adding, renaming, deleting and loading units.

#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/ModelServices.h"
#include "tests/support/ProgramFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What Host2Index answers by definition: the first unit whose key equals key, case ignored.
qint16 scanFromTop(const QString& key)
{
    for (int i = 0; i < Meters.size(); ++i) {
        if (Meters[i] && Meters[i]->HostPortIDx().compare(key, Qt::CaseInsensitive) == 0)
            return qint16(i);
    }
    return -1;
}

// Each key as written, upper-cased and lower-cased.
QStringList spellings(const QStringList& keys)
{
    QStringList out;
    for (const QString& key : keys)
        out << key << key.toUpper() << key.toLower();
    return out;
}

} // namespace

class TestUnitKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installModelServices(); }
    void init()
    {
        QVERIFY(home.isValid());
        enterProgramFolders(home.path(), home.path() + QStringLiteral("/config"));
        g_WorkspaceFile = home.path() + QStringLiteral("/keys.wsw");
        createPlaceholder();
    }
    void cleanup()
    {
        resetProgramState();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void addAndRename();
    void deleteShiftsLaterUnits();
    void reloadWithKeysDifferingInCase();

private:
    // Every probe gives the same index as the scan.
    static void expectScan(const QStringList& probes)
    {
        for (const QString& probe : probes)
            QVERIFY2(Host2Index(probe) == scanFromTop(probe), qPrintable(probe));
    }

    QTemporaryDir home;
};

void TestUnitKeys::addAndRename()
{
    QCOMPARE(Host2Index(QString()), qint16(0)); // the placeholder's empty key
    QVERIFY(CreateLocation(QStringLiteral("Alpha.Example"), QStringLiteral("80"), QString()));
    QVERIFY(CreateLocation(QStringLiteral("beta"), QStringLiteral("0081"), QString()));
    QVERIFY(CreateLocation(QStringLiteral("Straße"), QStringLiteral("82"), QString()));
    QCOMPARE(Host2Index(QString()), qint16(-1)); // the placeholder was taken over
    QCOMPARE(Host2Index(QStringLiteral("ALPHA.example:80")), qint16(0));
    QCOMPARE(Host2Index(QStringLiteral("Beta:81")), qint16(1));
    QCOMPARE(Host2Index(QStringLiteral("beta:0081")), qint16(-1));  // keys hold the port's value
    QCOMPARE(Host2Index(QStringLiteral("STRASSE:82")), qint16(-1)); // no folding beyond one letter each
    expectScan(spellings({QStringLiteral("alpha.example:80"), QStringLiteral("beta:81"), QStringLiteral("straße:82"),
                          QStringLiteral("gamma:80"), QString()}));

    // Renaming the first unit: its old key is free, the new one is found in any case.
    QVERIFY(UpdateLocation(0, QStringLiteral("Gamma"), QStringLiteral("80"), QString()));
    QCOMPARE(Host2Index(QStringLiteral("alpha.example:80")), qint16(-1));
    QCOMPARE(Host2Index(QStringLiteral("GAMMA:80")), qint16(0));
    // A unit may take the key another gave up, and a renamed key may be taken by a new unit.
    QVERIFY(UpdateLocation(1, QStringLiteral("ALPHA.example"), QStringLiteral("80"), QString()));
    QVERIFY(CreateLocation(QStringLiteral("beta"), QStringLiteral("81"), QString()));
    QCOMPARE(Host2Index(QStringLiteral("alpha.example:80")), qint16(1));
    QCOMPARE(Host2Index(QStringLiteral("beta:81")), qint16(3));
    expectScan(spellings({QStringLiteral("alpha.example:80"), QStringLiteral("beta:81"), QStringLiteral("straße:82"),
                          QStringLiteral("gamma:80")}));
}

void TestUnitKeys::deleteShiftsLaterUnits()
{
    const QStringList hosts = {QStringLiteral("one"), QStringLiteral("Two"), QStringLiteral("THREE"),
                               QStringLiteral("four")};
    for (const QString& host : hosts)
        QVERIFY(CreateLocation(host, QStringLiteral("80"), QString()));
    QStringList keys;
    for (const QString& host : hosts)
        keys << host + QStringLiteral(":80");

    QVERIFY(DeleteLocation(Host2Index(QStringLiteral("two:80"))));
    QCOMPARE(Meters.size(), 3);
    QCOMPARE(Host2Index(QStringLiteral("two:80")), qint16(-1));
    QCOMPARE(Host2Index(QStringLiteral("three:80")), qint16(1));
    QCOMPARE(Host2Index(QStringLiteral("FOUR:80")), qint16(2));
    QCOMPARE(Host2Index(QString::fromLatin1(kRemoveMeKey)), qint16(-1));
    expectScan(spellings(keys));

    // Deleting all of them leaves the placeholder, found by the empty key only.
    while (Meters.size() > 1 || !Meters[0]->HostPortIDx().isEmpty())
        QVERIFY(DeleteLocation(0));
    QCOMPARE(Host2Index(QString()), qint16(0));
    expectScan(spellings(keys));
}

void TestUnitKeys::reloadWithKeysDifferingInCase()
{
    // A hand-edited file may name one unit twice: the first wins, as a scan from the top finds.
    QByteArray file = mainRectRecord();
    for (const QByteArray key : {"host-a:80", "Host-B:80", "HOST-A:80", "host-c:80"})
        file += frameRecord("[NEWHOST]" + key);
    QFile out(g_WorkspaceFile);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(file);
    out.close();

    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 4);
    QCOMPARE(Host2Index(QStringLiteral("host-a:80")), qint16(0));
    QCOMPARE(Host2Index(QStringLiteral("host-b:80")), qint16(1));
    QCOMPARE(Host2Index(QStringLiteral("Host-C:80")), qint16(3));

    // Once the first leaves that key, the second holder is found.
    Meters[0]->setHostPortIDx(QStringLiteral("elsewhere:80"));
    QCOMPARE(Host2Index(QStringLiteral("host-a:80")), qint16(2));
    QCOMPARE(Host2Index(QStringLiteral("ELSEWHERE:80")), qint16(0));
    expectScan(spellings({QStringLiteral("host-a:80"), QStringLiteral("host-b:80"), QStringLiteral("host-c:80"),
                          QStringLiteral("elsewhere:80")}));

    // Loading again replaces every unit: the old ones are not found by their keys any more.
    file = mainRectRecord();
    for (const QByteArray key : {"host-c:80", "host-d:80"})
        file += frameRecord("[NEWHOST]" + key);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(file);
    out.close();
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Host2Index(QStringLiteral("host-c:80")), qint16(0));
    QCOMPARE(Host2Index(QStringLiteral("host-d:80")), qint16(1));
    expectScan(spellings({QStringLiteral("host-a:80"), QStringLiteral("host-b:80"), QStringLiteral("host-c:80"),
                          QStringLiteral("host-d:80"), QStringLiteral("elsewhere:80")}));
}

QTEST_GUILESS_MAIN(TestUnitKeys)
#include "tst_unitkeys.moc"
