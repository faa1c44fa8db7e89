#include "core/FileHelpers.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "platform/FileAttributes.h"
#include "platform/SystemErrors.h"
#include "platform/SystemLocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QChar separatorOf(const QString& path)
{
    return path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
}

// "C:\data\" style: the text up to and including the last separator.
qsizetype lastSeparator(const QString& path)
{
    return path.lastIndexOf(separatorOf(path));
}

// The temporary file of a save: "<name>" + kSaveMark + kSaveRandomLength characters of kSaveAlphabet.
constexpr char kSaveMark[] = ".tessaro-save-";
constexpr int kSaveRandomLength = 6;
constexpr char kSaveAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isSaveRandomChar(QChar c)
{
    return c.unicode() < 128 && c.unicode() != 0 && std::strchr(kSaveAlphabet, char(c.unicode())) != nullptr;
}

bool isSaveTemporaryName(const QString& name, const QString& prefix)
{
    if (name.size() != prefix.size() + kSaveRandomLength || !name.startsWith(prefix))
        return false;
    const QStringView random = QStringView(name).mid(prefix.size());
    return std::all_of(random.begin(), random.end(), isSaveRandomChar);
}

QString saveRandomPart()
{
    QString random;
    for (int i = 0; i < kSaveRandomLength; ++i)
        random += QLatin1Char(kSaveAlphabet[QRandomGenerator::system()->bounded(int(sizeof kSaveAlphabet) - 1)]);
    return random;
}

// What writeAll and writeAndClose return for a write that the system took nothing of, with no error.
constexpr int kNothingTaken = -1;

// Writes all of `bytes` to the open file; 0 when all went well, else the first failure's system
// error number (or kNothingTaken). The file stays open.
int writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : kNothingTaken;
        done += n;
    }
    return 0;
}

// Puts what was written to the open file on disk; 0, or the system error number.
int syncFile(int fd)
{
    // A file system that cannot sync (EINVAL) has nothing more to put on disk.
    return ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
}

// Closes a duplicate of the open file's descriptor: the file system's flush runs (a network file
// system writes what it still holds, and may fail), while the file stays open, and locked, under
// the first one. 0, or the system error number.
int closeDuplicate(int fd)
{
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return errno;
    // An interrupted close has released the descriptor all the same, so it is never closed again;
    // whether its flush wrote everything is not known, and a save that cannot tell fails.
    return ::close(duplicate) != 0 ? errno : 0;
}

