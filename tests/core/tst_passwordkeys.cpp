// Stored passwords when the per-user key is damaged or cannot be written: through real files in a
// private program folder and config folder, in process and with the real executable. A password
// is never dropped from the workspace and never written anew in clear.

#include "platform/AnsiCodec.h"
#include "CoreTestSupport.h"
#include "tests/email/SmtpTestSupport.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"
#include "tests/support/ProgramServices.h"

#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/Workspace.h"
#include "email/SMTPMailer.h"
#include "platform/PasswordProtection.h"
#include "platform/SystemErrors.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kUnitPassword = "s3cret-unit";
const QByteArray kSmtpPassword = "smtp-s3cret";
const QByteArray kSmtpUser = "mailer";

// A small tmpfs over a folder for as long as it lives, writable until makeReadOnly(). Read-only
// binds even the superuser, which folder permissions do not.
class TmpfsMount {
public:
    explicit TmpfsMount(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=1m,mode=0700") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

#define MOUNT_OR_SKIP(mount)                                                                                           \
    do {                                                                                                               \
        if (!(mount).mounted())                                                                                        \
            QSKIP(qPrintable(QStringLiteral("a read-only file system is needed and cannot be mounted here: ")          \
                             + (mount).error()));                                                                      \
    } while (false)

// The plain Base64 form the workspace accepts for each password record.
QByteArray plainUnitRecord(const QByteArray& password)
{
    return "[HOST.ACCPW]" + password.toBase64();
}
QByteArray plainSmtpRecord(const QByteArray& password)
{
    return "[SMTP.AuthPW]" + password.toBase64().toBase64();
}

// The protected forms, made with the key of the config folder the program uses now.
QByteArray protectedUnitRecord(const QByteArray& password)
{
    return "[HOST.ACCPW]" + protectSecret(QString::fromLatin1(password)).toLatin1();
}
QByteArray protectedSmtpRecord(const QByteArray& password)
{
    return "[SMTP.AuthPW]" + protectSecret(QString::fromLatin1(password.toBase64())).toLatin1();
}

// A workspace of one unit with a password and the SMTP settings of a server on `smtpPort`.
QByteArray workspaceRecords(const QByteArray& unitKey, const QByteArray& unitPassword, const QByteArray& smtpPassword,
                            quint16 smtpPort, bool connected = false)
{
    QList<QByteArray> records{"[MainRect]", "[NEWHOST]" + unitKey};
    if (!unitPassword.isEmpty())
        records << unitPassword;
    records << QByteArray("[HOST.CONNECTED]") + (connected ? "1" : "0") << "[SMTP.SMTPServer]127.0.0.1"
            << "[SMTP.SMTPPort]" + QByteArray::number(smtpPort) << "[SMTP.ReqAuth]1"
            << "[SMTP.AuthUN]" + kSmtpUser.toBase64().toBase64();
    if (!smtpPassword.isEmpty())
        records << smtpPassword;
    return frameRecords(records);
}

QByteArray recordOf(const QString& file, const QByteArray& tag)
{
    for (const QByteArray& record : splitRecords(readBytes(file))) {
        if (recordTag(record) == tag)
            return record;
    }
    return QByteArray();
}

// Every file below the folders that holds one of the texts.
QStringList filesHolding(const QStringList& folders, const QList<QByteArray>& texts)
{
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = readBytes(path);
            for (const QByteArray& text : texts) {
                if (bytes.contains(text))
                    found << path + QStringLiteral(" holds ") + QString::fromLatin1(text);
            }
        }
    }
    return found;
}

// A password in every form a careless writer could leave it in.
QList<QByteArray> clearForms(const QByteArray& password)
{
    return {password, password.toBase64(), password.toBase64().toBase64()};
}

// The lines of the login that a message sent with the loaded e-mail settings makes.
QList<QByteArray> smtpLogin(ScriptedSmtpServer& server)
{
    SMTPMailer mailer;
    const EmailSettingsData& s = EmailSettings;
    if (!mailer.DoSendMessage(QStringLiteral("Main"), s.SMTPServer, s.SMTPPort, s.SendersName, s.SendersEmail,
                              QStringLiteral("ops@example.com"), QStringLiteral("test"), QStringLiteral("body"),
                              mailerCredentials(s)))
        return {};
    if (!QTest::qWaitFor([&] { return server.commands().contains("QUIT"); }, 60000))
        return {};
    const QList<QByteArray> lines = server.commands();
    const qsizetype auth = lines.indexOf("AUTH LOGIN");
    return auth < 0 ? QList<QByteArray>{} : lines.mid(auth, 3);
}

QList<QByteArray> expectedSmtpLogin()
{
    return {"AUTH LOGIN", kSmtpUser.toBase64(), kSmtpPassword.toBase64()};
}

qsizetype countOf(const QStringList& lines, const QString& text)
{
    return std::count(lines.cbegin(), lines.cend(), text);
}

void writeKeyFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The environment of the real executable with the given program folder and config folder.
QProcessEnvironment programEnvironment(const QString& home, const QString& config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARO_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
    env.insert(QStringLiteral("TESSARO_JOURNAL_FILE"), home + QStringLiteral("/journal.jsonl"));
    env.remove(QStringLiteral("TESSARO_STARTUP_REPORT"));
    return env;
}

// The real executable, run on a workspace in the program folder with the given config folder.
class ProgramRun {
public:
    ProgramRun(const QString& home, const QString& config)
    {
        m_process.setProcessEnvironment(programEnvironment(home, config));
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool start(const QString& workspace)
    {
        m_process.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing"), {workspace});
        return m_process.waitForStarted(60000);
    }
    qint64 processId() const { return m_process.processId(); }
    // A normal close (the session ends), which saves the workspace, over within `withinMs`.
    bool terminate(int withinMs = 60000)
    {
        m_process.terminate();
        return m_process.waitForFinished(withinMs) && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

} // namespace

class TestPasswordKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTestServices(); }
    void init()
    {
        fx = std::make_unique<CoreFixture>();
        keyFile = fx->config.path() + QStringLiteral("/tessaro/secret.key");
        g_WorkspaceFile = fx->home.path() + QStringLiteral("/site.wsw");
    }
    void cleanup() { fx.reset(); }

    void unusableKeyKeptAside_data();
    void unusableKeyKeptAside();
    void readOnlyConfigKeepsStoredForms_data();
    void readOnlyConfigKeepsStoredForms();
    void newPasswordWithoutKeyKeepsPreviousRecord();
    void storedPasswordProblemsNamedOnce_data();
    void storedPasswordProblemsNamedOnce();
    void newPasswordUnsavedNamedOnce();
    void programRestartsLoggedIn_data();
    void programRestartsLoggedIn();
    void keyMadeBesideRunningInstance();
    void keyMendPassesOverItsLockFile_data();
    void keyMendPassesOverItsLockFile();

private:
    QStringList eventLog() const
    {
        QStringList rows;
        for (int i = 0; i < fx->main->lstLog->topLevelItemCount(); ++i)
            rows << fx->main->lstLog->topLevelItem(i)->text(2);
        return rows;
    }

    // The messages of the error log, without the version and time in front of each.
    QStringList errorMessages() const
    {
        QStringList messages;
        for (const QString& line : fx->errorLines())
            messages << line.section(QLatin1Char(' '), 3);
        return messages;
    }

    std::unique_ptr<CoreFixture> fx;
    QString keyFile;
};

void TestPasswordKeys::unusableKeyKeptAside_data()
{
    QTest::addColumn<QByteArray>("badKey");
    QTest::addColumn<bool>("earlierBadFile");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("short") << QByteArray("short") << false;
    QTest::newRow("one byte too long") << QByteArray(33, 'k') << false;
    QTest::newRow("an earlier .bad file stays") << QByteArray() << true;
}

void TestPasswordKeys::unusableKeyKeptAside()
{
    QFETCH(QByteArray, badKey);
    QFETCH(bool, earlierBadFile);
    ScriptedSmtpServer smtp;
    // A workspace from another installation (passwords in the plain form), and a key file that is none.
    QVERIFY(writeBytes(g_WorkspaceFile, workspaceRecords("127.0.0.1:80", plainUnitRecord(kUnitPassword),
                                                         plainSmtpRecord(kSmtpPassword), smtp.port())));
    writeKeyFile(keyFile, badKey);
    if (earlierBadFile)
        writeKeyFile(keyFile + QStringLiteral(".bad"), "earlier");
    const QString badCopy = keyFile + (earlierBadFile ? QStringLiteral(".bad2") : QStringLiteral(".bad"));

    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters[0]->accPW(), QString::fromLatin1(kUnitPassword));
    QVERIFY(ProcessWorkSpaceSave());

    // The unusable file is kept aside, a new key made, and both passwords stored with it.
    QCOMPARE(readBytes(badCopy), badKey);
    QVERIFY(QFileInfo(badCopy).isFile());
    if (earlierBadFile)
        QCOMPARE(readBytes(keyFile + QStringLiteral(".bad")), QByteArray("earlier"));
    QCOMPARE(QFileInfo(keyFile).size(), 32);
    const QString log = fx->errorLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("The key file %1 held no usable key; it was kept as %2 and a new key was made")
                              .arg(keyFile, badCopy)),
             qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("Password protection failed")), qPrintable(log));
    QVERIFY(eventLog().join(QLatin1Char('\n')).contains(QStringLiteral("held no usable key")));
    const QByteArray unitRecord = recordOf(g_WorkspaceFile, "[HOST.ACCPW]");
    const QByteArray smtpRecord = recordOf(g_WorkspaceFile, "[SMTP.AuthPW]");
    QVERIFY(isProtectedForm(QString::fromLatin1(unitRecord.mid(12))));
    QVERIFY(isProtectedForm(QString::fromLatin1(smtpRecord.mid(13))));
    QVERIFY(QFileInfo(keyFile + QStringLiteral(".bad2")).exists() == earlierBadFile); // one file kept aside

    // Read back after a restart: the unit's password, and the SMTP login goes out with its own.
    QVERIFY(ProcessWorkSpaceLoad()); // as at the next start
    QCOMPARE(Meters[0]->accPW(), QString::fromLatin1(kUnitPassword));
    QCOMPARE(smtpLogin(smtp), expectedSmtpLogin());
    QCOMPARE(filesHolding({fx->home.path(), fx->config.path()}, {kUnitPassword, kSmtpPassword}), QStringList());
    QCOMPARE(filesHolding({fx->home.path(), fx->config.path()},
                          {kUnitPassword.toBase64(), kSmtpPassword.toBase64().toBase64()}),
             QStringList());
}

