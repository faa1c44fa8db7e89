// The unit registry: adding, updating and deleting units, lookups and the main window caption.

#include "CoreTestSupport.h"
#include "mainwindow/UnitRows.h"

#include "core/Workspace.h"
#include "platform/VbTimer.h"
#include "unitlink/LocationLink.h"
#include "tests/support/ProgramServices.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTestServices(); }
    // init runs before every test function and again before each data row, so every case starts on
    // a new fixture; the tests rely on it beginning with the single placeholder slot at Meters[0]
    // and no list rows.
    void init() { fx = std::make_unique<CoreFixture>(); }
    // Dropping the fixture after each case means no unit, row or timer set by one test reaches the
    // next.
    void cleanup() { fx.reset(); }

    void add_firstUnitTakesPlaceholderSlot();
    void add_newUnitDefaults();
    void add_logFileNames_data();
    void add_logFileNames();
    void add_duplicateRefused_data();
    void add_duplicateRefused();
    void update_changesKeyAndReconnects();
    void update_duplicateRefused();
    void update_invalidIndexIgnored();
    void lookups();
    void caption_data();
    void caption();
    void delete_onlyUnitLeavesPlaceholder();
    void delete_reloadsRemainingUnits();
    void delete_invalidIndexDoesNothing_data();
    void delete_invalidIndexDoesNothing();
    void delete_failedSaveKeepsUnit();
    void selection_followsItsUnit();

private:
    // Counts only the message boxes recorded in the journal, so other journal kinds never disturb
    // the checks that a refusal told the user exactly once, or that nothing was shown.
    QList<ui::JournalEntry> notices() const
    {
        QList<ui::JournalEntry> out;
        for (const ui::JournalEntry& e : ui::journal()) {
            if (e.kind == QLatin1String("msgbox"))
                out.append(e);
        }
        return out;
    }
    std::unique_ptr<CoreFixture> fx;
};

// The first unit reuses the placeholder object rather than adding a slot, so Meters keeps size 1;
// only later units append a slot and a list row.
void TestRegistry::add_firstUnitTakesPlaceholderSlot()
{
    // A raw pointer is kept only to compare object identity after the create, not to use the
    // object.
    UnitState* placeholder = Meters[0];
    QVERIFY(CreateLocation(QStringLiteral("myhost"), QStringLiteral("80"), QStringLiteral("pw")));
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(Locations.size(), 1);
    QCOMPARE(Meters[0].data(), placeholder);
    // The key is host and port joined by a colon, and it is also the row's text.
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("myhost:80"));

    QVERIFY(CreateLocation(QStringLiteral("other"), QStringLiteral("8080"), QString()));
    QCOMPARE(Meters.size(), 2);
    QCOMPARE(Locations.size(), 2);
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("other:8080"));
    QCOMPARE(fx->list()->topLevelItemCount(), 2);
    QCOMPARE(fx->list()->topLevelItem(1)->text(0), QStringLiteral("other:8080"));
    QVERIFY(notices().isEmpty());
}

