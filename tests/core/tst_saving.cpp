// Saves of the real executable as seen from outside: traced with strace, the new workspace is
// locked and open from its creation until it has replaced the old one, and the folder is synced
// after it; a write error that only a close reports, an interrupted close or a refused replacement
// fails the save of the workspace or the settings, which stay as they were, and the error log says
// so, as it says of a settings file whose reads fail partway, which is never written; the leftovers
// of the settings file's cut-off saves go with its next save, while the files the sweep keeps are
// never opened for writing. A shutdown that logs to a full error log ends all the same.

#include "platform/AnsiCodec.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The system's words for an error number, in the language the program under test runs in (the
// test's own, which it inherits).
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, bool dayOld = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    return !dayOld || f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
}

// A workspace of one unit, as a hand or an earlier version left it: the save at exit adds the
// records it lacks (the e-mail settings, the last of them "[SMTP.AdditionalMsg]").
QByteArray oneUnitWorkspace()
{
    return frameRecord("[MainRect]0\x03"
                       "0\x03"
                       "9000\x03"
                       "4000")
           + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0");
}

// A program folder with a settings file and a workspace in a folder of its own ("sites"), and the
// environment to start the program on it: its own config folder, offscreen, no start-up report.
struct ProgramHome {
    QTemporaryDir home;
    QTemporaryDir config;
    QString sites;
    QString workspace;
    QString settings;
    QProcessEnvironment env;

    bool make()
    {
        if (!home.isValid() || !config.isValid())
            return false;
        sites = home.path() + QStringLiteral("/sites");
        workspace = sites + QStringLiteral("/site.wsw");
        settings = home.filePath(QStringLiteral("Settings.ini"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARO_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("TESSARO_STARTUP_REPORT"));
        return QDir().mkpath(sites) && writeFile(workspace, oneUnitWorkspace())
               && writeFile(settings, "[KELVOGUI]\r\nLoadOPT=0\r\n");
    }
    QString errorLog() const { return home.filePath(QStringLiteral("ErrorLog.txt")); }
    // Adds options to the sanitizers' (a sanitizer build), keeping those the test run has.
    void addSanitizerOptions(const QString& options)
    {
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   sanitizerOptionsWith(env.value(QStringLiteral("ASAN_OPTIONS")), options));
    }
};

// The journal's entries (tests/support/TestSeams.h) of one kind.
QList<QJsonObject> journalEntries(const QString& journal, const QString& kind)
{
    QList<QJsonObject> entries;
    for (const QByteArray& line : fileBytes(journal).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("kind")).toString() == kind)
            entries.append(entry);
    }
    return entries;
}

// Starts the test build of the program on `workspace` and, once it is up (and `ready`, if given,
// exists), ends it with SIGTERM, which saves the workspace and the settings; it must end by
// itself, with status 0.
void runUntilSigterm(const QProcessEnvironment& env, const QString& workspace, const QString& ready = QString())
{
    QProcess tessaro;
    tessaro.setProcessEnvironment(env);
    tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing"), {workspace});
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    if (!ready.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), kReadyMs);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);
}

// Starts the program behind the save shim (its failures already set in `program.env`), with File >
// Options open when `optionsOpen`, and ends it with SIGTERM as runUntilSigterm does.
void runBehindShimUntilSigterm(ProgramHome& program, bool optionsOpen)
{
    program.env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSARO_FAIL_SAVE_SHIM));
    // A sanitizer's runtime would refuse to run behind a preloaded library.
    program.addSanitizerOptions(QStringLiteral("verify_asan_link_order=0"));
    program.env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
    program.env.insert(QStringLiteral("TESSARO_JOURNAL_FILE"), program.config.filePath(QStringLiteral("journal")));
    const QString optionsShown = program.config.filePath(QStringLiteral("options shown"));
    if (optionsOpen)
        program.env.insert(QStringLiteral("TESSARO_OPEN_OPTIONS"), optionsShown);
    runUntilSigterm(program.env, program.workspace, optionsOpen ? optionsShown : QString());
}

} // namespace

class TestSaving : public QObject {
    Q_OBJECT

private slots:
    void tracedSaveAtExit();
    void saveRefusedAtExit_data();
    void saveRefusedAtExit();
    void settingsReadFailingPartway_data();
    void settingsReadFailingPartway();
    void settingsReadFailingAtStartOnly();
    void sweepNeverOpensKeptFilesForWriting();
    void fullErrorLogAtSigterm_data();
    void fullErrorLogAtSigterm();
};