// Writes all of `bytes` to the open file, syncs it to disk when `sync`, and closes it, checking
// every step up to and including the close; 0 when all went well, else the first failure's system
// error number (or kNothingTaken). The file is closed either way.
int writeAndClose(int fd, const QByteArray& bytes, bool sync)
{
    int error = writeAll(fd, bytes);
    if (sync && error == 0)
        error = syncFile(fd);
    // Data that only the close finds unwritable (a network file system) counts as a failed write.
    if (::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    return error;
}

// A file a save has just made is empty for the moment between its creation and its lock; the
// sweep leaves such a young empty file alone. Generous, since a file system on a server dates
// files by the server's clock.
constexpr qint64 kJustMadeSeconds = 600;

bool isJustMadeEmptyFile(const struct stat& st)
{
    return st.st_size == 0 && st.st_mtim.tv_sec > qint64(::time(nullptr)) - kJustMadeSeconds;
}

// Writes `bytes` to a new temporary file beside the file and renames it over the file; the
// outcome's failure is empty when all went well, else why not (the temporary file is gone again by
// then). Both names are taken in the one folder opened first, so they stay side by side whatever
// happens to its path; the file replaced is opened once, and its attributes are read from it.
SaveOutcome writeAndReplace(const QString& path, const QByteArray& bytes)
{
    SaveOutcome outcome;
    if (path.isEmpty()) {
        outcome.failure = QStringLiteral("no file name was given");
        return outcome;
    }
    const QFileInfo target(finalSavePath(path));
    const QByteArray name = QFile::encodeName(target.fileName());
    if (name.isEmpty()) {
        outcome.failure = QStringLiteral("no file name was given");
        return outcome;
    }
    const QByteArray folderPath = QFile::encodeName(target.absolutePath());
    const int dirFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        outcome.failure = QStringLiteral("its folder cannot be opened (%1)").arg(systemErrorText(errno));
        return outcome;
    }
    const auto closeFolder = qScopeGuard([dirFd] { ::close(dirFd); });
    const FileAttributeSource existing(dirFd, name);
    const bool exists = existing.error() == 0;
    if (existing.error() == ELOOP)
        outcome.failure = QStringLiteral("a link took the file's place while it was saved");
    else if (!exists && existing.error() != ENOENT)
        outcome.failure = QStringLiteral("the file cannot be opened (%1)").arg(systemErrorText(existing.error()));
    else if (exists && S_ISDIR(existing.status().st_mode))
        outcome.failure = QStringLiteral("a folder stands under that name");
    else if (const int refused = exists ? existing.writeAccess() : 0)
        outcome.failure = QStringLiteral("the file may not be written (%1)").arg(systemErrorText(refused));
    if (!outcome.failure.isEmpty())
        return outcome;

    // Made anew under a name of our own, readable by nobody else until it has the file's permissions.
    QByteArray temporary;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = name + kSaveMark + saveRandomPart().toLatin1();
        fd = ::openat(dirFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      exists ? 0600 : 0666);
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0) {
        outcome.failure = QStringLiteral("no temporary file could be made beside it (%1)").arg(systemErrorText(error));
        return outcome;
    }
    // Locked at once and held, open, until it has been renamed, so that a sweep for leftovers (of
    // another instance) leaves it alone; the sweep leaves the moment before the lock to its age.
    [[maybe_unused]] const bool locked = takeSaveLock(fd);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    QString& why = outcome.failure;
    if (const int written = writeAll(fd, bytes))
        why = written == kNothingTaken ? QStringLiteral("the file could not be written completely")
                                       : systemErrorText(written);
    // Owner, group, mode and extended attributes once written: a write by a process that is not
    // the owner's clears the set-user and set-group bits again.
    if (why.isEmpty() && exists)
        outcome.notKept = existing.keepOn(fd);
    if (why.isEmpty()) {
        if (const int synced = syncFile(fd))
            why = systemErrorText(synced);
    }
    // A network file system may report a write it could not do only when a descriptor is closed:
    // a duplicate is closed now, which has it flush, while the lock stays with the file.
    if (why.isEmpty()) {
        if (const int flushed = closeDuplicate(fd))
            why = systemErrorText(flushed);
    }
    if (why.isEmpty() && ::renameat(dirFd, temporary.constData(), dirFd, name.constData()) != 0)
        why = QStringLiteral("the file could not be replaced (%1)").arg(systemErrorText(errno));
    if (!why.isEmpty()) {
        outcome.notKept.clear();
        ::unlinkat(dirFd, temporary.constData(), 0);
        return outcome;
    }
    outcome.file = QFile::decodeName(folderPath + '/' + name);
    // The rename is on disk only once the folder is: until then a power cut can bring back the old
    // file. The file is replaced by now, so a failure here does not fail the save.
    if (::fsync(dirFd) != 0 && errno != EINVAL)
        outcome.folderNotSynced = systemErrorText(errno);
    return outcome;
}

} // namespace

QString finalSavePath(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 128)
            return path;
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool DirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool CreateEmptyFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.close();
    return true;
}

VbError fileError(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return VbError(61);
    case EACCES:
    case EPERM:
    case EROFS:
        return VbError(70);
    case ENOENT:
    case ENOTDIR:
        return VbError(53);
    case EIO:
        return VbError(57);
    default:
        return VbError(75);
    }
}

void appendToFile(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        throw VbError(52);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw fileError(errno);
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    int error = writeAndClose(fd, bytes, false);
    if (error == 0)
        return;
    if (error == kNothingTaken)
        error = EIO;
    // Cut back to where it was; should even that fail, the failure is still reported.
    [[maybe_unused]] const bool cutBack = sized && ::truncate(native.constData(), before.st_size) == 0;
    throw fileError(error);
}

SaveOutcome saveFileAtomically(const QString& path, const QByteArray& bytes)
{
    return writeAndReplace(path, bytes);
}