void TestRegistry::add_newUnitDefaults()
{
    // The port is stored as a number, so "0080" becomes "80" in the key and in the log file name.
    QVERIFY(CreateLocation(QStringLiteral("myhost"), QStringLiteral("0080"), QStringLiteral("pw")));
    UnitState* w = Meters[0];
    QCOMPARE(w->HostPortIDx(), QStringLiteral("myhost:80"));
    QCOMPARE(w->accPW(), QStringLiteral("pw"));
    QCOMPARE(w->accLevel(), qint16(0));
    QCOMPARE(w->timeoutCnt(), quint8(0));
    // A new unit starts with its counters at these values; update_changesKeyAndReconnects expects
    // the same values after an update.
    QCOMPARE(w->LblUpdateCounter(), qint16(30));
    QVERIFY(w->Connected());
    QCOMPARE(fx->list()->topLevelItem(0)->checkState(0), Qt::Checked);

    // Default logging record for a new unit; its subject line and file name are built from the
    // host as typed.
    const LogSettingsData& log = Locations[0].Logging;
    QCOMPARE(log.LogInt, qint16(180));
    QCOMPARE(log.LogSizeLimit, qint16(10240));
    QCOMPARE(log.LogDelInt, qint16(0));
    QCOMPARE(log.LogAutoPrint, quint8(0));
    QCOMPARE(log.LogAutoEmail, quint8(0));
    QCOMPARE(log.LogEmailAddr, QString());
    QCOMPARE(log.LogEmailSubj, QStringLiteral("Software Log delivery for myhost"));
    QCOMPARE(log.LogAlarmSym, (std::array<QString, 2>{QStringLiteral("*"), QStringLiteral("#")}));
    QVERIFY(!log.LogAppendMarkers);
    QVERIFY(log.LogFormat[0].startsWith(QStringLiteral("<html>")));
    QVERIFY(log.LogFormat[1].contains(QStringLiteral("%timestamp")));
    QCOMPARE(log.LogFile, g_DataFolder + QStringLiteral("/myhost_80 Software Log.html"));

    // A successful create both marks the workspace unsaved and leaves the download timer running.
    QVERIFY(g_WorkspaceDirty);
    QVERIFY(fx->main->tmrDownload->Enabled());
}

void TestRegistry::add_logFileNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("logName");
    QTest::newRow("free name") << QStringLiteral("myhost") << QStringList()
                               << QStringLiteral("myhost_80 Software Log.html");
    // When the default log name already exists in the data folder, " (1)" is put before the
    // extension rather than reusing the file.
    QTest::newRow("name taken") << QStringLiteral("myhost")
                                << QStringList{QStringLiteral("myhost_80 Software Log.html")}
                                << QStringLiteral("myhost_80 Software Log (1).html");
    // A host typed with folder separators cannot place the log outside the data folder.
    QTest::newRow("slashes") << QStringLiteral("../../x") << QStringList()
                             << QStringLiteral(".._.._x_80 Software Log.html");
}

void TestRegistry::add_logFileNames()
{
    QFETCH(QString, host);
    QFETCH(QStringList, existing);
    QFETCH(QString, logName);
    // Creates the colliding files in the data folder before the unit is added, so the name search
    // sees them.
    for (const QString& name : existing)
        QVERIFY(writeBytes(g_DataFolder + QLatin1Char('/') + name, "x"));
    QVERIFY(CreateLocation(host, QStringLiteral("80"), QString()));
    QCOMPARE(Locations[0].Logging.LogFile, g_DataFolder + QLatin1Char('/') + logName);
}

// Rows show the duplicate check ignores host case and compares the port as a number: "MYHOST" with
// "080" matches "myhost:80".
void TestRegistry::add_duplicateRefused_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("same") << QStringLiteral("myhost") << QStringLiteral("80");
    QTest::newRow("other case") << QStringLiteral("MyHost") << QStringLiteral("80");
    QTest::newRow("same port number") << QStringLiteral("MYHOST") << QStringLiteral("080");
}

void TestRegistry::add_duplicateRefused()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QVERIFY(CreateLocation(QStringLiteral("myhost"), QStringLiteral("80"), QString()));
    // Dirty flag and journal are reset after the first create, so the checks below see only what
    // the refused call did.
    g_WorkspaceDirty = false;
    ui::clearJournal();

    QVERIFY(!CreateLocation(host, port, QStringLiteral("pw")));
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(fx->list()->topLevelItemCount(), 1);
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("myhost:80"));
    QVERIFY(!g_WorkspaceDirty);
    const QList<ui::JournalEntry> shown = notices();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QStringLiteral("Notification"));
    // The notice quotes the host as the caller typed it, not the stored key.
    QCOMPARE(shown[0].text, host + QStringLiteral(" already exists in the list.  Host not added."));
}