// The program is started on a workspace under strace (each thread's calls in a file of its own, the
// paths of descriptors shown) and ended with SIGTERM, which saves the workspace and the settings.
void TestSaving::tracedSaveAtExit()
{
    QTemporaryDir home;
    QTemporaryDir config;
    QVERIFY(home.isValid() && config.isValid());
    const QString sites = home.path() + QStringLiteral("/sites");
    QVERIFY(QDir().mkpath(sites));
    const QByteArray records = frameRecord("[MainRect]0\x03"
                                           "0\x03"
                                           "9000\x03"
                                           "4000")
                               + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0");
    const QString workspace = sites + QStringLiteral("/site.wsw");
    QVERIFY(writeFile(workspace, records));
    const QByteArray settings = "[KELVOGUI]\r\nLoadOPT=0\r\n";
    QVERIFY(writeFile(home.filePath(QStringLiteral("Settings.ini")), settings));
    // What a cut-off save of the settings left, and an operator's file of the same pattern.
    const QString leftover = home.filePath(QStringLiteral("Settings.ini.tessaro-save-Ab3dEf"));
    const QString notes = home.filePath(QStringLiteral("Settings.ini.tessaro-save-Notes1"));
    QVERIFY(writeFile(leftover, settings.left(15), true));
    QVERIFY(writeFile(notes, "Notes on the settings\r\n", true));

    const QString traceBase = config.filePath(QStringLiteral("trace"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARO_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("TESSARO_STARTUP_REPORT"));
    QProcess strace;
    strace.setProcessEnvironment(env);
    QString why;
    const qint64 pid = startTracedProgram(
        strace,
        {QStringLiteral("-f"), QStringLiteral("-ff"), QStringLiteral("-y"), QStringLiteral("-o"), traceBase,
         QStringLiteral("-e"), QStringLiteral("trace=openat,close,fcntl,fsync,fdatasync,rename,renameat,renameat2")},
        {workspace}, &why);
    if (!pid)
        QFAIL(qPrintable(why));
    ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(strace.state() == QProcess::NotRunning, kReadyMs);
    QCOMPARE(strace.exitStatus(), QProcess::NormalExit);
    QCOMPARE(strace.exitCode(), 0);

    // The thread that saved: the one whose trace renames a temporary file over the workspace.
    const QString folder = QFileInfo(sites).canonicalFilePath();
    const QRegularExpression renamed(
        QStringLiteral(
            R"re(^rename\w*\(\d+<%1>, "(site\.wsw\.tessaro-save-[A-Za-z0-9]{6})", \d+<%1>, "site\.wsw".*\) = 0$)re")
            .arg(QRegularExpression::escape(folder)),
        QRegularExpression::MultilineOption);
    QString trace;
    QRegularExpressionMatch rename;
    for (const QFileInfo& file : QDir(config.path()).entryInfoList({QStringLiteral("trace.*")}, QDir::Files)) {
        const QString text = QString::fromLocal8Bit(fileBytes(file.filePath()));
        const QRegularExpressionMatch match = renamed.match(text);
        if (match.hasMatch()) {
            trace = text;
            rename = match;
        }
    }
    QVERIFY2(rename.hasMatch(), "no trace renames a temporary file over the workspace");
    const QString temporary = rename.captured(1);
    const QString temporaryPath = folder + QLatin1Char('/') + temporary;

    // Made anew, as descriptor N, and kept open up to the rename: no close of N between the two.
    const QRegularExpressionMatch made =
        QRegularExpression(QStringLiteral(R"re(^openat\(\d+<%1>, "%2", O_WRONLY\|O_CREAT\|O_EXCL[^)]*\) = (\d+)<)re")
                               .arg(QRegularExpression::escape(folder), QRegularExpression::escape(temporary)),
                           QRegularExpression::MultilineOption)
            .match(trace);
    QVERIFY2(made.hasMatch(), qPrintable(trace));
    const QString fd = made.captured(1);
    const QString between = trace.mid(made.capturedEnd(), rename.capturedStart() - made.capturedEnd());
    QVERIFY2(!between.contains(QRegularExpression(QStringLiteral("^close\\(%1<").arg(fd),
                                                  QRegularExpression::MultilineOption)),
             qPrintable(between));
    // Locked at once with a write lock of the open file, before anything is written to it.
    const QString escapedTemporary = QRegularExpression::escape(temporaryPath);
    const QRegularExpressionMatch locked =
        QRegularExpression(QStringLiteral(R"re(^fcntl\(%1<%2>, F_OFD_SETLK, \{l_type=F_WRLCK, l_whence=SEEK_SET, )re"
                                          R"re(l_start=0, l_len=0\}\) = 0$)re")
                               .arg(fd, escapedTemporary),
                           QRegularExpression::MultilineOption)
            .match(between);
    QVERIFY2(locked.hasMatch(), qPrintable(between));
    QVERIFY2(!between.left(locked.capturedStart()).contains(QStringLiteral("(%1<").arg(fd)), qPrintable(between));
    // Synced before the rename.
    const QRegularExpressionMatch synced = QRegularExpression(
                                               QStringLiteral("^fsync\\(%1<%2>\\) = 0$").arg(fd, escapedTemporary),
                                               QRegularExpression::MultilineOption)
                                               .match(between);
    QVERIFY2(synced.hasMatch(), qPrintable(between));
    // Then a duplicate of it closed, so that what only a close reports is known before the rename.
    const QRegularExpressionMatch duplicated =
        QRegularExpression(
            QStringLiteral(R"re(^fcntl\(%1<%2>, F_DUPFD_CLOEXEC, 0\) = (\d+)<%2>$)re").arg(fd, escapedTemporary),
            QRegularExpression::MultilineOption)
            .match(between, synced.capturedEnd());
    QVERIFY2(duplicated.hasMatch(), qPrintable(between));
    QVERIFY2(between.mid(duplicated.capturedEnd())
                 .contains(QRegularExpression(
                     QStringLiteral("^close\\(%1<%2>\\) = 0$").arg(duplicated.captured(1), escapedTemporary),
                     QRegularExpression::MultilineOption)),
             qPrintable(between));
    // After the rename, the folder is synced, and the file, now under the workspace's name, closed.
    const QString after = trace.mid(rename.capturedEnd());
    const QRegularExpressionMatch folderSynced = QRegularExpression(QStringLiteral(R"re(^fsync\(\d+<%1>\) = 0$)re")
                                                                        .arg(QRegularExpression::escape(folder)),
                                                                    QRegularExpression::MultilineOption)
                                                     .match(after);
    QVERIFY2(folderSynced.hasMatch(), qPrintable(after.left(4000)));
    QVERIFY2(after.contains(QRegularExpression(
                 QStringLiteral("^close\\(%1<%2>\\) = 0$").arg(fd, QRegularExpression::escape(workspace)),
                 QRegularExpression::MultilineOption)),
             qPrintable(after.left(4000)));

    // Saved whole; nothing else beside it.
    QVERIFY(fileBytes(workspace).contains(frameRecord("[NEWHOST]unit:80")));
    QCOMPARE(QDir(sites).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("site.wsw")});
    // The settings were written at exit; the cut-off save of them went with it, the notes stay.
    QVERIFY(fileBytes(home.filePath(QStringLiteral("Settings.ini"))).contains("LoadLASTFILE="));
    QVERIFY(!QFile::exists(leftover));
    QCOMPARE(fileBytes(notes), QByteArray("Notes on the settings\r\n"));
    const QString log = fromAnsiOrUtf8Lines(fileBytes(home.filePath(QStringLiteral("ErrorLog.txt"))));
    QVERIFY2(log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2")
                              .arg(leftover, home.filePath(QStringLiteral("Settings.ini")))),
             qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("Removed ")), 1);
}

