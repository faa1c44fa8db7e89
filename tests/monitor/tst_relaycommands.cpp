// The queries and comments of the relay panel's commands.
#include "monitor/RelayCommands.h"
#include "tests/support/TestSeams.h"

#include <QTest>

// Registers RelayCommand with Qt's meta-type system, so that QTest::addColumn and QFETCH can carry
// whole commands through the data table.
Q_DECLARE_METATYPE(RelayCommand)

class TestRelayCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestSeams(); }
    void commands_data();
    void commands();
};

// The relay index passed in is zero-based in the query but one-based in the comment. For example,
// relayLatchCommand(2, false) gives param_sp=2 and "latch relay #3".
void TestRelayCommands::commands_data()
{
    QTest::addColumn<RelayCommand>("command");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("comment");

    // A false second argument latches (cmd_sp=c) and a true one unlatches (cmd_sp=o).
    QTest::newRow("latch relay 3") << relayLatchCommand(2, false) << "param_sp=2&cmd_sp=c"
                                   << "latch relay #3";
    QTest::newRow("unlatch relay 3") << relayLatchCommand(2, true) << "param_sp=2&cmd_sp=o"
                                     << "unlatch relay #3";
    // By the expected queries, relayLatched(2) acts as not latched and relayLatched(1) as latched.
    QTest::newRow("state 2 is not latched") << relayLatchCommand(0, relayLatched(2)) << "param_sp=0&cmd_sp=c"
                                            << "latch relay #1";
    QTest::newRow("state 1 is latched") << relayLatchCommand(5, relayLatched(1)) << "param_sp=5&cmd_sp=o"
                                        << "unlatch relay #6";
    QTest::newRow("toggle relay 1") << relayMomentaryCommand(0) << "param_sp=0&cmd_sp=m"
                                    << "toggle relay #1";
    // Lock and unlock share cmd_sp=v and differ only in param2_sp, which is 1 to lock and 0 to
    // unlock.
    QTest::newRow("lock relay 4") << relayLockCommand(3, true) << "param_sp=3&param2_sp=1&cmd_sp=v"
                                  << "lock relay #4";
    QTest::newRow("unlock relay 6") << relayLockCommand(5, false) << "param_sp=5&param2_sp=0&cmd_sp=v"
                                    << "unlock relay #6";
    QTest::newRow("unlock relay 1") << relayLockCommand(0, false) << "param_sp=0&param2_sp=0&cmd_sp=v"
                                    << "unlock relay #1";
}

void TestRelayCommands::commands()
{
    QFETCH(RelayCommand, command);
    QFETCH(QString, query);
    QFETCH(QString, comment);
    QCOMPARE(command.query, query);
    QCOMPARE(command.comment, comment);
}

// The commands need no widgets, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestRelayCommands)
#include "tst_relaycommands.moc"
