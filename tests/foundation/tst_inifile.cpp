// The settings file: private-profile reading rules and in-place writes.
#include "platform/AnsiCodec.h"
#include "TempFolders.h"
#include "core/ErrorLog.h"
#include "core/IniFile.h"
#include "core/modMain.h"
#include "platform/SystemErrors.h"
#include "tests/support/TestSeams.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTest>

#include <cerrno>

class TestIniFile : public QObject {
    Q_OBJECT

private:
    TempFolders m_folders;

    void writeRaw(const QByteArray& bytes, const QString& path = QString())
    {
        QFile f(path.isEmpty() ? g_SettingsIni : path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readRaw(const QString& path = QString())
    {
        QFile f(path.isEmpty() ? g_SettingsIni : path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString errorLog()
    {
        QFile f(errorLogPath());
        return f.open(QIODevice::ReadOnly) ? fromAnsiOrUtf8Lines(f.readAll()) : QString();
    }

    // Writes `before` as the settings file, in which `seenKey` must read `seen`, then `value` to `key`
    // in [KELVOGUI]: the file must then hold `after`, and `key` read back as `value`.
    void writeOver(const QByteArray& before, const QString& seenKey, const QString& seen, const QString& key,
                   const QString& value, const QByteArray& after)
    {
        writeRaw(before);
        QCOMPARE(ReadINI("KELVOGUI", seenKey), seen);
        QVERIFY(WriteINI("KELVOGUI", key, value) != 0);
        QCOMPARE(readRaw(), after);
        QCOMPARE(ReadINI("KELVOGUI", key), value);
    }

    // The error log's messages, without the header and the version and time in front of each.
    QStringList messages()
    {
        QStringList found;
        for (const QString& line : errorLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(2))
            found.append(line.section(QLatin1Char(' '), 3));
        return found;
    }

private slots:
    void initTestCase() { installTestSeams(); }
    void init() { m_folders.reset(); }

    void missingFileReadsEmpty()
    {
        QCOMPARE(ReadINI("KELVOGUI", "ScanInterval"), QString());
        QVERIFY(!QFile::exists(g_SettingsIni));
        // A first run: nothing to tell.
        QCOMPARE(errorLog(), QString());
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QByteArray basic = "[KELVOGUI]\r\nScanInterval=1000\r\nForceConnect=1\r\n";
        QTest::newRow("plain") << basic << "KELVOGUI"
                               << "ScanInterval"
                               << "1000";
        QTest::newRow("key case") << basic << "KELVOGUI"
                                  << "scaninterval"
                                  << "1000";
        QTest::newRow("section case") << basic << "kelvogui"
                                      << "ForceConnect"
                                      << "1";
        QTest::newRow("missing key") << basic << "KELVOGUI"
                                     << "LoadOPT"
                                     << "";
        QTest::newRow("missing section") << basic << "OTHER"
                                         << "ScanInterval"
                                         << "";
        QTest::newRow("blanks around key and value")
            << QByteArray("[KELVOGUI]\r\n  scaninterval  =   1000  \r\n") << "KELVOGUI"
            << "ScanInterval"
            << "1000";
        QTest::newRow("double quotes stripped") << QByteArray("[KELVOGUI]\r\nScanInterval = \"1000\"\r\n") << "KELVOGUI"
                                                << "ScanInterval"
                                                << "1000";
        QTest::newRow("single quotes stripped")
            << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE='/a b/c.wsw'\r\n") << "KELVOGUI"
            << "LoadCONSTFILE"
            << "/a b/c.wsw";
        QTest::newRow("unmatched quote kept") << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=\"abc\r\n") << "KELVOGUI"
                                              << "LoadCONSTFILE"
                                              << "\"abc";
        QTest::newRow("inner quotes kept") << QByteArray("[KELVOGUI]\r\nX=a \"b\" c\r\n") << "KELVOGUI"
                                           << "X"
                                           << "a \"b\" c";
        QTest::newRow("first duplicate wins") << QByteArray("[KELVOGUI]\r\nLoadOPT=1\r\nloadopt=2\r\n") << "KELVOGUI"
                                              << "LoadOPT"
                                              << "1";
        QTest::newRow("first duplicate section wins")
            << QByteArray("[KELVOGUI]\r\nLoadOPT=1\r\n[KELVOGUI]\r\nLoadOPT=2\r\nScanInterval=9\r\n") << "KELVOGUI"
            << "ScanInterval"
            << "";
        QTest::newRow("key of another section")
            << QByteArray("[OTHER]\r\nLoadOPT=5\r\n[KELVOGUI]\r\nScanInterval=300\r\n") << "KELVOGUI"
            << "LoadOPT"
            << "";
        QTest::newRow("equals sign in the value")
            << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=/a=b.wsw\r\n") << "KELVOGUI"
            << "LoadCONSTFILE"
            << "/a=b.wsw";
        QTest::newRow("LF line ends") << QByteArray("[KELVOGUI]\nLoadOPT=2\n") << "KELVOGUI"
                                      << "LoadOPT"
                                      << "2";
        QTest::newRow("no final line end") << QByteArray("[KELVOGUI]\r\nLoadOPT=2") << "KELVOGUI"
                                           << "LoadOPT"
                                           << "2";
        QTest::newRow("windows-1252 value")
            << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=/data/\xE9t\xE9 \x80.wsw\r\n") << "KELVOGUI"
            << "LoadCONSTFILE" << QStringLiteral("/data/été €.wsw");
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        writeRaw(content);
        QCOMPARE(ReadINI(section, key), value);
        QCOMPARE(ReadINI(section, key, g_SettingsIni), value);
    }

    // Linux paths are often longer than 254 characters: the whole value comes back.
    void longValueReadWhole()
    {
        const QString path = QLatin1Char('/') + QString(400, QLatin1Char('d')) + QStringLiteral("/ws.wsw");
        QVERIFY(WriteINI("KELVOGUI", "LoadLASTFILE", path) != 0);
        QCOMPARE(ReadINI("KELVOGUI", "LoadLASTFILE"), path);
    }

    void firstWriteCreatesFileAndSection()
    {
        QVERIFY(WriteINI("KELVOGUI", "LoadLASTFILE", "/home/op/data/Untitled.wsw") != 0);
        QCOMPARE(readRaw(), QByteArray("[KELVOGUI]\r\nLoadLASTFILE=/home/op/data/Untitled.wsw\r\n"));
        QVERIFY(WriteINI("KELVOGUI", "ForceConnect", "1") != 0);
        QCOMPARE(readRaw(), QByteArray("[KELVOGUI]\r\nLoadLASTFILE=/home/op/data/Untitled.wsw\r\nForceConnect=1\r\n"));
    }

    // A section name with blanks around it is the section of its trimmed name, for reading and
    // writing alike: a second write replaces the first instead of adding another section.
    void sectionNameBlanksIgnored()
    {
        QVERIFY(WriteINI(" KELVOGUI ", "LoadOPT", "1") != 0);
        QVERIFY(WriteINI("KELVOGUI\t", "LoadOPT", "2") != 0);
        QCOMPARE(readRaw(), QByteArray("[KELVOGUI]\r\nLoadOPT=2\r\n"));
        QCOMPARE(ReadINI(" KELVOGUI", "LoadOPT"), QStringLiteral("2"));
        QCOMPARE(ReadINI("kelvogui ", "LoadOPT"), QStringLiteral("2"));
    }

    // A write replaces the key's line where it stands and leaves every other byte alone.
    void rewriteInPlace_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        const QByteArray file = "; kept comment\r\n[Other]\r\nScanInterval=5\r\n\r\n[KELVOGUI]\r\n"
                                "LoadOPT = 1\r\n  ScanInterval = \"300\"  \r\nForceConnect=0\n\r\n[Tail]\r\nx=y";
        QTest::newRow("replace value keeps the rest")
            << file << "scaninterval"
            << "100"
            << QByteArray("; kept comment\r\n[Other]\r\nScanInterval=5\r\n\r\n[KELVOGUI]\r\n"
                          "LoadOPT = 1\r\nscaninterval=100\r\nForceConnect=0\n\r\n[Tail]\r\nx=y");
        QTest::newRow("new key goes after the section's last line")
            << file << "LoadCONSTFILE"
            << "/w s.wsw"
            << QByteArray("; kept comment\r\n[Other]\r\nScanInterval=5\r\n\r\n[KELVOGUI]\r\n"
                          "LoadOPT = 1\r\n  ScanInterval = \"300\"  \r\nForceConnect=0\n"
                          "LoadCONSTFILE=/w s.wsw\r\n\r\n[Tail]\r\nx=y");
        QTest::newRow("new section at the end") << QByteArray("[Other]\r\na=b") << "LoadOPT"
                                                << "2" << QByteArray("[Other]\r\na=b\r\n[KELVOGUI]\r\nLoadOPT=2\r\n");
        QTest::newRow("file with LF endings keeps them")
            << QByteArray("[KELVOGUI]\nLoadOPT=1\n") << "ForceConnect"
            << "1" << QByteArray("[KELVOGUI]\nLoadOPT=1\nForceConnect=1\n");
        QTest::newRow("empty value") << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=/x\r\n") << "LoadCONSTFILE"
                                     << "" << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=\r\n");
        QTest::newRow("windows-1252 written") << QByteArray() << "LoadCONSTFILE" << QStringLiteral("/été €")
                                              << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=/\xE9t\xE9 \x80\r\n");
    }
    void rewriteInPlace()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            writeRaw(before);
        QVERIFY(WriteINI("KELVOGUI", key, value) != 0);
        QCOMPARE(readRaw(), after);
        QCOMPARE(ReadINI("KELVOGUI", key), value);
    }

    // A section name given with blanks around it is the same section: written into, read back,
    // never added a second time.
    void paddedSectionNameWritesInPlace()
    {
        writeRaw("[KELVOGUI]\r\nLoadOPT=1\r\n");
        for (int i = 0; i < 3; ++i)
            QVERIFY(WriteINI("  KELVOGUI ", "LoadOPT", QString::number(i)) != 0);
        QCOMPARE(readRaw(), QByteArray("[KELVOGUI]\r\nLoadOPT=2\r\n"));
        QCOMPARE(ReadINI(" KELVOGUI\t", "LoadOPT"), QStringLiteral("2"));
        QVERIFY(WriteINI(" New ", "a", "b") != 0);
        QVERIFY(WriteINI("New  ", "a", "c") != 0);
        QCOMPARE(readRaw(), QByteArray("[KELVOGUI]\r\nLoadOPT=2\r\n[New]\r\na=c\r\n"));
    }

    // A line break in a value (Linux file names may hold one) or "=" / brackets in a key would
    // write lines of their own, such as "ForceConnect=1": refused, logged, file untouched.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("LF in value") << "LoadLASTFILE"
                                     << "/tmp/x\nForceConnect=1";
        QTest::newRow("CR in value") << "LoadLASTFILE"
                                     << "/tmp/x\rForceConnect=1";
        QTest::newRow("equals in key") << "ForceConnect=1\r\nX"
                                       << "1";
        QTest::newRow("equals in key, no break") << "A=B"
                                                 << "1";
        QTest::newRow("open bracket in key") << "[Other"
                                             << "1";
        QTest::newRow("close bracket in key") << "Other]"
                                              << "1";
        QTest::newRow("empty key") << ""
                                   << "1";
    }
    void refusedWrites()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before = "[KELVOGUI]\r\nLoadOPT=1\r\n";
        writeRaw(before);
        QCOMPARE(WriteINI("KELVOGUI", key, value), qint16(0));
        QCOMPARE(readRaw(), before);
        QVERIFY(errorLog().contains(
            "Error 5 (Invalid procedure call or argument) in procedure WriteINI of Module modMain on line 20"));
    }

    void explicitFileArgument()
    {
        const QString other = m_folders.file("other.ini");
        QVERIFY(WriteINI("S", "K", "v", other) != 0);
        QCOMPARE(ReadINI("S", "K", other), QStringLiteral("v"));
        QVERIFY(!QFile::exists(g_SettingsIni));
        QCOMPARE(readRaw(other), QByteArray("[S]\r\nK=v\r\n"));
    }

    void writeSweepsLeftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("justMade"); // made a moment ago; else it dates from the day before
        QTest::addColumn<bool>("removed");
        const QString ours = QStringLiteral("Settings.ini.tessaro-save-");
        const QByteArray whole = "[KELVOGUI]\r\nLoadOPT=1\r\nScanInterval=200\r\n";

        // What a write of this program cut off leaves.
        QTest::newRow("whole file") << ours + "Ab3dEf" << whole << false << true;
        QTest::newRow("cut off before writing") << ours + "ZZZZzZ" << QByteArray() << false << true;
        QTest::newRow("cut off in a line") << ours + "a1Cd9f" << whole.left(17) << false << true;
        QTest::newRow("cut off in the header") << ours + "000000" << QByteArray("[KELV") << false << true;
        QTest::newRow("cut off between CR and LF") << ours + "QwErTy" << whole.left(11) << false << true;
        QTest::newRow("line feeds, blank lines, two sections")
            << ours + "RUXbqX" << QByteArray("[KELVOGUI]\n\nLoadOPT=1\n[Other]\nKey = value\n") << false << true;
        QTest::newRow("whole file, written a moment ago") << ours + "NewOne" << whole << true << true;
        // A file that began with UTF-8's byte-order mark is written back with it.
        QTest::newRow("whole file after the mark") << ours + "BomBom"
                                                   << "\xEF\xBB\xBF" + whole << false << true;
        QTest::newRow("cut off in the mark") << ours + "BomCut" << QByteArray("\xEF\xBB") << false << true;
        QTest::newRow("whole file after two marks") << ours + "BomTwo"
                                                    << "\xEF\xBB\xBF\xEF\xBB\xBF" + whole << false << true;
        QTest::newRow("cut off in the second mark")
            << ours + "BomCt2" << QByteArray("\xEF\xBB\xBF\xEF") << false << true;
        // Byte 85 is an ellipsis in 8-bit text, and a tab may stand in a value.
        QTest::newRow("8-bit ellipsis and a tab")
            << ours + "Ansi85" << QByteArray("[KELVOGUI]\r\nK=a\x85\tb\r\n") << false << true;

        // The operator's, or not of this writer's form.
        QTest::newRow("a save just made") << ours + "JstMde" << QByteArray() << true << false;
        QTest::newRow("notes") << ours + "Notes1" << QByteArray("Notes on the settings\r\n") << false << false;
        QTest::newRow("a comment") << ours + "Cmmnt1" << QByteArray("[KELVOGUI]\r\n; mine\r\nLoadOPT=1\r\n") << false
                                   << false;
        QTest::newRow("a comment after the mark")
            << ours + "BomCmt" << QByteArray("\xEF\xBB\xBF; mine\r\n[KELVOGUI]\r\n") << false << false;
        QTest::newRow("a UTF-16 mark") << ours + "Utf16X" << QByteArray("\xFF\xFE[\0K\0", 6) << false << false;
        QTest::newRow("a line of no such form")
            << ours + "NoForm" << QByteArray("[KELVOGUI]\r\nLoadOPT\r\nScanInterval=200\r\n") << false << false;
        QTest::newRow("control characters")
            << ours + "Binary" << QByteArray("[KELVOGUI]\r\nK=\x01\x02\r\n", 19) << false << false;
        // U+0085 (a line break to some readers) in a UTF-8 line.
        QTest::newRow("next-line control")
            << ours + "Nel085" << QByteArray("[KELVOGUI]\r\nK=a\xC2\x85\r\n") << false << false;
        QTest::newRow("earlier pattern") << QStringLiteral("Settings.ini.Ab3dEf") << whole << false << false;
        QTest::newRow("another file's") << QStringLiteral("Other.ini.tessaro-save-Ab3dEf") << whole << false << false;
        QTest::newRow("seven characters") << ours + "Ab3dEf7" << whole << false << false;
    }

    // A write of the settings file removes what a write of it cut off left beside it, and tells the
    // error log; every other file stays byte for byte.
    void writeSweepsLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, justMade);
        QFETCH(bool, removed);
        writeRaw("[KELVOGUI]\r\nLoadOPT=0\r\n");
        const QString leftover = m_folders.file(name);
        writeRaw(bytes, leftover);
        if (!justMade) {
            QFile f(leftover);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        QVERIFY(WriteINI("KELVOGUI", "LoadOPT", "1") != 0);
        QCOMPARE(ReadINI("KELVOGUI", "LoadOPT"), QStringLiteral("1"));
        QCOMPARE(QFile::exists(leftover), !removed);
        if (!removed)
            QCOMPARE(readRaw(leftover), bytes);
        const QString log = errorLog();
        QCOMPARE(log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2")
                                  .arg(leftover, g_SettingsIni)),
                 removed);
        QCOMPARE(log.count(QStringLiteral("Removed ")), removed ? 1 : 0);
    }

    void unwritableFileReportsFailure()
    {
        QCOMPARE(WriteINI("KELVOGUI", "LoadOPT", "1", m_folders.file("no/such/folder/Settings.ini")), qint16(0));
    }

    void failedWritesTold_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("told");
        // Steps, in order: F a write that fails (the settings folder is gone), W one that works,
        // L another line in the error log, X the shutdown begins.
        const QString running = QStringLiteral("Settings not saved to %1: %2");
        const QString atExit = QStringLiteral("Settings not saved to %1 at exit: %2");
        QTest::newRow("one failed write") << "F" << QStringList{running};
        QTest::newRow("the options window's four writes fail") << "FFFF" << QStringList{running};
        QTest::newRow("failing on, other lines between") << "FLFLF" << QStringList{running};
        QTest::newRow("failing again after a write that worked") << "FWLF" << QStringList{running, running};
        // The error log drops a line that its last line already says.
        QTest::newRow("failing again, nothing logged since") << "FWF" << QStringList{running};
        QTest::newRow("failing on at exit") << "FFXFF" << QStringList{running, atExit};
        QTest::newRow("failing at exit only") << "WXFFF" << QStringList{atExit};
    }

    // A failed write leaves the file as it was and the error log says so: once for a run of failed
    // writes, again after one that worked, and once more at exit, where the last workspace is
    // written for the next start to load.
    void failedWritesTold()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, told);
        const QString folder = m_folders.file("settings");
        g_SettingsIni = folder + QStringLiteral("/Settings.ini");
        const QString reason = QStringLiteral("its folder cannot be opened (%1)").arg(systemErrorText(ENOENT));
        QByteArray kept;
        int n = 0;
        for (const QChar step : steps) {
            const QString value = QString::number(++n);
            switch (step.toLatin1()) {
            case 'F':
                QVERIFY(QDir(folder).removeRecursively());
                QCOMPARE(WriteINI("KELVOGUI", "LoadOPT", value), qint16(0));
                break;
            case 'W':
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(WriteINI("KELVOGUI", "LoadOPT", value) != 0);
                QCOMPARE(ReadINI("KELVOGUI", "LoadOPT"), value);
                break;
            case 'L':
                LogError(QStringLiteral("Error 5 (Invalid procedure call or argument) in procedure Step%1 of Module "
                                        "modMain on line 10")
                             .arg(n));
                break;
            case 'X':
                g_AppClosing = true;
                break;
            }
        }
        QStringList naming;
        for (const QString& line : errorLog().split(QStringLiteral("\r\n")))
            if (line.contains(g_SettingsIni))
                naming.append(line.section(QLatin1Char(' '), 3));
        for (QString& line : told)
            line = line.arg(g_SettingsIni, reason);
        QCOMPARE(naming, told);
    }

    // UTF-8 with a byte-order mark, as editors save it: the mark hides nothing, lines are read and
    // written as UTF-8, and the mark stays.
    void utf8Mark_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("read");  // the value read before the write
        QTest::addColumn<QString>("value"); // written, then read back
        QTest::addColumn<QByteArray>("after");
        const QByteArray mark = "\xEF\xBB\xBF";
        QTest::newRow("first line's section") << mark + "[KELVOGUI]\r\nScanInterval=1000\r\nLoadOPT=1\r\n"
                                              << "ScanInterval"
                                              << "1000"
                                              << "500" << mark + "[KELVOGUI]\r\nScanInterval=500\r\nLoadOPT=1\r\n";
        QTest::newRow("new key in the section") << mark + "[KELVOGUI]\nLoadOPT=1\n"
                                                << "ForceConnect"
                                                << ""
                                                << "1" << mark + "[KELVOGUI]\nLoadOPT=1\nForceConnect=1\n";
        QTest::newRow("mark alone") << mark << "LoadOPT"
                                    << ""
                                    << "2" << mark + "[KELVOGUI]\r\nLoadOPT=2\r\n";
        QTest::newRow("UTF-8 value") << mark
                                            + "[KELVOGUI]\r\nLoadCONSTFILE=/data/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.wsw\r\n"
                                     << "LoadCONSTFILE" << QStringLiteral("/data/été €.wsw")
                                     << QStringLiteral("/data/Zürich \u4E2D.wsw")
                                     << mark + "[KELVOGUI]\r\nLoadCONSTFILE=/data/Z\xC3\xBCrich \xE4\xB8\xAD.wsw\r\n";
        // Without the mark, as the editors here save it: the same bytes are UTF-8 too, and so is the
        // new value.
        QTest::newRow("no mark: UTF-8 lines")
            << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=/data/\xC3\xA9t\xC3\xA9.wsw\r\n") << "LoadCONSTFILE"
            << QStringLiteral("/data/été.wsw") << QStringLiteral("/data/Zürich.wsw")
            << QByteArray("[KELVOGUI]\r\nLoadCONSTFILE=/data/Z\xC3\xBCrich.wsw\r\n");
        // Saved as UTF-8 twice over by an editor: the earlier version read it, and so does this one;
        // the marks stay as they were.
        QTest::newRow("two marks") << mark + mark + "[KELVOGUI]\r\nScanInterval=1000\r\nLoadOPT=1\r\n"
                                   << "ScanInterval"
                                   << "1000"
                                   << "500" << mark + mark + "[KELVOGUI]\r\nScanInterval=500\r\nLoadOPT=1\r\n";
        QTest::newRow("three marks, a new key") << mark + mark + mark + "[KELVOGUI]\nLoadOPT=1\n"
                                                << "LoadOPT"
                                                << "1"
                                                << "2" << mark + mark + mark + "[KELVOGUI]\nLoadOPT=2\n";
        // Only at the very beginning is it a mark.
        QTest::newRow("mark on a later line")
            << QByteArray("[Other]\r\n\xEF\xBB\xBF[KELVOGUI]\r\nLoadOPT=1\r\n") << "LoadOPT"
            << ""
            << "2" << QByteArray("[Other]\r\n\xEF\xBB\xBF[KELVOGUI]\r\nLoadOPT=1\r\n[KELVOGUI]\r\nLoadOPT=2\r\n");
    }
    void utf8Mark()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, read);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeOver(before, key, read, key, value, after);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(errorLog(), QString());
    }

    // Each line is read in its own form, whatever the others hold, and a write changes the one line
    // of its key. A value 8-bit text cannot hold turns a file of 8-bit lines into UTF-8 with the
    // mark, each line saying what it said. A file that also holds a line of UTF-8, which may be an
    // earlier version's 8-bit line too, gets no mark: every line the write did not change keeps its
    // bytes and every reading it had.
    void linesOfMixedForms_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // written, then read back
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("otherKey"); // a line the write did not change, read after it
        QTest::addColumn<QString>("otherValue");
        const QByteArray mark = "\xEF\xBB\xBF";
        const QString counters = QStringLiteral("/data/Zählerstände.wsw");
        // An editor saved the file as UTF-8 with the mark; an earlier version appended its line in 8-bit.
        const QByteArray mixed = mark
                                 + "[KELVOGUI]\r\nLoadOPT=1\r\nLoadCONSTFILE=/data/\xC3\xA9t\xC3\xA9.wsw\r\n"
                                   "LoadLASTFILE=/data/Z\xE4hlerst\xE4nde.wsw\r\n";
        QTest::newRow("mark, 8-bit line: the same value keeps its bytes")
            << mixed << "LoadLASTFILE" << counters << mixed << "LoadCONSTFILE" << QStringLiteral("/data/été.wsw");
        QTest::newRow("mark, 8-bit line: another key")
            << mixed << "LoadOPT"
            << "2"
            << mark
                   + "[KELVOGUI]\r\nLoadOPT=2\r\nLoadCONSTFILE=/data/\xC3\xA9t\xC3\xA9.wsw\r\n"
                     "LoadLASTFILE=/data/Z\xE4hlerst\xE4nde.wsw\r\n"
            << "LoadLASTFILE" << counters;
        QTest::newRow("mark, 8-bit line: a new value in UTF-8")
            << mixed << "LoadLASTFILE" << QStringLiteral("/data/Zähler.wsw")
            << mark
                   + "[KELVOGUI]\r\nLoadOPT=1\r\nLoadCONSTFILE=/data/\xC3\xA9t\xC3\xA9.wsw\r\n"
                     "LoadLASTFILE=/data/Z\xC3\xA4hler.wsw\r\n"
            << "LoadCONSTFILE" << QStringLiteral("/data/été.wsw");
        // Saved by an editor in UTF-8 without the mark: its lines, and the program's, are UTF-8.
        const QByteArray edited = "[KELVOGUI]\nLoadOPT=2\nLoadCONSTFILE=/data/Z\xC3\xA4hlerst\xC3\xA4nde.wsw\n";
        QTest::newRow("no mark, UTF-8 lines")
            << edited << "LoadLASTFILE" << counters << edited + "LoadLASTFILE=/data/Z\xC3\xA4hlerst\xC3\xA4nde.wsw\n"
            << "LoadCONSTFILE" << counters;
        // 8-bit text as this program has always written it stays so, byte for byte.
        const QByteArray ansi = "[KELVOGUI]\r\nLoadOPT=1\r\nLoadCONSTFILE=/data/\xE9t\xE9.wsw\r\n";
        QTest::newRow("8-bit, Western value")
            << ansi << "LoadLASTFILE" << QStringLiteral("/Zählerstände café €/data/site.wsw")
            << ansi + "LoadLASTFILE=/Z\xE4hlerst\xE4nde caf\xE9 \x80/data/site.wsw\r\n"
            << "LoadCONSTFILE" << QStringLiteral("/data/été.wsw");
        QTest::newRow("8-bit, Cyrillic value")
            << ansi << "LoadLASTFILE" << QStringLiteral("/Документы/site.wsw")
            << mark + "[KELVOGUI]\r\nLoadOPT=1\r\nLoadCONSTFILE=/data/\xC3\xA9t\xC3\xA9.wsw\r\nLoadLASTFILE="
                   + QStringLiteral("/Документы/site.wsw").toUtf8() + "\r\n"
            << "LoadCONSTFILE" << QStringLiteral("/data/été.wsw");
        // A line of each form, no mark: the UTF-8 line might be 8-bit, so the file stays as it is and
        // the new line alone is UTF-8.
        const QByteArray both = "[KELVOGUI]\r\nA=\xE9t\xE9\r\nB=\xC3\xA9t\xC3\xA9\r\n";
        QTest::newRow("mixed, emoji value")
            << both << "C" << QStringLiteral("\U0001F600") << both + "C=\xF0\x9F\x98\x80\r\n"
            << "A" << QStringLiteral("été");
        QTest::newRow("mixed, emoji value, the UTF-8 line")
            << both << "C" << QStringLiteral("\U0001F600") << both + "C=\xF0\x9F\x98\x80\r\n"
            << "B" << QStringLiteral("été");
        // An earlier version's file: its fixed workspace reads both ways ("KÃ¶ln" in 8-bit is the
        // UTF-8 of "Köln"), its last workspace is 8-bit only.
        const QByteArray earlier = "[KELVOGUI]\r\nLoadOPT=2\r\nLoadCONSTFILE=/data/K\xC3\xB6ln.wsw\r\n"
                                   "LoadLASTFILE=/data/Z\xFCrich.wsw\r\n";
        QTest::newRow("earlier file, the 8-bit reading as a value")
            << earlier << "LoadLASTFILE" << QStringLiteral("/data/KÃ¶ln.wsw")
            << QByteArray("[KELVOGUI]\r\nLoadOPT=2\r\nLoadCONSTFILE=/data/K\xC3\xB6ln.wsw\r\n"
                          "LoadLASTFILE=/data/K\xC3\x83\xC2\xB6ln.wsw\r\n")
            << "LoadCONSTFILE" << QStringLiteral("/data/Köln.wsw");
        QTest::newRow("earlier file, Cyrillic value")
            << earlier << "LoadLASTFILE" << QStringLiteral("/Документы/site.wsw")
            << QByteArray("[KELVOGUI]\r\nLoadOPT=2\r\nLoadCONSTFILE=/data/K\xC3\xB6ln.wsw\r\nLoadLASTFILE=")
                   + QStringLiteral("/Документы/site.wsw").toUtf8() + "\r\n"
            << "LoadCONSTFILE" << QStringLiteral("/data/Köln.wsw");
        QTest::newRow("earlier file, a new key") << earlier << "Folder" << QStringLiteral("/Документы")
                                                 << earlier + "Folder=" + QStringLiteral("/Документы").toUtf8() + "\r\n"
                                                 << "LoadLASTFILE" << QStringLiteral("/data/Zürich.wsw");
    }
    void linesOfMixedForms()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QFETCH(QString, otherKey);
        QFETCH(QString, otherValue);
        writeRaw(before);
        const QStringList readings = ReadINIReadings("KELVOGUI", otherKey);
        writeOver(before, otherKey, otherValue, key, value, after);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ReadINI("KELVOGUI", otherKey), otherValue);
        QCOMPARE(ReadINIReadings("KELVOGUI", otherKey), readings);
        QCOMPARE(errorLog(), QString());
    }

    // Every reading of a line: an earlier version wrote every line in 8-bit, so a line of a file
    // without the mark that also reads as UTF-8 has its 8-bit reading too.
    void readingsOfEarlierLines_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("readings");
        const QByteArray mark = "\xEF\xBB\xBF";
        QTest::newRow("8-bit that reads as UTF-8")
            << QByteArray("[KELVOGUI]\r\nLoadLASTFILE=/data/K\xC3\xB6ln \xC3\xA9.wsw\r\n")
            << QStringList{QStringLiteral("/data/Köln é.wsw"), QStringLiteral("/data/KÃ¶ln Ã©.wsw")};
        QTest::newRow("blanks and quotes left out of both")
            << QByteArray("[KELVOGUI]\r\nLoadLASTFILE = \"/data/K\xC3\xB6ln.wsw\" \r\n")
            << QStringList{QStringLiteral("/data/Köln.wsw"), QStringLiteral("/data/KÃ¶ln.wsw")};
        QTest::newRow("8-bit that is no UTF-8") << QByteArray("[KELVOGUI]\r\nLoadLASTFILE=/data/K\xF6ln.wsw\r\n")
                                                << QStringList{QStringLiteral("/data/Köln.wsw")};
        QTest::newRow("ASCII") << QByteArray("[KELVOGUI]\r\nLoadLASTFILE=/data/site.wsw\r\n")
                               << QStringList{QStringLiteral("/data/site.wsw")};
        // The mark says UTF-8: so this version and the earlier one both read it.
        QTest::newRow("UTF-8 behind the mark") << mark + "[KELVOGUI]\r\nLoadLASTFILE=/data/K\xC3\xB6ln.wsw\r\n"
                                               << QStringList{QStringLiteral("/data/Köln.wsw")};
        QTest::newRow("missing key") << QByteArray("[KELVOGUI]\r\nLoadOPT=1\r\n") << QStringList{QString()};
    }
    void readingsOfEarlierLines()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, readings);
        writeRaw(before);
        QCOMPARE(ReadINIReadings("KELVOGUI", "LoadLASTFILE"), readings);
        QCOMPARE(ReadINI("KELVOGUI", "LoadLASTFILE"), readings.first());
        QCOMPARE(errorLog(), QString());
    }

    void notText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QString marked = QStringLiteral("it begins with a UTF-16 byte-order mark");
        const QString nul = QStringLiteral("it holds NUL bytes");
        // "[KELVOGUI]\r\nLoadOPT=1\r\n" in UTF-16.
        QByteArray little;
        QByteArray big;
        for (const char c : QByteArray("[KELVOGUI]\r\nLoadOPT=1\r\n")) {
            little += QByteArray(1, c) + '\0';
            big += '\0' + QByteArray(1, c);
        }
        QTest::newRow("UTF-16, little-endian mark") << "\xFF\xFE" + little << marked;
        QTest::newRow("UTF-16, big-endian mark") << "\xFE\xFF" + big << marked;
        QTest::newRow("UTF-32, little-endian mark") << QByteArray("\xFF\xFE\0\0[\0\0\0", 8) << marked;
        QTest::newRow("UTF-16 without a mark") << little << nul;
        QTest::newRow("UTF-16 after a UTF-8 mark") << "\xEF\xBB\xBF" + little << nul;
        QTest::newRow("one NUL byte at the end") << QByteArray("[KELVOGUI]\r\nLoadOPT=1\r\n\0", 24) << nul;
    }
    // A file that is not 8-bit text is not read (its values are the defaults) and never written;
    // the error log says so, once for the reads of a run and once for its failed writes.
    void notText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        writeRaw(bytes);
        QCOMPARE(ReadINI("KELVOGUI", "LoadOPT"), QString());
        QCOMPARE(ReadINI("KELVOGUI", "LoadOPT"), QString());
        QCOMPARE(WriteINI("KELVOGUI", "LoadOPT", "2"), qint16(0));
        QCOMPARE(WriteINI("KELVOGUI", "ScanInterval", "300"), qint16(0));
        QCOMPARE(ReadINI("KELVOGUI", "ScanInterval"), QString());
        QCOMPARE(readRaw(), bytes);
        QCOMPARE(QDir(m_folders.home()).entryList({QStringLiteral("Settings.ini*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Settings.ini")});
        const QString why = QStringLiteral("the file is not 8-bit text (%1)").arg(reason);
        QCOMPARE(messages(), (QStringList{QStringLiteral("Settings not read from %1: %2").arg(g_SettingsIni, why),
                                          QStringLiteral("Settings not saved to %1: %2").arg(g_SettingsIni, why)}));
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("standing"); // what stands under the file's name
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("written"); // a write goes through to where the name leads
        QTest::newRow("a folder") << "folder"
                                  << QStringLiteral("the file cannot be read (%1)").arg(systemErrorText(EISDIR))
                                  << false;
        QTest::newRow("a link to a missing file")
            << "link"
            << "the file cannot be read (it is a link to \"%1/elsewhere.ini\", which does not exist)" << true;
        QTest::newRow("a link to a link to nothing")
            << "link to link"
            << "the file cannot be read (it is a link to \"%1/nothing.ini\", which does not exist)" << true;
        QTest::newRow("a link in a loop")
            << "loop" << QStringLiteral("the file cannot be read (%1)").arg(systemErrorText(ELOOP)) << false;
    }
    // An entry that stands under the file's name but cannot be read is told at its first read, once
    // however often it is read; its values are the defaults. Writes go on as before: refused where
    // something stands in the way, and made through a link to a file that does not exist yet.
    void unreadable()
    {
        QFETCH(QString, standing);
        QFETCH(QString, reason);
        QFETCH(bool, written);
        const QString home = m_folders.home();
        if (standing == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(g_SettingsIni));
        } else if (standing == QLatin1String("link")) {
            QVERIFY(QFile::link(QStringLiteral("elsewhere.ini"), g_SettingsIni));
        } else if (standing == QLatin1String("link to link")) {
            QVERIFY(QFile::link(QStringLiteral("elsewhere.ini"), g_SettingsIni));
            QVERIFY(QFile::link(QStringLiteral("nothing.ini"), m_folders.file(QStringLiteral("elsewhere.ini"))));
        } else {
            QVERIFY(QFile::link(QStringLiteral("Settings.ini"), g_SettingsIni));
        }
        const QString unread = QStringLiteral("Settings not read from %1: %2")
                                   .arg(g_SettingsIni,
                                        reason.contains(QLatin1String("%1")) ? reason.arg(home) : reason);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ReadINI("KELVOGUI", "ScanInterval"), QString());
        QCOMPARE(messages(), QStringList{unread});
        QCOMPARE(WriteINI("KELVOGUI", "ScanInterval", "300") != 0, written);
        QCOMPARE(messages().first(), unread);
        QCOMPARE(messages().count(unread), 1);
        if (written)
            QCOMPARE(ReadINI("KELVOGUI", "ScanInterval"), QStringLiteral("300"));
    }

    // A settings file that cannot be read cannot be written without losing what it holds: the
    // write is refused, the file stays, and the error log says why. (Here a folder stands in its
    // place, which not even the superuser reads as a file.)
    void unreadableFileTold()
    {
        QVERIFY(QDir().mkpath(g_SettingsIni));
        QCOMPARE(WriteINI("KELVOGUI", "LoadOPT", "1"), qint16(0));
        QVERIFY(QFileInfo(g_SettingsIni).isDir());
        QVERIFY2(errorLog().contains(
                     QStringLiteral("Settings not saved to %1: the file cannot be read (").arg(g_SettingsIni)),
                 qPrintable(errorLog()));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