void TestSaving::saveRefusedAtExit_data()
{
    QTest::addColumn<bool>("settings");      // the settings file's save fails, else the workspace's
    QTest::addColumn<QString>("call");       // the save's "close" or "rename" fails
    QTest::addColumn<QString>("error");      // with this error
    QTest::addColumn<bool>("optionsOpen");   // File > Options is open when SIGTERM comes
    QTest::addColumn<QStringList>("logged"); // the error log's lines naming the file, in order

    const QString workspace = QStringLiteral("Workspace not saved to %1: ");
    const QString settings = QStringLiteral("Settings not saved to %1: ");
    const QString settingsAtExit = QStringLiteral("Settings not saved to %1 at exit: ");
    const QString eio = systemText(EIO);
    QTest::newRow("workspace, close fails") << false << "close"
                                            << "EIO" << false << QStringList{workspace + eio};
    // The descriptor is gone after an interrupted close; whether the flush wrote it all is not known.
    QTest::newRow("workspace, close interrupted") << false << "close"
                                                  << "EINTR" << false << QStringList{workspace + systemText(EINTR)};
    QTest::newRow("settings, close fails") << true << "close"
                                           << "EIO" << false << QStringList{settingsAtExit + eio};
    QTest::newRow("settings, file cannot be replaced")
        << true << "rename"
        << "EPERM" << false
        << QStringList{settingsAtExit + QStringLiteral("the file could not be replaced (%1)").arg(systemText(EPERM))};
    // The options window, closed by the signal, writes its four values and fails: one line. The
    // write of the last workspace at exit fails after it, and is told too.
    QTest::newRow("settings, options window open")
        << true << "close"
        << "EIO" << true << QStringList{settings + eio, settingsAtExit + eio};
}