void TestRegistry::update_changesKeyAndReconnects()
{
    QVERIFY(CreateLocation(QStringLiteral("one"), QStringLiteral("80"), QStringLiteral("a")));
    QVERIFY(CreateLocation(QStringLiteral("two"), QStringLiteral("80"), QStringLiteral("b")));
    Locations[1].Logging.LogInt = 42;
    QTreeWidgetItem* row = fx->list()->topLevelItem(1);
    // The unit is disconnected and its counters changed first, so the checks below can show the
    // update reconnects it and puts every counter back to its start value.
    DisconnectLocation(row);
    Meters[1]->setAccLevel(3);
    Meters[1]->setTimeoutCnt(2);
    Meters[1]->setLblUpdateCounter(4);
    g_WorkspaceDirty = false;

    // The new key keeps the case as typed ("Two:8080"); the row, found through the same item
    // pointer, is renamed in place.
    QVERIFY(UpdateLocation(1, QStringLiteral("Two"), QStringLiteral("8080"), QStringLiteral("c")));
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("Two:8080"));
    QCOMPARE(Meters[1]->accPW(), QStringLiteral("c"));
    QCOMPARE(Meters[1]->accLevel(), qint16(0));
    QCOMPARE(Meters[1]->timeoutCnt(), quint8(0));
    QCOMPARE(Meters[1]->LblUpdateCounter(), qint16(30));
    QCOMPARE(row->text(0), QStringLiteral("Two:8080"));
    QCOMPARE(row->checkState(0), Qt::Checked);
    QVERIFY(Meters[1]->Connected());
    // Logging settings, including a changed interval, survive an update that changes the key.
    QCOMPARE(Locations[1].Logging.LogInt, qint16(42)); // the record is untouched
    QVERIFY(g_WorkspaceDirty);

    // A unit may change the case of its own key.
    QVERIFY(UpdateLocation(0, QStringLiteral("ONE"), QStringLiteral("80"), QStringLiteral("a")));
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("ONE:80"));
    QVERIFY(notices().isEmpty());
}

void TestRegistry::update_duplicateRefused()
{
    QVERIFY(CreateLocation(QStringLiteral("one"), QStringLiteral("80"), QStringLiteral("a")));
    QVERIFY(CreateLocation(QStringLiteral("two"), QStringLiteral("80"), QStringLiteral("b")));
    ui::clearJournal();
    // The duplicate check on update compares against other units case-insensitively and uses the
    // same "Host not added" text as a create; unit, password and row stay unchanged.
    QVERIFY(!UpdateLocation(1, QStringLiteral("ONE"), QStringLiteral("80"), QStringLiteral("x")));
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("two:80"));
    QCOMPARE(Meters[1]->accPW(), QStringLiteral("b"));
    QCOMPARE(fx->list()->topLevelItem(1)->text(0), QStringLiteral("two:80"));
    QCOMPARE(notices().size(), 1);
    QCOMPARE(notices()[0].text, QStringLiteral("ONE already exists in the list.  Host not added."));
}

void TestRegistry::update_invalidIndexIgnored()
{
    QVERIFY(CreateLocation(QStringLiteral("one"), QStringLiteral("80"), QString()));
    g_WorkspaceDirty = false;
    // With one unit, index 1 is past the end and -1 is negative; both are refused without touching
    // the dirty flag.
    QVERIFY(!UpdateLocation(1, QStringLiteral("x"), QStringLiteral("80"), QString()));
    QVERIFY(!UpdateLocation(-1, QStringLiteral("x"), QStringLiteral("80"), QString()));
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("one:80"));
    QVERIFY(!g_WorkspaceDirty);
}

void TestRegistry::lookups()
{
    // Before any unit exists, the empty key matches the placeholder at index 0.
    QCOMPARE(Host2Index(QString()), qint16(0)); // the placeholder
    QCOMPARE(Host2Index(QStringLiteral("myhost:80")), qint16(-1));
    QVERIFY(isValidIDx(0));

    QVERIFY(CreateLocation(QStringLiteral("myhost"), QStringLiteral("80"), QString()));
    QVERIFY(CreateLocation(QStringLiteral("b"), QStringLiteral("1"), QString()));
    // Lookup ignores case but needs the full host:port key; a bare host such as "myhost" finds
    // nothing.
    QCOMPARE(Host2Index(QStringLiteral("MYHOST:80")), qint16(0));
    QCOMPARE(Host2Index(QStringLiteral("B:1")), qint16(1));
    // Once units fill the slots, no slot has the empty key any more.
    QCOMPARE(Host2Index(QString()), qint16(-1));
    QCOMPARE(Host2Index(QStringLiteral("myhost")), qint16(-1));
    QVERIFY(isValidIDx(1));
    QVERIFY(!isValidIDx(2));
    QVERIFY(!isValidIDx(-1));

    // After eraseRegistry not even slot 0 exists, so index 0 is invalid and the empty key is not
    // found.
    eraseRegistry();
    QVERIFY(!isValidIDx(0));
    QCOMPARE(Host2Index(QString()), qint16(-1));
}

