// File, path and form helpers.
#include "platform/AnsiCodec.h"
#include "TempFolders.h"
#include "core/ErrorLog.h"
#include "core/FileHelpers.h"
#include "core/SaveReports.h"
#include "mainwindow/WindowHelpers.h"
#include "platform/SystemErrors.h"
#include "core/VbRuntime.h"
#include "platform/widgets/UiSeams.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Every test starts from freshly reset folders and an empty UI journal.
class TestFiles : public QObject {
    Q_OBJECT

private:
    TempFolders m_folders;

    // Opening for writing creates an empty file or truncates an existing one; the file closes when
    // f leaves scope.
    void touch(const QString& path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // Returns true only if the file opened and every byte was written; a short write counts as
    // failure.
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // A missing or unreadable file gives an empty array, so comparisons fail instead of aborting.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every extended attribute of the file that this process can read, by name.
    static QMap<QByteArray, QByteArray> extendedAttributes(const QString& path)
    {
        // The native encoding of the path is kept once and reused for every xattr call.
        const QByteArray native = QFile::encodeName(path);
        QMap<QByteArray, QByteArray> attributes;
        QByteArray names(65536, '\0');
        // listxattr fills names with NUL-terminated names in one 64 KiB buffer. A negative result
        // on error is clamped to 0 below, which gives an empty map.
        const ssize_t size = ::listxattr(native.constData(), names.data(), size_t(names.size()));
        for (const QByteArray& name : names.left(std::max<ssize_t>(size, 0)).split('\0')) {
            // The piece after the last terminator is empty and is skipped.
            if (name.isEmpty())
                continue;
            QByteArray value(65536, '\0');
            const ssize_t length = ::getxattr(native.constData(), name.constData(), value.data(), size_t(value.size()));
            // If a value cannot be read, the attribute is still recorded with an empty value, so a
            // map comparison still sees its name.
            attributes.insert(name, value.left(std::max<ssize_t>(length, 0)));
        }
        return attributes;
    }

    // Counts journal entries of kind "beep", each refused input in ValidateInt adding one.
    int beeps()
    {
        int n = 0;
        for (const ui::JournalEntry& e : ui::journal())
            n += e.kind == QLatin1String("beep");
        return n;
    }

private slots:
    void initTestCase() { installTestServices(); }
    void init()
    {
        m_folders.reset();
        ui::clearJournal();
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("result");
        // Part 0 is the whole name, part 1 the name without its last extension, and part 2 the
        // text after the last dot.
        QTest::newRow("windows name") << "C:\\data\\Log.tar.html" << 0 << "Log.tar.html";
        QTest::newRow("windows base") << "C:\\data\\Log.tar.html" << 1 << "Log.tar";
        QTest::newRow("windows extension") << "C:\\data\\Log.tar.html" << 2 << "html";
        QTest::newRow("slashes") << "dir/sub/file.txt" << 0 << "file.txt";
        // When a backslash is present, only backslashes separate, so the slash stays in the name.
        QTest::newRow("backslash wins over slash") << "C:\\a/b.txt" << 0 << "a/b.txt";
        // A leading dot starts the extension, which leaves an empty base.
        QTest::newRow("leading dot base") << ".profile" << 1 << "";
        QTest::newRow("leading dot extension") << ".profile" << 2 << "profile";
        QTest::newRow("no dot base") << "/x/Report" << 1 << "Report";
        QTest::newRow("no dot extension") << "/x/Report" << 2 << "";
        // A path ending in a separator has an empty name and an empty base.
        QTest::newRow("trailing separator") << "/x/y/" << 0 << "";
        QTest::newRow("trailing separator base") << "C:\\x\\" << 1 << "";
        QTest::newRow("bare name") << "unit.html" << 0 << "unit.html";
        // A part number other than 1 or 2 gives the whole name, as 0 does; 7 is checked.
        QTest::newRow("other part is the name") << "/a/b.c" << 7 << "b.c";
    }
    void fileName()
    {
        QFETCH(QString, path);
        QFETCH(int, part);
        QFETCH(QString, result);
        QCOMPARE(GetFileName(path, quint8(part)), result);
    }

    void filePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        // The result includes the last separator, of either kind.
        QTest::newRow("windows") << "C:\\data\\unit.html"
                                 << "C:\\data\\";
        QTest::newRow("posix") << "/home/op/data/unit.html"
                               << "/home/op/data/";
        QTest::newRow("no separator") << "unit.html"
                                      << "";
        // "/x" gives "/", since the root's separator is kept.
        QTest::newRow("root") << "/x"
                              << "/";
    }
    void filePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, result);
        QCOMPARE(GetFilePath(path), result);
    }

    void validFileName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("nine characters") << "a:b*c?.txt"
                                         << "a_b_c_.txt";
        QTest::newRow("all nine") << "/\\:*?\"<>|"
                                  << "_________";
        QTest::newRow("unit key") << "10.0.0.5:80"
                                  << "10.0.0.5_80";
        QTest::newRow("host name key") << "studio-2.example:8080 Software Log.html"
                                       << "studio-2.example_8080 Software Log.html";
        QTest::newRow("plain text unchanged") << "Silence Vardeck Quorrel v1.3.35"
                                              << "Silence Vardeck Quorrel v1.3.35";
        // The dots are kept and only the separators change, giving ".._.._x_80" as a single name.
        QTest::newRow("climbing out of the folder") << "../../x:80"
                                                    << ".._.._x_80";
        QTest::newRow("absolute path") << "/etc/passwd"
                                       << "_etc_passwd";
        QTest::newRow("windows folder") << "C:\\temp\\a.txt"
                                        << "C__temp_a.txt";
        // Tab, newline and NUL also become "_".
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc") + QChar(0) << "a_b_c_";
    }
    void validFileName()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(MakeValidFileName(text), result);
    }

    void existence()
    {
        const QString file = m_folders.file("a.txt");
        touch(file);
        QDir(m_folders.home()).mkdir("sub");
        QVERIFY(FileExists(file));
        QVERIFY(!FileExists(QString()));
        QVERIFY(!FileExists(m_folders.file("missing.txt")));
        // FileExists is false for a folder, and DirExists is false for a file; both are false for
        // an empty path.
        QVERIFY(!FileExists(m_folders.file("sub")));
        QVERIFY(DirExists(m_folders.file("sub")));
        QVERIFY(!DirExists(file));
        QVERIFY(!DirExists(QString()));
    }

    void createEmptyFile()
    {
        const QString file = m_folders.file("log.txt");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old content");
        }
        // An existing file is truncated to 0 bytes, and the call reports success.
        QVERIFY(CreateEmptyFile(file));
        QCOMPARE(QFileInfo(file).size(), 0);
        QVERIFY(CreateEmptyFile(m_folders.file("new.txt")));
        QVERIFY(QFile::exists(m_folders.file("new.txt")));
        // The call fails when the folder is missing or the path is empty, rather than creating
        // folders.
        QVERIFY(!CreateEmptyFile(m_folders.file("no/such/folder/x.txt")));
        QVERIFY(!CreateEmptyFile(QString()));
    }

    void saveAtomically_data()
    {
        // For "none" and "danglingLink" no real file exists, which mode -1 marks.
        QTest::addColumn<QString>("before"); // "none", "file", "link", "linkChain", "danglingLink"
        QTest::addColumn<int>("mode");       // of the file before; -1: none
        QTest::newRow("new file") << QStringLiteral("none") << -1;
        QTest::newRow("file readable by all") << QStringLiteral("file") << 0644;
        QTest::newRow("file of owner and group") << QStringLiteral("file") << 0640;
        QTest::newRow("file of the owner alone") << QStringLiteral("file") << 0600;
        QTest::newRow("link to the file") << QStringLiteral("link") << 0640;
        QTest::newRow("link to a link to the file") << QStringLiteral("linkChain") << 0640;
        QTest::newRow("link to a file not there yet") << QStringLiteral("danglingLink") << -1;
    }

    // The new content replaces the old whole; the file keeps its permissions, a link stays a link
    // to the file it names, and nothing else is left in the folder.
    void saveAtomically()
    {
        QFETCH(QString, before);
        QFETCH(int, mode);
        const QString folder = m_folders.home();
        const QString real = m_folders.file("real.wsw");
        // For "none" and "file" the save goes to real.wsw directly; otherwise it goes through the
        // link site.wsw.
        const QString path = before == QLatin1String("none") || before == QLatin1String("file")
                                 ? real
                                 : m_folders.file("site.wsw");
        if (mode >= 0) {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(QByteArray(5000, 'o')) == 5000);
            f.close();
            // The mode is set after the file is created, so the umask cannot narrow it.
            QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
        }
        if (before == QLatin1String("linkChain")) {
            QVERIFY(QFile::link(real, m_folders.file("middle.wsw")));
            QVERIFY(QFile::link(m_folders.file("middle.wsw"), path));
        } else if (before.endsWith(QLatin1String("ink"))) {
            QVERIFY(QFile::link(real, path));
        }
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot);
        // The snapshot taken before saving, plus real.wsw when the save creates it, is the whole
        // expected folder.
        const QStringList expectedNames = names.contains(QStringLiteral("real.wsw"))
                                              ? names
                                              : (names + QStringList{QStringLiteral("real.wsw")});

        const SaveOutcome outcome = saveFileAtomically(path, "new content");
        QVERIFY2(outcome.saved(), qPrintable(outcome.failure));
        // outcome.file is the final target with links resolved, even through the two-step chain.
        QCOMPARE(outcome.file, real);
        QCOMPARE(outcome.notKept, QStringList());
        QCOMPARE(outcome.folderNotSynced, QString());
        QFile f(real);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new content"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
        // umask both sets the mask and returns the old one, so setting 022 and restoring at once
        // only reads it.
        const mode_t umaskNow = ::umask(022);
        ::umask(umaskNow);
        // An existing file keeps its mode. A new one gets 0666 less the umask; with umask 022 that
        // is 0644.
        QCOMPARE(int(st.st_mode & 07777), mode >= 0 ? mode : int(0666 & ~umaskNow));
        // The link is still a link afterwards and was not replaced by a regular file.
        if (path != real)
            QVERIFY(QFileInfo(path).isSymLink());
        QStringList after = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                   | QDir::NoDotAndDotDot);
        QStringList expected = expectedNames;
        after.sort();
        expected.sort();
        // Sorting both lists makes the comparison order-free; a leftover temporary file would show
        // up as an extra name.
        QCOMPARE(after, expected);
    }

    // A file that cannot be replaced stays as it was, with nothing left beside it, and the failure
    // says why.
    void saveAtomicallyFails()
    {
        const QString folder = m_folders.home();
        SaveOutcome outcome = saveFileAtomically(m_folders.file("no/such/folder/x.wsw"), "x");
        QVERIFY(!outcome.saved());
        // For a missing folder, the failure text includes the system's text for ENOENT.
        QVERIFY2(outcome.failure.contains(systemErrorText(ENOENT)), qPrintable(outcome.failure));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("taken.wsw")));
        // A folder with the target's name cannot be replaced; the save fails and the folder stays.
        outcome = saveFileAtomically(m_folders.file("taken.wsw"), "x");
        QVERIFY2(!outcome.saved(), "no reason given");
        QVERIFY(QFileInfo(m_folders.file("taken.wsw")).isDir());
        outcome = saveFileAtomically(QString(), "x");
        QVERIFY(!outcome.saved());
        // After all three failures only the folder made here remains, so no temporary file is left
        // behind.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("taken.wsw")});
    }

    void saveKeepsOwnerModeAndAttributes_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("mode");
        // The text is passed to "setfacl -m" as given.
        QTest::addColumn<QString>("acl");          // given with setfacl -m; empty: none
        QTest::addColumn<QByteArray>("attribute"); // an extended attribute set on it; empty: none
        QTest::newRow("nobody:nogroup 0600") << "nobody"
                                             << "nogroup" << 0600 << QString() << QByteArray();
        QTest::newRow("shared with a group, root:adm 0640") << "root"
                                                            << "adm" << 0640 << QString() << QByteArray();
        // These rows include the set-group, set-user and sticky bits, so the whole 07777 mode is
        // checked, not just the permissions.
        QTest::newRow("set-group bit") << "root"
                                       << "adm" << 02660 << QString() << QByteArray();
        QTest::newRow("set-user and sticky bits") << "nobody"
                                                  << "nogroup" << 05750 << QString() << QByteArray();
        QTest::newRow("access list") << "root"
                                     << "root" << 0640 << "u:nobody:rw,g:adm:r" << QByteArray();
        QTest::newRow("user attribute") << "nobody"
                                        << "nogroup" << 0644 << QString() << QByteArray("user.tessaro.note");
        QTest::newRow("trusted attribute") << "root"
                                           << "root" << 0600 << QString() << QByteArray("trusted.tessaro.note");
    }

    // Saved by root, a file keeps its owner, its group, its whole mode and its extended attributes
    // (an access list among them), and nothing is told in the error log.
    void saveKeepsOwnerModeAndAttributes()
    {
        QFETCH(QString, owner);
        QFETCH(QString, group);
        QFETCH(int, mode);
        QFETCH(QString, acl);
        QFETCH(QByteArray, attribute);
        // Handing the file to another owner needs root, so other users skip the test.
        if (::geteuid() != 0)
            QSKIP("giving a file to another owner needs root (CI runs as root)");
        const struct passwd* user = ::getpwnam(owner.toLatin1().constData());
        const struct group* grp = ::getgrnam(group.toLatin1().constData());
        if (!user || !grp)
            QSKIP("this system has no such user or group");
        const QString path = m_folders.file("site.wsw");
        const QByteArray native = QFile::encodeName(path);
        QVERIFY(writeFile(path, "old content"));
        // Ownership is set first and the mode after it.
        QCOMPARE(::chown(native.constData(), user->pw_uid, grp->gr_gid), 0);
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        if (!acl.isEmpty()) {
            QProcess setfacl;
            setfacl.start(QStringLiteral("setfacl"), {QStringLiteral("-m"), acl, path});
            // The test skips when setfacl cannot run, and again when the file system refuses the
            // list.
            if (!setfacl.waitForFinished(30000) || setfacl.exitStatus() != QProcess::NormalExit)
                QSKIP("setfacl cannot be run (scripts/install-deps.sh installs the package acl)");
            if (setfacl.exitCode() != 0)
                QSKIP(qPrintable(QStringLiteral("the test folder's file system takes no access list: %1")
                                     .arg(QString::fromLocal8Bit(setfacl.readAllStandardError()))));
        }
        // A 4-byte value "kept" is set, later checked before the save and compared after it.
        if (!attribute.isEmpty() && ::setxattr(native.constData(), attribute.constData(), "kept", 4, 0) != 0)
            QSKIP(qPrintable(QStringLiteral("the test folder's file system takes no %1 attribute: %2")
                                 .arg(QString::fromLatin1(attribute), QString::fromLocal8Bit(std::strerror(errno)))));
        struct stat before {};
        QCOMPARE(::stat(native.constData(), &before), 0);
        const QMap<QByteArray, QByteArray> attributesBefore = extendedAttributes(path);
        // An access list shows up as the attribute system.posix_acl_access, so it takes part in
        // the attribute comparison below.
        if (!acl.isEmpty())
            QVERIFY(attributesBefore.contains("system.posix_acl_access"));
        if (!attribute.isEmpty())
            QCOMPARE(attributesBefore.value(attribute), QByteArray("kept"));

        const SaveOutcome outcome = saveFileAtomically(path, "new content");
        // logSaveOutcome's result is true here on success, and the failure text explains a false
        // one.
        QVERIFY2(logSaveOutcome(outcome), qPrintable(outcome.failure));
        QCOMPARE(outcome.notKept, QStringList());
        QCOMPARE(readFile(path), QByteArray("new content"));
        struct stat after {};
        QCOMPARE(::stat(native.constData(), &after), 0);
        // A new inode shows the file was replaced, so its owner, group, mode and attributes had to
        // be carried over to the new file.
        QVERIFY(after.st_ino != before.st_ino); // replaced, not written over
        QCOMPARE(after.st_uid, user->pw_uid);
        QCOMPARE(after.st_gid, grp->gr_gid);
        QCOMPARE(int(after.st_mode & 07777), int(before.st_mode & 07777));
        // Every readable attribute, access list included, matches what was there before.
        QCOMPARE(extendedAttributes(path), attributesBefore);
        // The error log stays absent, so nothing was reported.
        QVERIFY(!QFile::exists(errorLogPath()));
    }

    // A folder's default access list is handed down to every file made in it; a saved file that
    // had no access list must not come out with one (the folder's list would widen, or narrow,
    // who may read the workspace). Its mode stays as it was.
    void saveDropsAccessListHandedDownByFolder()
    {
        const QString folder = m_folders.file("shared");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/site.wsw");
        QVERIFY(writeFile(path, "old content"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        QProcess setfacl;
        // "-d" sets the folder's default list, granting rw to a user other than the one running:
        // 65534 under root, otherwise 0.
        setfacl.start(QStringLiteral("setfacl"), {QStringLiteral("-d"), QStringLiteral("-m"),
                                                  QStringLiteral("u:%1:rw").arg(::getuid() == 0 ? 65534 : 0), folder});
        if (!setfacl.waitForFinished(30000) || setfacl.exitStatus() != QProcess::NormalExit)
            QSKIP("setfacl cannot be run (scripts/install-deps.sh installs the package acl)");
        if (setfacl.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("the test folder's file system takes no access list: %1")
                                 .arg(QString::fromLocal8Bit(setfacl.readAllStandardError()))));
        // What any file made there now gets.
        QVERIFY(writeFile(folder + QStringLiteral("/made"), "x"));
        // A file created in the folder now inherits an access list.
        QVERIFY(extendedAttributes(folder + QStringLiteral("/made")).contains("system.posix_acl_access"));
        QVERIFY(QFile::remove(folder + QStringLiteral("/made")));
        // The existing file predates the default list and so has none; the save must keep it that
        // way.
        QVERIFY(!extendedAttributes(path).contains("system.posix_acl_access"));

        const SaveOutcome outcome = saveFileAtomically(path, "new content");
        QVERIFY2(logSaveOutcome(outcome), qPrintable(outcome.failure));
        QCOMPARE(outcome.notKept, QStringList());
        QCOMPARE(readFile(path), QByteArray("new content"));
        QVERIFY(!extendedAttributes(path).contains("system.posix_acl_access"));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        // The mode stays 0640.
        QCOMPARE(int(after.st_mode & 07777), 0640);
    }

    void saveToldOnceWhatCouldNotBeKept_data()
    {
        QTest::addColumn<QString>("owner"); // the file's owner before the saves
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("told"); // what the error log tells once; empty: nothing
        // nobody may write this root-owned file but cannot give it back to root, so the log
        // reports both owner and group.
        QTest::newRow("a file of root that all may write")
            << "root" << 0666
            << QStringLiteral("%1 was saved, but this program could not keep its owner root (%2), its group root (%2)")
                   .arg(QStringLiteral("%1"), systemErrorText(EPERM));
        // Read through a reference to the file alone: its attributes need no read access.
        QTest::newRow("a file its owner may write, not read") << "nobody" << 0200 << QString();
    }

    // Saved twice by a process that runs as nobody (a program of its own, the test helper
    // tessaro-save-as), the file is saved each time; the error log tells once, for all saves of
    // the run, what was not kept, and nothing when all was.
    void saveToldOnceWhatCouldNotBeKept()
    {
        QFETCH(QString, owner);
        QFETCH(int, mode);
        QFETCH(QString, told);
        if (::geteuid() != 0)
            QSKIP("running the save as another user needs root (CI runs as root)");
        // getpwnam's answers share one buffer: the numbers are kept at once.
        const struct passwd* entry = ::getpwnam("nobody");
        if (!entry)
            QSKIP("this system has no user nobody");
        // The uid is copied before the next getpwnam call overwrites the shared buffer.
        const uid_t nobody = entry->pw_uid;
        entry = ::getpwnam(owner.toLatin1().constData());
        if (!entry)
            QSKIP("this system has no such user");
        const uid_t ownerUid = entry->pw_uid;
        const gid_t ownerGid = entry->pw_gid;
        // The program folder (where the error log goes) and the file's folder open to nobody.
        QCOMPARE(::chmod(QFile::encodeName(m_folders.home()).constData(), 0777), 0);
        const QString path = m_folders.file("site.wsw");
        const QByteArray native = QFile::encodeName(path);
        QVERIFY(writeFile(path, "old content"));
        QCOMPARE(::chown(native.constData(), ownerUid, ownerGid), 0);
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);

        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The helper's environment points it at this test's home and configuration folders.
        env.insert(QStringLiteral("TESSARO_HOME"), m_folders.home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folders.config());
        helper.setProcessEnvironment(env);
        helper.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-save-as"),
                     {QStringLiteral("nobody"), path, QStringLiteral("first save"), QStringLiteral("second save")});
        QVERIFY2(helper.waitForFinished(30000), qPrintable(helper.errorString()));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());

        // Only the second text remains.
        QCOMPARE(readFile(path), QByteArray("second save"));
        struct stat after {};
        QCOMPARE(::stat(native.constData(), &after), 0);
        // The replacement is created by nobody, so nobody owns it whoever owned the file before;
        // the mode is still carried over.
        QCOMPARE(after.st_uid, nobody);
        QCOMPARE(int(after.st_mode & 07777), mode);
        const QStringList lines =
            fromAnsiOrUtf8Lines(readFile(errorLogPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(2);
        if (told.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            // Two saves lose the same things, yet the log has exactly one line: the report is
            // given once per run.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(told.arg(path)), qPrintable(lines.first()));
        }
    }

    void nextAvailableFile()
    {
        const QString folder = m_folders.home() + QLatin1Char('/');
        // A free name is returned unchanged.
        QCOMPARE(GetNextAvailFile(folder + "Log.txt"), folder + "Log.txt");
        touch(folder + "Log.txt");
        // A taken name gets " (n)" before its last extension, counting up from 1. With true, only
        // the file name comes back, without the folder.
        QCOMPARE(GetNextAvailFile(folder + "Log.txt"), folder + "Log (1).txt");
        QCOMPARE(GetNextAvailFile(folder + "Log.txt", true), QStringLiteral("Log (1).txt"));
        touch(folder + "Log (1).txt");
        QCOMPARE(GetNextAvailFile(folder + "Log.txt"), folder + "Log (2).txt");
        touch(folder + "Report");
        // A name without an extension gets the number at its end.
        QCOMPARE(GetNextAvailFile(folder + "Report"), folder + "Report (1)");
        // A folder of that name is taken as well.
        QDir(folder).mkdir("Data.html");
        // A folder with the name counts as taken.
        QCOMPARE(GetNextAvailFile(folder + "Data.html"), folder + "Data (1).html");
    }

    // With the name and the numbers 1 to 998 all taken, the search goes on instead of handing
    // back a name that exists.
    void nextAvailableFileNeverReturnsATakenName()
    {
        const QString folder = m_folders.home() + QLatin1Char('/');
        touch(folder + "Full.txt");
        // With the plain name and 1 through 998 taken, the search reaches 999, which is free.
        for (int n = 1; n <= 998; ++n)
            touch(folder + QStringLiteral("Full (%1).txt").arg(n));
        const QString next = GetNextAvailFile(folder + "Full.txt");
        QCOMPARE(next, folder + "Full (999).txt");
        QVERIFY(!QFile::exists(next));
    }

    void writeDate()
    {
        const QString file = m_folders.file("dated.txt");
        touch(file);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // 0.4 s past the second rounds down to the second itself.
            QVERIFY(f.setFileTime(when.addMSecs(400), QFileDevice::FileModificationTime));
        }
        QCOMPARE(GetFileWriteDate(file), when);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when.addMSecs(600), QFileDevice::FileModificationTime));
        }
        // 0.6 s past the second rounds up to the next second.
        QCOMPARE(GetFileWriteDate(file), when.addSecs(1)); // to the nearest second
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        // Readable by stat even when the file itself cannot be opened.
        QFile::setPermissions(file, QFileDevice::Permissions());
        QCOMPARE(GetFileWriteDate(file), when);
        // A missing file and an empty path both give the zero date, which isZeroDate recognises.
        QVERIFY(isZeroDate(GetFileWriteDate(m_folders.file("missing.txt"))));
        QVERIFY(isZeroDate(GetFileWriteDate(QString())));
        QVERIFY(isZeroDate(zeroDate()));
        QVERIFY(!isZeroDate(when));
    }

    void fileTimeToDate_data()
    {
        QTest::addColumn<quint64>("fileTime");
        QTest::addColumn<QDateTime>("utc");
        const quint64 epoch = 116444736000000000ull; // 1970-01-01 in 100 ns units since 1601
        const QDateTime unixEpoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("unix epoch") << epoch << unixEpoch;
        QTest::newRow("origin") << quint64(0) << QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
        // 4999999 units are just under half a second, so the time rounds down to the epoch.
        QTest::newRow("below half a second") << epoch + 4999999 << unixEpoch;
        // Exactly half a second rounds to the even second, which is 0.
        QTest::newRow("half to even (down)") << epoch + 5000000 << unixEpoch;
        // 1.5 s rounds to the even second, giving 2 rather than 1.
        QTest::newRow("half to even (up)") << epoch + 15000000 << unixEpoch.addSecs(2);
        // One unit above half rounds up to 1.
        QTest::newRow("above half") << epoch + 5000001 << unixEpoch.addSecs(1);
    }
    void fileTimeToDate()
    {
        QFETCH(quint64, fileTime);
        QFETCH(QDateTime, utc);
        const QDateTime result = FileTimeToDate(fileTime);
        // The result is in local time and is compared with the expected UTC time after conversion.
        QCOMPARE(result.timeSpec(), Qt::LocalTime);
        QCOMPARE(result.toUTC(), utc);
    }

    void columnIndex()
    {
        QTreeWidget list;
        list.setColumnCount(4);
        const char* keys[] = {"time", "src", "msg", "status"};
        for (int i = 0; i < 4; ++i)
            list.headerItem()->setData(i, Qt::UserRole, QString::fromLatin1(keys[i]));
        // The index comes from the header's UserRole key, not from the column text.
        QCOMPARE(ColumnIndex(&list, "time"), qint16(0));
        QCOMPARE(ColumnIndex(&list, "msg"), qint16(2));
        QCOMPARE(ColumnIndex(&list, "status"), qint16(3));
        try {
            // Key lookup is case-sensitive, and an unknown key throws VbError 35601 instead of
            // returning an index.
            ColumnIndex(&list, "Status");
            QFAIL("a key differing in case was found");
        } catch (const VbError& e) {
            QCOMPARE(e.number(), 35601);
        }
    }

    void formLoaded()
    {
        QVERIFY(!IsFormLoaded("frmSettings"));
        // A parentless widget is a window; it is deleted explicitly further down.
        auto* window = new QWidget;
        window->setObjectName("frmSettings");
        // The window is matched by its exact, case-sensitive object name, and a hidden window
        // counts.
        QVERIFY(IsFormLoaded("frmSettings")); // hidden counts as loaded
        QVERIFY(!IsFormLoaded("frmsettings"));
        // A child widget of that name is no window.
        QWidget other;
        auto* child = new QWidget(&other);
        child->setObjectName("frmOptions");
        // A child widget with the name is not counted.
        QVERIFY(!IsFormLoaded("frmOptions"));
        delete window;
        // Once the window is deleted, the name is no longer found.
        QVERIFY(!IsFormLoaded("frmSettings"));
    }

    // The pale blue reaches the window and its labels and check boxes; text boxes keep white.
    void formBackColor()
    {
        QWidget window;
        window.resize(200, 160);
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel("Scan interval", &window);
        label->setMinimumHeight(30);
        auto* box = new QCheckBox("Force", &window);
        auto* edit = new QLineEdit(&window);
        edit->setMinimumHeight(30);
        layout->addWidget(label);
        layout->addWidget(box);
        layout->addWidget(edit);
        const QColor pale(208, 224, 255);
        SetFormBackColor(&window, pale);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        render::picture(&window, QStringLiteral("foundation-backcolor"));
        // The pixel at (2, 2) is plain window background.
        QCOMPARE(image.pixelColor(2, 2), pale);
        // Sampling near the right edge, at mid-height, reads background beside the text rather
        // than the glyphs.
        QCOMPARE(image.pixelColor(label->geometry().right() - 2, label->geometry().center().y()), pale);
        QCOMPARE(image.pixelColor(box->geometry().right() - 2, box->geometry().center().y()), pale);
        QCOMPARE(label->palette().color(QPalette::Window), pale);
        QCOMPARE(box->palette().color(QPalette::Window), pale);
        // A third of the width right of centre is away from the cursor and the border, so the
        // pixel shows the box's own background.
        QVERIFY(image.pixelColor(edit->geometry().center() + QPoint(edit->width() / 3, 0)) != pale);
    }

    void validateInt_data()
    {
        // The locale is made the default number format for the check.
        QTest::addColumn<QString>("locale"); // the operator's number format
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("beep");
        const QString c = QStringLiteral("C");
        const QString german = QStringLiteral("de_DE");
        // Empty text is accepted and left unchanged.
        QTest::newRow("empty") << c << ""
                               << "" << false;
        QTest::newRow("in range") << c << "1000"
                                  << "1000" << false;
        QTest::newRow("leading blank kept") << c << " 12"
                                            << " 12" << false;
        // Values above 32767 are clamped to 32767 without a beep.
        QTest::newRow("above the top") << c << "40000"
                                       << "32767" << false;
        // A negative number becomes 0 without a beep.
        QTest::newRow("negative") << c << "-3"
                                  << "0" << false;
        // Text that is no whole number is refused and left as typed, never read as its leading
        // digits.
        QTest::newRow("trailing letters") << c << "12abc"
                                          << "12abc" << true;
        QTest::newRow("negative with letters") << c << "-5x"
                                               << "-5x" << true;
        QTest::newRow("letters only") << c << "abc"
                                      << "abc" << true;
        QTest::newRow("big with letters") << c << "99999x"
                                          << "99999x" << true;
        QTest::newRow("fraction") << c << "12.5"
                                  << "12.5" << true;
        QTest::newRow("exponent") << c << "1e5"
                                  << "1e5" << true;
        // The group separator of the operator's language groups digits; the other one is none.
        QTest::newRow("C, group separator") << c << "1,500"
                                            << "1,500" << false;
        // A blank is not a group separator in C, so the text is refused.
        QTest::newRow("C, blank between digits") << c << "1 500"
                                                 << "1 500" << true;
        QTest::newRow("de_DE, group separator") << german << "1.500"
                                                << "1.500" << false;
        // The value is over the range, so it is clamped even though it is written with separators.
        QTest::newRow("de_DE, two group separators") << german << "1.000.000"
                                                     << "32767" << false;
        QTest::newRow("de_DE, decimal comma") << german << "12,5"
                                              << "12,5" << true;
        // A separator not placed before a group of three digits is refused.
        QTest::newRow("de_DE, separator out of place") << german << "12.25"
                                                       << "12.25" << true;
        QTest::newRow("de_DE, plain number") << german << "1500"
                                             << "1500" << false;
        QTest::newRow("de_DE, above the top") << german << "40000"
                                              << "32767" << false;
        QTest::newRow("ja_JP, group separator") << QStringLiteral("ja_JP") << "1,500"
                                                << "1,500" << false;
        // The locale's native digits are accepted and left as typed.
        QTest::newRow("ar_EG, Arabic-Indic digits")
            << QStringLiteral("ar_EG") << QStringLiteral("\u0661\u0665\u0660\u0660")
            << QStringLiteral("\u0661\u0665\u0660\u0660") << false;
        QTest::newRow("hi_IN, Devanagari digits")
            << QStringLiteral("hi_IN") << QStringLiteral("\u0967\u0966") << QStringLiteral("\u0967\u0966") << false;
        // In C the full stop is the decimal point, so "1.500" is a fraction and is refused.
        QTest::newRow("C, full stop as a fraction") << c << "1.500"
                                                    << "1.500" << true;
    }

    void validateInt()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(bool, beep);
        QLocale::setDefault(QLocale(locale));
        // The guard restores the system locale when the test leaves, even through a failed check.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        QLineEdit box;
        box.setText(typed);
        ValidateInt(&box, QStringLiteral("Scan Interval"));
        QCOMPARE(box.text(), result);
        // A refusal beeps once; accepted, clamped and empty texts do not beep.
        QCOMPARE(beeps(), beep ? 1 : 0);
        // A refused text is told in a message that names the box.
        int messages = 0;
        for (const ui::JournalEntry& e : ui::journal()) {
            if (e.kind == QLatin1String("msgbox")) {
                ++messages;
                QVERIFY2(e.text.startsWith(QLatin1String("\"Scan Interval\" takes a whole number")),
                         qPrintable(e.text));
            }
        }
        QCOMPARE(messages, beep ? 1 : 0);
        QVERIFY(!QFile::exists(errorLogPath()));
        // An accepted text is a number to the check; a refused one is refused again.
        ValidateInt(&box, QStringLiteral("Scan Interval"));
        // An accepted or clamped text passes the second check silently, while refused text beeps
        // again, for 2 in total.
        QCOMPARE(beeps(), beep ? 2 : 0);
    }

    void validateIntSelectsTheRefusedText()
    {
        QWidget window;
        auto* box = new QLineEdit(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus starts on the other box, so the box regaining focus shows that ValidateInt moved
        // it.
        other->setFocus();
        box->setText("12abc");
        ValidateInt(box, QStringLiteral("Log every"));
        QCOMPARE(box->text(), QStringLiteral("12abc"));
        // The whole refused text is selected.
        QCOMPARE(box->selectedText(), QStringLiteral("12abc"));
        // Focus changes arrive through the event loop, so QTRY_VERIFY waits for them.
        QTRY_VERIFY(box->hasFocus());
    }
};

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