// A network or FUSE file system may take a write and fail it only at the close, when it flushes,
// or refuse the rename that replaces the file. The program runs with a shim loaded into it that
// fails every close of a descriptor open for writing on the file or its temporary file, or the
// rename onto the file: the save at SIGTERM must see it before it replaces the file, which stays as
// it was, with nothing left beside it, and the error log must say so.
void TestSaving::saveRefusedAtExit()
{
    QFETCH(bool, settings);
    QFETCH(QString, call);
    QFETCH(QString, error);
    QFETCH(bool, optionsOpen);
    QFETCH(QStringList, logged);
    ProgramHome program;
    QVERIFY(program.make());
    const QString failing = settings ? program.settings : program.workspace;
    const QByteArray before = fileBytes(failing);
    const QString folder = QFileInfo(QFileInfo(failing).path()).canonicalFilePath();
    const QString name = QFileInfo(failing).fileName();
    program.env.insert(call == QLatin1String("close") ? QStringLiteral("TESSARO_FAIL_CLOSE_OF")
                                                      : QStringLiteral("TESSARO_FAIL_RENAME_TO"),
                       folder + QLatin1Char('/') + name);
    program.env.insert(QStringLiteral("TESSARO_FAIL_ERROR"), error);
    runBehindShimUntilSigterm(program, optionsOpen);
    if (QTest::currentTestFailed())
        return;

    // The file as it was, and nothing of the save beside it (its temporary file begins with the
    // file's name); the workspace's folder holds the workspace alone.
    QCOMPARE(fileBytes(failing), before);
    QCOMPARE(QDir(folder).entryList({name + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList{name});
    QCOMPARE(QDir(program.sites).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("site.wsw")});
    // Told: the error log's lines that name the file, and only those given.
    const QString log = fromAnsiOrUtf8Lines(fileBytes(program.errorLog()));
    QStringList naming;
    for (const QString& line : log.split(QStringLiteral("\r\n")))
        if (line.contains(failing))
            naming.append(line.section(QLatin1Char(' '), 3));
    QStringList expected;
    for (const QString& message : std::as_const(logged))
        expected.append(message.arg(failing));
    QCOMPARE(naming, expected);
    // The other file, elsewhere, was saved.
    if (settings) {
        const QByteArray saved = fileBytes(program.workspace);
        QVERIFY(saved.contains(frameRecord("[NEWHOST]unit:80")));
        QVERIFY(saved.endsWith(frameRecord("[SMTP.AdditionalMsg]")));
    } else {
        QVERIFY(fileBytes(program.settings)
                    .contains(QByteArray(QByteArray("LoadLASTFILE=") + QFile::encodeName(program.workspace))));
    }
}

void TestSaving::settingsReadFailingPartway_data()
{
    QTest::addColumn<int>("readable");       // bytes of the settings file read before the error
    QTest::addColumn<bool>("optionsOpen");   // File > Options is open when SIGTERM comes
    QTest::addColumn<QStringList>("logged"); // the error log's lines naming the file, in order

    const QString reason = QStringLiteral("the file could not be read whole (%1)").arg(systemText(EIO));
    const QString unread = QStringLiteral("Settings not read from %1: ") + reason;
    const QString notSaved = QStringLiteral("Settings not saved to %1: ") + reason;
    const QString leftAtExit = QStringLiteral("Settings not saved to %1 at exit: LoadLASTFILE is left as it was, since "
                                              "the file could not be read at start");
    // The cut falls inside "ScanInterval=1000", before its line end.
    QTest::newRow("after 40 bytes") << 40 << false << QStringList{unread, leftAtExit};
    QTest::newRow("at the first byte") << 0 << false << QStringList{unread, leftAtExit};
    // The options window reads the file again and writes its four values: the read failure is
    // told once, the failed writes once while running, and the exit leaves LoadLASTFILE alone.
    QTest::newRow("options window open") << 40 << true << QStringList{unread, notSaved, leftAtExit};
}

// A settings file whose reads fail partway (an I/O error, as a bad block gives): the program runs on
// the defaults and says at start that the file could not be read; the writes of the options window
// and of the exit leave it byte for byte as it was, and say why.
void TestSaving::settingsReadFailingPartway()
{
    QFETCH(int, readable);
    QFETCH(bool, optionsOpen);
    QFETCH(QStringList, logged);
    ProgramHome program;
    QVERIFY(program.make());
    const QByteArray before = "[KELVOGUI]\r\nLoadOPT=0\r\nScanInterval=1000\r\nForceConnect=1\r\n";
    QVERIFY(writeFile(program.settings, before));
    program.env.insert(QStringLiteral("TESSARO_FAIL_READ_OF"), QFileInfo(program.settings).canonicalFilePath());
    program.env.insert(QStringLiteral("TESSARO_FAIL_READ_AFTER"), QString::number(readable));
    runBehindShimUntilSigterm(program, optionsOpen);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(fileBytes(program.settings), before);
    QCOMPARE(QDir(program.home.path())
                 .entryList({QStringLiteral("Settings.ini*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Settings.ini")});
    QStringList naming;
    for (const QString& line : fromAnsiOrUtf8Lines(fileBytes(program.errorLog())).split(QStringLiteral("\r\n")))
        if (line.contains(program.settings))
            naming.append(line.section(QLatin1Char(' '), 3));
    QStringList expected;
    for (const QString& message : std::as_const(logged))
        expected.append(message.arg(program.settings));
    QCOMPARE(naming, expected);
    // The workspace, elsewhere, was saved.
    QVERIFY(fileBytes(program.workspace).endsWith(frameRecord("[SMTP.AdditionalMsg]")));
}

// Reads of the settings file that fail at start only (gone by the exit): the start runs on the
// defaults and the default workspace, and the exit leaves the operator's LoadLASTFILE as it was,
// saying so, where it would otherwise point it at the default workspace.
void TestSaving::settingsReadFailingAtStartOnly()
{
    ProgramHome program;
    QVERIFY(program.make());
    const QByteArray before = "[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE=" + program.workspace.toUtf8()
                              + "\r\nScanInterval=1000\r\n";
    QVERIFY(writeFile(program.settings, before));
    const QString failing = program.config.filePath(QStringLiteral("reads fail"));
    QVERIFY(writeFile(failing, QByteArray()));
    program.env.insert(QStringLiteral("TESSARO_FAIL_READ_OF"), QFileInfo(program.settings).canonicalFilePath());
    program.env.insert(QStringLiteral("TESSARO_FAIL_READ_WHILE"), failing);
    // The reason is asserted in English words.
    program.env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    program.env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSARO_FAIL_SAVE_SHIM));
    program.addSanitizerOptions(QStringLiteral("verify_asan_link_order=0"));

    QProcess tessaro;
    tessaro.setProcessEnvironment(program.env);
    tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing"), {});
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    QVERIFY(QFile::remove(failing));
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitCode(), 0);

    QCOMPARE(fileBytes(program.settings), before);
    QStringList naming;
    for (const QString& line : QString::fromUtf8(fileBytes(program.errorLog())).split(QStringLiteral("\r\n")))
        if (line.contains(program.settings))
            naming.append(line.section(QLatin1Char(' '), 3));
    QCOMPARE(naming, (QStringList{QStringLiteral("Settings not read from %1: the file could not be read whole "
                                                 "(Input/output error)")
                                      .arg(program.settings),
                                  QStringLiteral("Settings not saved to %1 at exit: LoadLASTFILE is left as it was, "
                                                 "since the file could not be read at start")
                                      .arg(program.settings)}));
    // The operator's workspace was not loaded, so not written either.
    QCOMPARE(fileBytes(program.workspace), oneUnitWorkspace());
}