void TestPasswordKeys::readOnlyConfigKeepsStoredForms_data()
{
    QTest::addColumn<QString>("keyInFolder");
    QTest::addColumn<bool>("protectedForms");
    QTest::newRow("protected forms, their key in the read-only folder") << QStringLiteral("made") << true;
    QTest::newRow("plain forms, no key and no key folder") << QString() << false;
    QTest::newRow("plain forms, an empty key file") << QStringLiteral("empty") << false;
}

// The config folder cannot be written at all: every stored form is written back exactly as it was
// loaded, and after a restart the passwords are still there.
void TestPasswordKeys::readOnlyConfigKeepsStoredForms()
{
    QFETCH(QString, keyInFolder);
    QFETCH(bool, protectedForms);
    TmpfsMount config(fx->config.path());
    MOUNT_OR_SKIP(config);
    ScriptedSmtpServer smtp;

    if (keyInFolder == QLatin1String("empty"))
        writeKeyFile(keyFile, QByteArray());
    const QByteArray unitRecord = protectedForms ? protectedUnitRecord(kUnitPassword) : plainUnitRecord(kUnitPassword);
    const QByteArray smtpRecord = protectedForms ? protectedSmtpRecord(kSmtpPassword) : plainSmtpRecord(kSmtpPassword);
    QCOMPARE(QFileInfo::exists(keyFile), !keyInFolder.isEmpty());
    QVERIFY(writeBytes(g_WorkspaceFile, workspaceRecords("127.0.0.1:80", unitRecord, smtpRecord, smtp.port())));
    const QByteArray keyBefore = readBytes(keyFile);
    QVERIFY(config.makeReadOnly());

    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters[0]->accPW(), QString::fromLatin1(kUnitPassword));
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(recordOf(g_WorkspaceFile, "[HOST.ACCPW]"), unitRecord);
    QCOMPARE(recordOf(g_WorkspaceFile, "[SMTP.AuthPW]"), smtpRecord);
    // Unchanged passwords: protected ones need no word; plain ones are said to stay plain. The key
    // folder is as it was.
    QStringList passwordLines;
    for (const QString& message : errorMessages()) {
        if (message.contains(QStringLiteral("password"), Qt::CaseInsensitive))
            passwordLines << message;
    }
    QStringList expected;
    if (!protectedForms) {
        const QString why = keyInFolder.isEmpty() ? QStringLiteral("the key folder %1/tessaro cannot be made: %2")
                                                        .arg(fx->config.path(), systemErrorText(EROFS))
                                                  : QStringLiteral("the unusable key file %1 cannot be kept aside: %2")
                                                        .arg(keyFile, systemErrorText(EROFS));
        expected << QStringLiteral("The password of unit 127.0.0.1:80 stays unprotected in the workspace: no key "
                                   "could be had (%1)")
                        .arg(why)
                 << QStringLiteral("The SMTP password stays unprotected in the workspace: no key could be had (%1)")
                        .arg(why);
    }
    QCOMPARE(passwordLines, expected);
    QCOMPARE(readBytes(keyFile), keyBefore);
    QVERIFY(!QFileInfo::exists(keyFile + QStringLiteral(".bad")));

    QVERIFY(ProcessWorkSpaceLoad()); // as at the next start
    QCOMPARE(Meters[0]->accPW(), QString::fromLatin1(kUnitPassword));
    QCOMPARE(smtpLogin(smtp), expectedSmtpLogin());
    QCOMPARE(filesHolding({fx->home.path(), fx->config.path()}, {kUnitPassword, kSmtpPassword}), QStringList());
}