QStringList removeSaveLeftovers(const QString& path, const std::function<bool(QIODevice& file)>& isLeftover)
{
    QStringList removed;
    const QFileInfo target(finalSavePath(path));
    if (path.isEmpty() || target.fileName().isEmpty())
        return removed;
    const QString prefix = target.fileName() + QLatin1String(kSaveMark);
    const QDir folder = target.absoluteDir();
    const int dirFd = ::open(QFile::encodeName(folder.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    for (const QString& name : names) {
        if (!isSaveTemporaryName(name, prefix))
            continue;
        const QByteArray nativeName = QFile::encodeName(name);
        struct stat seen {};
        if (::fstatat(dirFd, nativeName.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)
            || isJustMadeEmptyFile(seen))
            continue;
        // Opened for reading only (an operator's file it keeps is never opened for writing),
        // without following a link and without waiting on a pipe. What it is, is then asked of
        // the open file itself; a save under way holds a lock that the read lock is refused.
        const int fd = ::openat(dirFd, nativeName.constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        bool ours = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1
                    && !isJustMadeEmptyFile(opened) && lockAgainstSaves(fd);
        if (ours) {
            QFile file;
            ours = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && isLeftover(file);
        }
        // Still the file just read under that name, and still its only name.
        struct stat now {};
        if (ours && ::fstatat(dirFd, nativeName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino && now.st_nlink == 1
            && ::unlinkat(dirFd, nativeName.constData(), 0) == 0)
            removed.append(folder.filePath(name));
        ::close(fd);
    }
    ::close(dirFd);
    return removed;
}

QString GetFileName(const QString& path, quint8 part)
{
    const QString name = path.mid(lastSeparator(path) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    switch (part) {
    case 1:
        return dot < 0 ? name : name.left(dot);
    case 2:
        return dot < 0 ? QString() : name.mid(dot + 1);
    default:
        return name;
    }
}

QString GetFilePath(const QString& path)
{
    const qsizetype sep = lastSeparator(path);
    return sep < 0 ? QString() : path.left(sep + 1);
}

QString localLogFilePath(const QString& path, const QString& dataFolder)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return dataFolder + QLatin1Char('/') + name;
}

QString MakeValidFileName(const QString& path)
{
    // The whole text is one bare name: separators anywhere in it are replaced as well, so no text
    // (a unit key read from a workspace, say) can place a file outside the folder it is meant for.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString name = path;
    for (QChar& c : name) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    return name;
}

QString GetNextAvailFile(const QString& path, bool nameOnly)
{
    StepTrap trap(QStringLiteral("GetNextAvailFile"), QStringLiteral("Module"), QStringLiteral("modMain"));
    QString folder, base, extension;
    trap.step(20, [&] { folder = GetFilePath(path); });
    trap.step(30, [&] { base = GetFileName(path, 1); });
    trap.step(40, [&] { extension = GetFileName(path, 2); });
    const QString dotExt = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString candidate = base + dotExt;
    // Counting goes on past any limit: the result is never a name that is already taken, by a file
    // or by anything else.
    for (qint64 n = 1; QFileInfo::exists(folder + candidate); ++n)
        candidate = base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + dotExt;
    return nameOnly ? candidate : folder + candidate;
}

QDateTime GetFileWriteDate(const QString& path)
{
    struct stat st {};
    // Read by stat: the time is there even when the file cannot be opened.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QDateTime();
    constexpr qint64 kEpochIn1601Seconds = 11644473600;
    const qint64 seconds = qint64(st.st_mtim.tv_sec) + kEpochIn1601Seconds;
    if (seconds < 0)
        return QDateTime();
    return FileTimeToDate(quint64(seconds) * 10000000u + quint64(st.st_mtim.tv_nsec / 100));
}

bool isZeroDate(const QDateTime& date)
{
    return !date.isValid() || date == zeroDate();
}

QDateTime zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime FileTimeToDate(quint64 fileTime)
{
    StepTrap trap(QStringLiteral("FileTimeToDate"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const QDateTime origin(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime result;
    trap.step(20, [&] {
        // 100-nanosecond units to whole seconds, halves to the even neighbour.
        const quint64 seconds = fileTime / 10000000u;
        const quint64 rest = fileTime % 10000000u;
        quint64 whole = seconds;
        if (rest > 5000000u || (rest == 5000000u && (seconds & 1u)))
            ++whole;
        result = origin.addSecs(qint64(whole)).toLocalTime();
    });
    return result;
}