// The sweep of the settings file's leftovers at exit looks at every file of its temporary pattern
// and keeps those that are not provably its own: an operator's notes, and files a save holds (a
// save under way, with its lock of the open file; a save of an earlier version, with a flock).
// Watched with inotify, none of them is opened for writing (a close after writing, which sync
// and backup tools react to, or a change); each was looked at (a close after reading).
void TestSaving::sweepNeverOpensKeptFilesForWriting()
{
    ProgramHome program;
    QVERIFY(program.make());
    const QByteArray writerBegun = "[KELVOGUI]\r\nLoadOPT=0\r\n";
    const QString leftover = program.home.filePath(QStringLiteral("Settings.ini.tessaro-save-Ab3dEf"));
    QVERIFY(writeFile(leftover, writerBegun.left(15), true));
    struct Kept {
        QString name;
        QByteArray bytes;
        int lock; // 0 none, 1 a save's lock of its open file, 2 an earlier save's flock
    };
    const QList<Kept> kept = {
        {QStringLiteral("Settings.ini.tessaro-save-Notes1"), "Notes on the settings\r\n", 0},
        {QStringLiteral("Settings.ini.tessaro-save-Saving"), writerBegun, 1},
        {QStringLiteral("Settings.ini.tessaro-save-OldSav"), writerBegun, 2},
    };
    QList<int> holders;
    const auto closeHolders = qScopeGuard([&holders] {
        for (int fd : std::as_const(holders))
            ::close(fd);
    });
    for (const Kept& file : kept) {
        const QString path = program.home.filePath(file.name);
        QVERIFY(writeFile(path, file.bytes, true));
        if (file.lock == 0)
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), (file.lock == 1 ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        QVERIFY(fd >= 0);
        holders.append(fd);
        if (file.lock == 1) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        } else {
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        }
    }
    // Watched from here on: what the test itself did to them is behind it.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(inotify >= 0);
    const auto closeInotify = qScopeGuard([inotify] { ::close(inotify); });
    QMap<int, QString> watched;
    for (const Kept& file : kept) {
        const int wd = ::inotify_add_watch(inotify, QFile::encodeName(program.home.filePath(file.name)).constData(),
                                           IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY | IN_ATTRIB);
        QVERIFY(wd >= 0);
        watched.insert(wd, file.name);
    }

    program.env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
    runUntilSigterm(program.env, program.workspace);
    if (QTest::currentTestFailed())
        return;

    // What happened to each kept file, by name: "read" (closed after reading), "written" (closed
    // after writing), "changed", "attributes".
    QMap<QString, QStringList> events;
    alignas(struct inotify_event) char buffer[65536];
    for (ssize_t got; (got = ::read(inotify, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            const QString name = watched.value(event->wd);
            if (event->mask & IN_CLOSE_NOWRITE)
                events[name].append(QStringLiteral("read"));
            if (event->mask & IN_CLOSE_WRITE)
                events[name].append(QStringLiteral("written"));
            if (event->mask & IN_MODIFY)
                events[name].append(QStringLiteral("changed"));
            if (event->mask & IN_ATTRIB)
                events[name].append(QStringLiteral("attributes"));
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
    for (const Kept& file : kept) {
        QCOMPARE(fileBytes(program.home.filePath(file.name)), file.bytes);
        const QStringList seen = events.value(file.name);
        QVERIFY2(seen.contains(QStringLiteral("read")) && seen.count(QStringLiteral("read")) == seen.size(),
                 qPrintable(file.name + QStringLiteral(": ") + seen.join(QStringLiteral(", "))));
    }
    // The sweep ran: its own leftover went, told in the error log, and the settings were saved.
    QVERIFY(!QFile::exists(leftover));
    const QString log = fromAnsiOrUtf8Lines(fileBytes(program.errorLog()));
    QVERIFY2(log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2")
                              .arg(leftover, program.settings)),
             qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("Removed ")), 1);
    QVERIFY(fileBytes(program.settings).contains("LoadLASTFILE="));
}