// A password given in this session that cannot be protected: the unit (and the SMTP settings) keep
// the record they had, and the operator reads why in the event log and the error log.
void TestPasswordKeys::newPasswordWithoutKeyKeepsPreviousRecord()
{
    // A file where the key folder would go: no key can be made, not even by the superuser.
    const QString config = fx->config.path() + QStringLiteral("/blocked");
    QVERIFY(writeBytes(config, "not a folder"));
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    ScriptedSmtpServer smtp;

    const QByteArray oldUnit = plainUnitRecord("old-unit-pw");
    const QByteArray oldSmtp = plainSmtpRecord(kSmtpPassword);
    QByteArray records = workspaceRecords("127.0.0.1:80", oldUnit, oldSmtp, smtp.port());
    records += frameRecords({"[NEWHOST]127.0.0.1:81"}); // a unit without a password record
    QVERIFY(writeBytes(g_WorkspaceFile, records));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 2);

    const QByteArray newUnit = "new-unit-pw", newOther = "new-other-pw", newSmtp = "new-smtp-pw";
    Meters[0]->setAccPW(QString::fromLatin1(newUnit));
    Meters[1]->setAccPW(QString::fromLatin1(newOther));
    EmailSettings.AuthPW = Base64Encode(QString::fromLatin1(newSmtp));
    QVERIFY(ProcessWorkSpaceSave());

    const QList<QByteArray> saved = splitRecords(readBytes(g_WorkspaceFile));
    QList<QByteArray> passwords;
    for (const QByteArray& record : saved) {
        if (recordTag(record) == "[HOST.ACCPW]" || recordTag(record) == "[SMTP.AuthPW]")
            passwords << record;
    }
    QCOMPARE(passwords, (QList<QByteArray>{oldUnit, "[HOST.ACCPW]", oldSmtp}));

    const QString why = QStringLiteral("the key folder %1/tessaro cannot be made: %2")
                            .arg(config, systemErrorText(ENOTDIR));
    const QStringList expected{
        QStringLiteral("The new password of unit 127.0.0.1:80 could not be saved; the workspace keeps the password "
                       "saved before (%1)")
            .arg(why),
        QStringLiteral("The new password of unit 127.0.0.1:81 could not be saved; the workspace keeps no password "
                       "in its place (%1)")
            .arg(why),
        QStringLiteral("The new SMTP password could not be saved; the workspace keeps the password saved before (%1)")
            .arg(why)};
    const QString log = fx->errorLines().join(QLatin1Char('\n'));
    const QString events = eventLog().join(QLatin1Char('\n'));
    for (const QString& line : expected) {
        QVERIFY2(log.contains(line), qPrintable(log));
        QVERIFY2(events.contains(line), qPrintable(events));
    }

    // The new passwords are nowhere in any form; the old ones are still in use after a restart.
    QList<QByteArray> secrets = clearForms(newUnit) + clearForms(newOther) + clearForms(newSmtp);
    QCOMPARE(filesHolding({fx->home.path(), fx->config.path()}, secrets), QStringList());
    QVERIFY(ProcessWorkSpaceLoad()); // as at the next start
    QCOMPARE(Meters[0]->accPW(), QStringLiteral("old-unit-pw"));
    QCOMPARE(Meters[1]->accPW(), QString());
    QCOMPARE(smtpLogin(smtp), expectedSmtpLogin());
}

void TestPasswordKeys::storedPasswordProblemsNamedOnce_data()
{
    QTest::addColumn<QString>("keyCase");
    QTest::addColumn<bool>("protectedForms"); // else the plain forms of an older workspace
    QTest::addColumn<QString>("said"); // %1 the config folder, %2 the key file; "%w" stands for the password's name
    QTest::addColumn<bool>("operatorSees");
    const QString unprotected = QStringLiteral("The %w stays unprotected in the workspace: no key could be had (%1)");
    const QString unopened = QStringLiteral(
        "The stored %w could not be opened: no key could be had (%1); the workspace keeps it as it was");
    QTest::newRow("a folder where the key file should be")
        << QStringLiteral("key folder") << false
        << unprotected.arg(QStringLiteral("the key file %2 cannot be read: ") + systemErrorText(EISDIR)) << true;
    QTest::newRow("a file where the config folder should be")
        << QStringLiteral("blocked") << false
        << unprotected.arg(QStringLiteral("the key folder %1/tessaro cannot be made: ") + systemErrorText(ENOTDIR))
        << true;
    QTest::newRow("a read-only config folder")
        << QStringLiteral("read-only") << false
        << unprotected.arg(QStringLiteral("the key folder %1/tessaro cannot be made: ") + systemErrorText(EROFS))
        << true;
    QTest::newRow("an empty key file that cannot be replaced")
        << QStringLiteral("empty key, read-only") << false
        << unprotected.arg(QStringLiteral("the unusable key file %2 cannot be kept aside: ") + systemErrorText(EROFS))
        << true;
    QTest::newRow("protected, a folder where the key file should be")
        << QStringLiteral("key folder") << true
        << unopened.arg(QStringLiteral("the key file %2 cannot be read: ") + systemErrorText(EISDIR)) << true;
    QTest::newRow("protected, a missing config folder that cannot be made")
        << QStringLiteral("blocked") << true
        << unopened.arg(QStringLiteral("the key file %2 cannot be read: ") + systemErrorText(ENOTDIR)) << true;
    QTest::newRow("protected, a read-only config folder without the key")
        << QStringLiteral("read-only") << true
        << unopened.arg(QStringLiteral("the key file %2 cannot be read: ") + systemErrorText(ENOENT)) << true;
    QTest::newRow("protected, an empty key file that cannot be replaced")
        << QStringLiteral("empty key, read-only") << true
        << unopened.arg(QStringLiteral("the key file %2 holds no usable key: the file is empty")) << true;
    QTest::newRow("protected, another key") << QStringLiteral("another key") << true
                                            << QStringLiteral("The stored %w could not be opened with the present "
                                                              "key; the workspace keeps it as it was")
                                            << false;
}