// The caption is the program name and version followed by the workspace file name alone in
// brackets, with '*' after it when unsaved; both '/' and '\' count as separators, and no file
// gives "[]".
void TestRegistry::caption_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("caption");
    QTest::newRow("dirty") << QStringLiteral("/w/site.wsw") << true
                           << QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw*]");
    QTest::newRow("clean") << QStringLiteral("/w/site.wsw") << false
                           << QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw]");
    QTest::newRow("backslashes") << QStringLiteral("c:\\w\\site.wsw") << false
                                 << QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw]");
    QTest::newRow("none") << QString() << false << QStringLiteral("Silence Vardeck Quorrel v1.3.35 []");
}

void TestRegistry::caption()
{
    QFETCH(QString, file);
    QFETCH(bool, dirty);
    QFETCH(QString, caption);
    // The caption reads these two globals when UpdateMainCaption runs, so they are set before the
    // call.
    g_WorkspaceFile = file;
    g_WorkspaceDirty = dirty;
    UpdateMainCaption();
    QCOMPARE(fx->main->windowTitle(), caption);
}

// Deleting the only unit puts back an empty placeholder, empties the list and saves at once; the
// title losing its '*' shows the save cleared the dirty flag.
void TestRegistry::delete_onlyUnitLeavesPlaceholder()
{
    g_WorkspaceFile = fx->home.path() + QStringLiteral("/site.wsw");
    QVERIFY(CreateLocation(QStringLiteral("myhost"), QStringLiteral("80"), QStringLiteral("pw")));
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw*]"));
    // A guarded pointer lets the test accept either outcome for the removed object: destroyed
    // (null) or left inert.
    QPointer<UnitState> removed = Meters[0].data();

    QVERIFY(DeleteLocation(0));
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(Meters[0]->HostPortIDx(), QString());
    QCOMPARE(fx->list()->topLevelItemCount(), 0);
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw]"));
    // The workspace written by the delete holds no unit record.
    QVERIFY(!readBytes(g_WorkspaceFile).contains("[NEWHOST]"));
    QVERIFY(fx->main->tmrDownload->Enabled());
    QVERIFY(!removed || removed->isInert());
}