void TestSaving::fullErrorLogAtSigterm_data()
{
    QTest::addColumn<bool>("journal");
    // The test build records each box in its journal and answers it at once: the size notice of
    // the error log must not even be asked.
    QTest::newRow("boxes recorded") << true;
    // The program as the operator runs it: a box is shown and waits for its answer, which nobody
    // gives; the desktop's opener is a stand-in that notes what it was asked to open.
    QTest::newRow("boxes shown") << false;
}

// An error log at its size limit (128 KB) brings a notice that waits for OK, the log opened in an
// editor, and the log's deletion. At SIGTERM with such a log and a cut-off save of the settings
// beside them, the shutdown's sweep logs the leftover it removes: the program must still end, with
// the workspace and the settings saved, the log kept with that line added, and no editor opened.
void TestSaving::fullErrorLogAtSigterm()
{
    QFETCH(bool, journal);
    ProgramHome program;
    QVERIFY(program.make());
    const QString leftover = program.home.filePath(QStringLiteral("Settings.ini.tessaro-save-Ab3dEf"));
    QVERIFY(writeFile(leftover, QByteArray("[KELVOGUI]\r\nLoadOPT=0\r\n").left(15), true));
    QByteArray fullLog = "Silence Vardeck Quorrel Error Log\r\n====================\r\n";
    for (int i = 0; fullLog.size() < 131072 + 100; ++i)
        fullLog += "1.3.35 010226 0800 Error 5 (Invalid procedure call or argument) in procedure Step"
                   + QByteArray::number(i) + " of Module modMain on line 10\r\n";
    QVERIFY(writeFile(program.errorLog(), fullLog));

    const QString journalFile = program.config.filePath(QStringLiteral("journal"));
    const QString opened = program.config.filePath(QStringLiteral("opened"));
    QString executable = QStringLiteral("/tessaro-testing");
    if (journal) {
        program.env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
        program.env.insert(QStringLiteral("TESSARO_JOURNAL_FILE"), journalFile);
    } else {
        executable = QStringLiteral("/tessaro");
        program.env.remove(QStringLiteral("TESSARO_TEST_JOURNAL"));
        const QString opener = program.config.filePath(QStringLiteral("bin/xdg-open"));
        QVERIFY(QDir().mkpath(QFileInfo(opener).path()));
        QVERIFY(writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(opened) + "'\n"));
        QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        program.env.insert(QStringLiteral("PATH"),
                           QFileInfo(opener).path() + QLatin1Char(':') + program.env.value(QStringLiteral("PATH")));
    }

    QProcess tessaro;
    tessaro.setProcessEnvironment(program.env);
    tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + executable, {program.workspace});
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    // Nothing was logged on the way up: the notice can come only from the shutdown.
    QCOMPARE(fileBytes(program.errorLog()), fullLog);

    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    const bool ended = tessaro.waitForFinished(kReadyMs);
    if (!ended) {
        tessaro.kill();
        tessaro.waitForFinished(kReadyMs);
    }
    QVERIFY2(ended, "the program still ran a minute after SIGTERM");
    qInfo("ended %lld ms after SIGTERM (the shutdown waits 2000 ms)", elapsed.elapsed());
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);

    // Saved: the workspace whole, the settings naming it; the leftover went.
    const QByteArray saved = fileBytes(program.workspace);
    QVERIFY(saved.contains(frameRecord("[NEWHOST]unit:80")));
    QVERIFY(saved.endsWith(frameRecord("[SMTP.AdditionalMsg]")));
    QVERIFY(fileBytes(program.settings)
                .contains(QByteArray(QByteArray("LoadLASTFILE=") + QFile::encodeName(program.workspace))));
    QVERIFY(!QFile::exists(leftover));
    // The log kept whole, with the sweep's line added at its end.
    const QByteArray log = fileBytes(program.errorLog());
    QVERIFY2(log.startsWith(fullLog), "the error log lost what it held");
    const QString added = fromAnsiOrUtf8Lines(log.mid(fullLog.size()));
    QVERIFY2(added.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2\r\n")
                                .arg(leftover, program.settings)),
             qPrintable(added));
    // Nothing was shown or opened.
    if (journal) {
        QCOMPARE(journalEntries(journalFile, QStringLiteral("msgbox")), QList<QJsonObject>());
        QCOMPARE(journalEntries(journalFile, QStringLiteral("open")), QList<QJsonObject>());
    } else {
        QVERIFY2(!QFile::exists(opened), fileBytes(opened).constData());
    }
}

QTEST_GUILESS_MAIN(TestSaving)
#include "tst_saving.moc"