// A password that cannot be protected (no key can be had) or opened (no key, or another key) is
// kept in the workspace as it was, and the logs name it: once in a run, however often the
// workspace is saved and loaded again.
void TestPasswordKeys::storedPasswordProblemsNamedOnce()
{
    QFETCH(QString, keyCase);
    QFETCH(bool, protectedForms);
    QFETCH(QString, said);
    QFETCH(bool, operatorSees);
    ScriptedSmtpServer smtp;
    QString config = fx->config.path();
    std::optional<TmpfsMount> mount;
    const bool readOnly = keyCase.endsWith(QLatin1String("read-only"));
    if (readOnly) {
        mount.emplace(config);
        MOUNT_OR_SKIP(*mount);
    }
    // Passwords in the plain form of an older workspace, or protected with a key since lost or
    // replaced.
    const QByteArray unitRecord = protectedForms ? protectedUnitRecord(kUnitPassword) : plainUnitRecord(kUnitPassword);
    const QByteArray smtpRecord = protectedForms ? protectedSmtpRecord(kSmtpPassword) : plainSmtpRecord(kSmtpPassword);
    QCOMPARE(QFileInfo(keyFile).size() == 32, protectedForms);
    if (protectedForms)
        QVERIFY(QFile::remove(keyFile));
    if (keyCase == QLatin1String("key folder")) {
        QVERIFY(QDir().mkpath(keyFile));
    } else if (keyCase == QLatin1String("blocked")) {
        config += QStringLiteral("/blocked");
        QVERIFY(writeBytes(config, "not a folder"));
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        keyFile = config + QStringLiteral("/tessaro/secret.key");
    } else if (keyCase == QLatin1String("empty key, read-only")) {
        writeKeyFile(keyFile, QByteArray());
    } else if (keyCase == QLatin1String("another key")) {
        writeKeyFile(keyFile, QByteArray(32, 'k'));
    }
    if (readOnly)
        QVERIFY(mount->makeReadOnly());
    QVERIFY(writeBytes(g_WorkspaceFile, workspaceRecords("127.0.0.1:80", unitRecord, smtpRecord, smtp.port())));

    said.replace(QStringLiteral("%1"), config).replace(QStringLiteral("%2"), keyFile);
    QString unitSaid = said;
    unitSaid.replace(QStringLiteral("%w"), QStringLiteral("password of unit 127.0.0.1:80"));
    QString smtpSaid = said;
    smtpSaid.replace(QStringLiteral("%w"), QStringLiteral("SMTP password"));

    // Loaded, saved twice, loaded and saved again: one run of the program.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(ProcessWorkSpaceLoad());
        QCOMPARE(Meters[0]->accPW(), protectedForms ? QString() : QString::fromLatin1(kUnitPassword));
        QCOMPARE(EmailSettings.AuthPW, protectedForms ? QString() : QString::fromLatin1(kSmtpPassword.toBase64()));
        QVERIFY(ProcessWorkSpaceSave());
        QVERIFY(ProcessWorkSpaceSave());
        QCOMPARE(recordOf(g_WorkspaceFile, "[HOST.ACCPW]"), unitRecord);
        QCOMPARE(recordOf(g_WorkspaceFile, "[SMTP.AuthPW]"), smtpRecord);
    }
    // Each password is named once, in the one line that fits, and in no other.
    QStringList passwordLines;
    for (const QString& message : errorMessages()) {
        if (message.contains(QStringLiteral("password"), Qt::CaseInsensitive))
            passwordLines << message;
    }
    QCOMPARE(passwordLines, (QStringList{unitSaid, smtpSaid}));
    // No key to be had is the operator's to mend (a key folder to free, a key file to restore):
    // said where they look. Another key is only noted.
    const QStringList events = eventLog();
    QCOMPARE(countOf(events, unitSaid), operatorSees ? 1 : 0);
    QCOMPARE(countOf(events, smtpSaid), operatorSees ? 1 : 0);
    QCOMPARE(filesHolding({fx->home.path()}, {kUnitPassword, kSmtpPassword}), QStringList());
}