void TestRegistry::delete_reloadsRemainingUnits()
{
    g_WorkspaceFile = fx->home.path() + QStringLiteral("/site.wsw");
    QVERIFY(CreateLocation(QStringLiteral("a"), QStringLiteral("80"), QStringLiteral("pa")));
    QVERIFY(CreateLocation(QStringLiteral("b"), QStringLiteral("80"), QStringLiteral("pb")));
    QVERIFY(CreateLocation(QStringLiteral("c"), QStringLiteral("80"), QStringLiteral("pc")));
    // Unit c is disconnected first, so the reload after the delete must carry its unchecked state
    // over to the shifted row.
    DisconnectLocation(fx->list()->topLevelItem(2));

    // Deleting index 1 shifts c down to index 1 with its password and state intact, and the save
    // clears the dirty flag.
    QVERIFY(DeleteLocation(1));
    QCOMPARE(Meters.size(), 2);
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("a:80"));
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("c:80"));
    QCOMPARE(Meters[1]->accPW(), QStringLiteral("pc"));
    QCOMPARE(fx->list()->topLevelItemCount(), 2);
    QCOMPARE(fx->list()->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(fx->list()->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QCOMPARE(Host2Index(QStringLiteral("b:80")), qint16(-1));
    QVERIFY(!g_WorkspaceDirty);
}

void TestRegistry::delete_invalidIndexDoesNothing_data()
{
    // Every row is out of range: with one unit only index 0 is valid, and with no unit even 0
    // holds only the placeholder.
    QTest::addColumn<int>("index");
    QTest::newRow("negative") << -1;
    QTest::newRow("past the end") << 1;
    QTest::newRow("placeholder") << 0;
}

void TestRegistry::delete_invalidIndexDoesNothing()
{
    QFETCH(int, index);
    g_WorkspaceFile = fx->home.path() + QStringLiteral("/site.wsw");
    // The placeholder row creates no unit, so index 0 is still refused there.
    if (index != 0)
        QVERIFY(CreateLocation(QStringLiteral("a"), QStringLiteral("80"), QString()));
    // The timer is switched on beforehand so the check below shows a refused delete leaves it
    // running.
    fx->main->tmrDownload->setEnabled(true);
    QVERIFY(!DeleteLocation(qint16(index)));
    // A refused delete never saves: the workspace file is not even created.
    QVERIFY(!QFile::exists(g_WorkspaceFile));
    QVERIFY(fx->main->tmrDownload->Enabled());
}

void TestRegistry::delete_failedSaveKeepsUnit()
{
    // The workspace is a file whose name leaves no room for the save's temporary file beside it:
    // the save cannot succeed, for any user. (A workspace in a folder that is gone would be saved to
    // the data folder instead.)
    g_WorkspaceFile = fx->home.path() + QLatin1Char('/') + QString(251, QLatin1Char('w'));
    {
        // The file is created empty so the workspace path exists and the save targets this folder.
        QFile existing(g_WorkspaceFile);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    QVERIFY(CreateLocation(QStringLiteral("a"), QStringLiteral("80"), QString()));
    QVERIFY(CreateLocation(QStringLiteral("b"), QStringLiteral("80"), QString()));
    UnitState* b = Meters[1];
    // When the save fails, the delete is undone: the same object stays in its slot with its key,
    // row and running e-mail timer, and the workspace stays unsaved.
    QVERIFY(!DeleteLocation(1));
    QCOMPARE(Meters.size(), 2);
    QCOMPARE(Meters[1].data(), b);
    QCOMPARE(b->HostPortIDx(), QStringLiteral("b:80"));
    QVERIFY(b->tmrProcessEmails->Enabled());
    QCOMPARE(fx->list()->topLevelItemCount(), 2);
    QVERIFY(g_WorkspaceDirty);
    QVERIFY(fx->main->tmrDownload->Enabled());
    // Nothing was written to the data folder in place of the workspace.
    QCOMPARE(QDir(g_DataFolder).entryList(QDir::Files), QStringList());
}

// The selected row is held as its unit's key: it follows the unit to a new key and reads as no
// row once the unit's row is gone.
void TestRegistry::selection_followsItsUnit()
{
    QVERIFY(CreateLocation(QStringLiteral("a"), QStringLiteral("80"), QString()));
    QVERIFY(CreateLocation(QStringLiteral("b"), QStringLiteral("80"), QString()));
    QTreeWidgetItem* b = fx->list()->topLevelItem(1);
    selectUnitRow(b);
    // g_SelItem stores the unit's key, not the item.
    QCOMPARE(g_SelItem.key(), QStringLiteral("b:80"));
    QVERIFY(UpdateLocation(1, QStringLiteral("c"), QStringLiteral("81"), QString()));
    // After the key changes, the selection resolves to the same item, now showing the new key.
    QCOMPARE(selectedUnitRow(), b);
    QCOMPARE(selectedUnitRow()->text(0), QStringLiteral("c:81"));
    // Deleting the item takes it out of the tree, so the stored key no longer finds a row.
    delete b;
    QVERIFY(selectedUnitRow() == nullptr);
    // Assigning nullptr clears the stored key to the empty string.
    g_SelItem = nullptr;
    QCOMPARE(g_SelItem.key(), QString());
}

// QTEST_MAIN builds the application object the widgets need, then runs the private slots in
// declaration order, each between init and cleanup.
QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
