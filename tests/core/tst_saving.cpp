// Saves of the real executable as seen from outside, traced with strace: the new workspace is
// locked and open from its creation until it has replaced the old one, the folder is synced after
// that, and the leftovers of the settings file's cut-off saves go with its next save.

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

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

} // namespace

class TestSaving : public QObject {
    Q_OBJECT

private slots:
    void tracedSaveAtExit();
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
    // The leak check of a sanitizer build cannot run under a tracer and would fail the exit.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    QProcess strace;
    strace.setProcessEnvironment(env);
    QString why;
    const qint64 pid = startTracedProgram(
        strace,
        {QStringLiteral("-f"), QStringLiteral("-ff"), QStringLiteral("-y"), QStringLiteral("-o"), traceBase,
         QStringLiteral("-e"), QStringLiteral("trace=openat,close,fsync,fdatasync,rename,renameat,renameat2")},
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
    // Synced before the rename.
    QVERIFY2(between.contains(QRegularExpression(
                 QStringLiteral("^fsync\\(%1<%2>\\) = 0$").arg(fd, QRegularExpression::escape(temporaryPath)),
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
    const QString log = QString::fromLatin1(fileBytes(home.filePath(QStringLiteral("ErrorLog.txt"))));
    QVERIFY2(log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2")
                              .arg(leftover, home.filePath(QStringLiteral("Settings.ini")))),
             qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("Removed ")), 1);
}

QTEST_GUILESS_MAIN(TestSaving)
#include "tst_saving.moc"