// A new password that cannot be saved is said once, however often the workspace is saved; a
// password typed anew is said anew.
void TestPasswordKeys::newPasswordUnsavedNamedOnce()
{
    // A file where the key folder would go: no key can be made.
    const QString config = fx->config.path() + QStringLiteral("/blocked");
    QVERIFY(writeBytes(config, "not a folder"));
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    QVERIFY(writeBytes(g_WorkspaceFile,
                       workspaceRecords("127.0.0.1:80", plainUnitRecord("old-unit-pw"), QByteArray(), 2525)));
    QVERIFY(ProcessWorkSpaceLoad());

    const QString why = QStringLiteral("the key folder %1/tessaro cannot be made: %2")
                            .arg(config, systemErrorText(ENOTDIR));
    const QString unitSaid = QStringLiteral("The new password of unit 127.0.0.1:80 could not be saved; the workspace "
                                            "keeps the password saved before (%1)")
                                 .arg(why);
    const QString smtpSaid = QStringLiteral("The new SMTP password could not be saved; the workspace keeps no "
                                            "password in its place (%1)")
                                 .arg(why);
    auto saveThrice = [] {
        for (int save = 0; save < 3; ++save)
            QVERIFY(ProcessWorkSpaceSave());
    };
    Meters[0]->setAccPW(QStringLiteral("new-unit-pw"));
    EmailSettings.AuthPW = Base64Encode(QStringLiteral("new-smtp-pw"));
    saveThrice();
    QCOMPARE(countOf(errorMessages(), unitSaid), 1);
    QCOMPARE(countOf(errorMessages(), smtpSaid), 1);
    QCOMPARE(countOf(eventLog(), unitSaid), 1);
    QCOMPARE(countOf(eventLog(), smtpSaid), 1);

    // Another password typed for the unit: said once more; the SMTP password is unchanged.
    Meters[0]->setAccPW(QStringLiteral("newer-unit-pw"));
    saveThrice();
    QCOMPARE(countOf(errorMessages(), unitSaid), 2);
    QCOMPARE(countOf(errorMessages(), smtpSaid), 1);
    QCOMPARE(countOf(eventLog(), unitSaid), 2);
    QCOMPARE(countOf(eventLog(), smtpSaid), 1);
    QCOMPARE(recordOf(g_WorkspaceFile, "[HOST.ACCPW]"), plainUnitRecord("old-unit-pw"));
    QCOMPARE(filesHolding({fx->home.path()},
                          clearForms("new-unit-pw") + clearForms("newer-unit-pw") + clearForms("new-smtp-pw")),
             QStringList());
}

void TestPasswordKeys::programRestartsLoggedIn_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("an empty key file") << QStringLiteral("empty key");
    // The program's lock on its folder is then held on the key folder too.
    QTest::newRow("an empty key file in the program folder") << QStringLiteral("empty key in the program folder");
    QTest::newRow("a read-only config folder holding the key") << QStringLiteral("read-only with key");
    QTest::newRow("a read-only config folder without a key") << QStringLiteral("read-only");
}

// The real program, saved by a termination signal and started again: each time the unit is logged
// in with its password.
void TestPasswordKeys::programRestartsLoggedIn()
{
    QFETCH(QString, setting);
    const bool readOnly = setting.startsWith(QLatin1String("read-only"));
    std::optional<TmpfsMount> mount;
    if (readOnly) {
        mount.emplace(fx->config.path());
        MOUNT_OR_SKIP(*mount);
    }
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.5")));
    unit.setPassword(FakeUnit::Admin, QString::fromLatin1(kUnitPassword));

    QByteArray unitRecord = plainUnitRecord(kUnitPassword);
    QByteArray smtpRecord = plainSmtpRecord(kSmtpPassword);
    const bool keyInHome = setting == QLatin1String("empty key in the program folder");
    const QString home = keyInHome ? QFileInfo(keyFile).path() : fx->home.path();
    if (setting.startsWith(QLatin1String("empty key"))) {
        writeKeyFile(keyFile, QByteArray());
    } else if (setting == QLatin1String("read-only with key")) {
        unitRecord = protectedUnitRecord(kUnitPassword);
        smtpRecord = protectedSmtpRecord(kSmtpPassword);
    }
    QVERIFY(writeBytes(g_WorkspaceFile, workspaceRecords(unit.key().toLatin1(), unitRecord, smtpRecord, 2525, true)));
    if (mount)
        QVERIFY(mount->makeReadOnly());

    auto loggedIn = [&unit] {
        for (const FakeUnitRequest& request : unit.requests()) {
            if (request.page == QLatin1String("get.spi")
                && request.param(QStringLiteral("pw_sp")) == QString::fromLatin1(kUnitPassword))
                return true;
        }
        return false;
    };
    for (int run = 0; run < 2; ++run) {
        unit.clearRequests();
        ProgramRun program(home, fx->config.path());
        QVERIFY(program.start(g_WorkspaceFile));
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn(), 60000);
        QVERIFY(program.terminate());

        const QByteArray savedUnit = recordOf(g_WorkspaceFile, "[HOST.ACCPW]");
        const QByteArray savedSmtp = recordOf(g_WorkspaceFile, "[SMTP.AuthPW]");
        if (readOnly) {
            // Nothing could be protected anew: the forms the file was loaded with, exactly.
            QCOMPARE(savedUnit, unitRecord);
            QCOMPARE(savedSmtp, smtpRecord);
        } else {
            QVERIFY(isProtectedForm(QString::fromLatin1(savedUnit.mid(12))));
            QVERIFY(isProtectedForm(QString::fromLatin1(savedSmtp.mid(13))));
            QCOMPARE(readBytes(keyFile + QStringLiteral(".bad")), QByteArray());
            QVERIFY(QFileInfo(keyFile + QStringLiteral(".bad")).isFile());
            QCOMPARE(QFileInfo(keyFile).size(), 32);
        }
        const QString log = fromAnsiOrUtf8Lines(readBytes(keyInHome ? home + QStringLiteral("/ErrorLog.txt")
                                                                    : errorLogPath()));
        QVERIFY2(!log.contains(QStringLiteral("Password protection failed")), qPrintable(log));
        // Passwords that stay plain are named once in each run.
        const int plainPerRun = setting == QLatin1String("read-only") ? 1 : 0;
        QCOMPARE(log.count(QStringLiteral("The password of unit %1 stays unprotected").arg(unit.key())),
                 plainPerRun * (run + 1));
        QCOMPARE(log.count(QStringLiteral("The SMTP password stays unprotected")), plainPerRun * (run + 1));
        QCOMPARE(filesHolding({fx->home.path(), fx->config.path()}, {kUnitPassword, kSmtpPassword}), QStringList());
    }
}

// Another instance runs with the key folder as its program folder, and so holds a lock on it. The
// real program, ended by a termination signal, makes the key as its save protects the passwords,
// without waiting on that instance: traced with strace, it asks for no lock on anything in the key
// folder but the key's own lock file, and that one is granted at once.
void TestPasswordKeys::keyMadeBesideRunningInstance()
{
    const QString keyFolder = QFileInfo(keyFile).path();
    QVERIFY(QDir().mkpath(keyFolder));
    QTemporaryDir otherConfig;
    QTemporaryDir traces;
    QVERIFY(otherConfig.isValid() && traces.isValid());
    const QString otherWorkspace = keyFolder + QStringLiteral("/other.wsw");
    QVERIFY(writeBytes(otherWorkspace, workspaceRecords("127.0.0.1:80", QByteArray(), QByteArray(), 2525)));
    ProgramRun other(keyFolder, otherConfig.path());
    QVERIFY(other.start(otherWorkspace));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(other.processId()), kReadyMs); // its instance lock is taken by then
    QCOMPARE(fileLockState(keyFolder), FileLock::Held);

    QVERIFY(writeBytes(g_WorkspaceFile, workspaceRecords("127.0.0.1:80", plainUnitRecord(kUnitPassword),
                                                         plainSmtpRecord(kSmtpPassword), 2525)));
    QVERIFY(!QFileInfo::exists(keyFile));
    QProcessEnvironment env = programEnvironment(fx->home.path(), fx->config.path());
    QProcess strace;
    strace.setProcessEnvironment(env);
    QString why;
    const qint64 pid = startTracedProgram(strace,
                                          {QStringLiteral("-f"), QStringLiteral("-ff"), QStringLiteral("-y"),
                                           QStringLiteral("-o"), traces.filePath(QStringLiteral("trace")),
                                           QStringLiteral("-e"), QStringLiteral("trace=flock")},
                                          {g_WorkspaceFile}, &why);
    if (!pid)
        QFAIL(qPrintable(why));
    const auto endTraced = qScopeGuard([&] {
        if (strace.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGKILL);
            strace.waitForFinished(kReadyMs);
        }
    });
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(strace.state() == QProcess::NotRunning, kReadyMs);
    qInfo("The end with its save, which made the key, took %lld ms", clock.elapsed());
    QCOMPARE(strace.exitStatus(), QProcess::NormalExit);
    QCOMPARE(strace.exitCode(), 0);

    // Every lock asked for in the key folder, the descriptor's number left out.
    const QString folder = QFileInfo(keyFolder).canonicalFilePath();
    const QRegularExpression flockCall(QStringLiteral(R"re(^flock\(\d+<([^>]*)>(, .*)$)re"),
                                       QRegularExpression::MultilineOption);
    QStringList inKeyFolder;
    for (const QFileInfo& file : QDir(traces.path()).entryInfoList({QStringLiteral("trace.*")}, QDir::Files)) {
        QRegularExpressionMatchIterator calls = flockCall.globalMatch(
            QString::fromLocal8Bit(readBytes(file.filePath())));
        while (calls.hasNext()) {
            const QRegularExpressionMatch call = calls.next();
            const QString path = call.captured(1);
            if (path == folder || path.startsWith(folder + QLatin1Char('/')))
                inKeyFolder << QStringLiteral("flock(<%1>%2").arg(path, call.captured(2));
        }
    }
    const QStringList expected{QStringLiteral("flock(<%1/secret.key.lock>, LOCK_EX|LOCK_NB) = 0").arg(folder)};
    QVERIFY2(inKeyFolder == expected, qPrintable(QStringLiteral("%1 locks asked for in the key folder, the first: %2")
                                                     .arg(inKeyFolder.size())
                                                     .arg(inKeyFolder.mid(0, 3).join(QStringLiteral("; ")))));

    // The key and its lock file, the user's alone; the passwords are stored protected with the key.
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(keyFile).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(st.st_size, off_t(32));
    QCOMPARE(::lstat(QFile::encodeName(keyFile + QStringLiteral(".lock")).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(st.st_size, off_t(0));
    QVERIFY(isProtectedForm(QString::fromLatin1(recordOf(g_WorkspaceFile, "[HOST.ACCPW]").mid(12))));
    QVERIFY(isProtectedForm(QString::fromLatin1(recordOf(g_WorkspaceFile, "[SMTP.AuthPW]").mid(13))));

    // The other instance ran on all along, holding its folder, and ends as usual.
    QCOMPARE(fileLockState(keyFolder), FileLock::Held);
    QVERIFY(other.terminate());
}

void TestPasswordKeys::keyMendPassesOverItsLockFile_data()
{
    QTest::addColumn<QString>("lockFile");
    QTest::addColumn<bool>("unusableKey"); // else no key yet
    QTest::newRow("a link to nothing, the key made") << QStringLiteral("link") << false;
    QTest::newRow("a link to nothing, an empty key mended") << QStringLiteral("link") << true;
    QTest::newRow("held by a stuck process, the key made") << QStringLiteral("held") << false;
    QTest::newRow("held by a stuck process, an empty key mended") << QStringLiteral("held") << true;
}

// The real program, ended by a termination signal, makes or mends the key as its save protects the
// passwords, while its lock file is something it cannot use: a symbolic link to a file that does not
// exist (in a folder where it could be made), or a file whose lock another process holds and never
// lets go. The link is neither followed nor touched; the holder is waited for a few seconds at most;
// the key is made all the same.
void TestPasswordKeys::keyMendPassesOverItsLockFile()
{
    QFETCH(QString, lockFile);
    QFETCH(bool, unusableKey);
    const QString keyFolder = QFileInfo(keyFile).path();
    QVERIFY(QDir().mkpath(keyFolder));
    if (unusableKey)
        writeKeyFile(keyFile, QByteArray());
    const QByteArray lockPath = QFile::encodeName(keyFile + QStringLiteral(".lock"));
    const QString elsewhere = fx->config.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    const QByteArray target = QFile::encodeName(elsewhere + QStringLiteral("/made-through-the-link"));
    int holder = -1;
    const auto letGo = qScopeGuard([&holder] {
        if (holder >= 0)
            ::close(holder);
    });
    if (lockFile == QLatin1String("link")) {
        QCOMPARE(::symlink(target.constData(), lockPath.constData()), 0);
    } else {
        // This process holds it; the program started below is another and finds it held.
        holder = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }

    QVERIFY(writeBytes(g_WorkspaceFile, workspaceRecords("127.0.0.1:80", plainUnitRecord(kUnitPassword),
                                                         plainSmtpRecord(kSmtpPassword), 2525)));
    ProgramRun program(fx->home.path(), fx->config.path());
    QVERIFY(program.start(g_WorkspaceFile));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(program.processId()), kReadyMs);
    // The end waits 2 s for answers, the lock 3 s at most: a wait for the holder without end is cut
    // off here.
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(program.terminate(30000),
             qPrintable(QStringLiteral("still running or failed %1 ms after SIGTERM").arg(clock.elapsed())));
    qInfo("The end with its save, which made the key, took %lld ms", clock.elapsed());

    // Made or mended as with a lock, the passwords stored protected with the key.
    QCOMPARE(QFileInfo(keyFile).size(), 32);
    if (unusableKey)
        QCOMPARE(readBytes(keyFile + QStringLiteral(".bad")), QByteArray());
    QVERIFY(isProtectedForm(QString::fromLatin1(recordOf(g_WorkspaceFile, "[HOST.ACCPW]").mid(12))));
    QVERIFY(isProtectedForm(QString::fromLatin1(recordOf(g_WorkspaceFile, "[SMTP.AuthPW]").mid(13))));
    const QString log = QString::fromLatin1(readBytes(errorLogPath()));
    QVERIFY2(!log.contains(QStringLiteral("Password protection failed")), qPrintable(log));

    struct stat st {};
    if (lockFile == QLatin1String("link")) {
        // Nothing was made through the link, and the link is as it was.
        QCOMPARE(::lstat(target.constData(), &st), -1);
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(::lstat(lockPath.constData(), &st), 0);
        QVERIFY(S_ISLNK(st.st_mode));
        QCOMPARE(QFile::encodeName(QFile::symLinkTarget(QFile::decodeName(lockPath))), target);
    } else {
        // The holder's file, untouched and still held.
        QCOMPARE(::lstat(lockPath.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_size, off_t(0));
        QCOMPARE(fileLockState(QFile::decodeName(lockPath)), FileLock::Held);
    }
}

QTEST_MAIN(TestPasswordKeys)
#include "tst_passwordkeys.moc"
