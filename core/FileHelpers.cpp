#include "core/FileHelpers.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a save of `path` replaces: a link is followed to the file it names (a chain of them as
// far as it goes, a loop not at all), so that the link itself stays.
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

// An exclusive lock on the whole file, held by the open file itself (not by the process), so that
// it lasts until that descriptor is closed and also works where locks go to a server (NFS). False
// when it is held elsewhere or cannot be had.
bool lockWholeFile(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A file a save has just made is empty for the moment between its creation and its lock; the
// sweep leaves such a young empty file alone. Generous, since a file system on a server dates
// files by the server's clock.
constexpr qint64 kJustMadeSeconds = 600;

bool isJustMadeEmptyFile(const struct stat& st)
{
    return st.st_size == 0 && st.st_mtim.tv_sec > qint64(::time(nullptr)) - kJustMadeSeconds;
}

QString userName(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// The names of the extended attributes of the file at `path` (a link itself is not followed);
// an error number when they cannot be listed, 0 with none listed where the file system has none.
int extendedAttributeNames(const QByteArray& path, int fd, QList<QByteArray>& names)
{
    names.clear();
    QByteArray list;
    for (;;) {
        const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        list.resize(size);
        const ssize_t got = fd >= 0 ? ::flistxattr(fd, list.data(), size_t(size))
                                    : ::llistxattr(path.constData(), list.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return errno;
        list.truncate(got);
        break;
    }
    for (const QByteArray& name : list.split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    return 0;
}

int extendedAttributeValue(const QByteArray& path, const QByteArray& name, QByteArray& value)
{
    for (;;) {
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(size);
        const ssize_t got = ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return errno;
        value.truncate(got);
        return 0;
    }
}

// Gives the new file `fd` the owner, group, extended attributes and mode of the file it replaces
// (`original`, at `path`), as far as the system lets this process; returns what could not be kept,
// each with why. The mode comes last: a change of owner clears the set-user and set-group bits, and
// so can an access list.
QStringList keepFileAttributes(int fd, const QByteArray& path, const struct stat& original)
{
    QStringList lost;
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return {QStringLiteral("its owner, group, mode and extended attributes (%1)").arg(systemText(errno))};

    if (made.st_uid != original.st_uid || made.st_gid != original.st_gid) {
        if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
            const int ownerError = errno;
            // Where the owner may not be given away, the group may still be one of this process's.
            const int groupError = made.st_gid == original.st_gid || ::fchown(fd, uid_t(-1), original.st_gid) == 0
                                       ? 0
                                       : errno;
            if (made.st_uid != original.st_uid)
                lost.append(QStringLiteral("its owner %1 (%2)").arg(userName(original.st_uid), systemText(ownerError)));
            if (groupError != 0)
                lost.append(
                    QStringLiteral("its group %1 (%2)").arg(groupName(original.st_gid), systemText(groupError)));
        }
    }

    QList<QByteArray> wanted;
    QList<QByteArray> present;
    if (const int error = extendedAttributeNames(path, -1, wanted)) {
        lost.append(QStringLiteral("its extended attributes (%1)").arg(systemText(error)));
    } else {
        for (const QByteArray& name : std::as_const(wanted)) {
            QByteArray value;
            int error = extendedAttributeValue(path, name, value);
            if (error == 0 && ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
                error = errno;
            if (error != 0)
                lost.append(QStringLiteral("its extended attribute %1 (%2)")
                                .arg(QString::fromLocal8Bit(name), systemText(error)));
        }
        // What the new file got by itself (an access list handed down by the folder) and the old
        // one did not have.
        if (extendedAttributeNames(QByteArray(), fd, present) == 0) {
            for (const QByteArray& name : std::as_const(present)) {
                if (!wanted.contains(name) && ::fremovexattr(fd, name.constData()) != 0 && errno != ENODATA)
                    lost.append(QStringLiteral("the lack of the extended attribute %1 (%2)")
                                    .arg(QString::fromLocal8Bit(name), systemText(errno)));
            }
        }
    }

    const mode_t mode = original.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) {
        lost.append(QStringLiteral("its mode %1 (%2)").arg(modeText(mode), systemText(errno)));
    } else if (::fstat(fd, &made) == 0 && (made.st_mode & 07777) != mode) {
        // The system may quietly drop a set-group bit for a group this process is not in.
        lost.append(QStringLiteral("its mode %1 (it became %2)").arg(modeText(mode), modeText(made.st_mode)));
    }
    return lost;
}

// Files whose lost attributes the error log has told of in this run: each is told once.
QSet<QString>& filesToldOfLostAttributes()
{
    static QSet<QString> files;
    return files;
}

// Writes `bytes` to a new temporary file beside the file and renames it over the file; the empty
// text when all went well, else why not (the temporary file is gone again by then). Both names are
// taken in the one folder opened first, so they stay side by side whatever happens to its path.
QString writeAndReplace(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
    const QFileInfo target(finalSavePath(path));
    const QByteArray name = QFile::encodeName(target.fileName());
    if (name.isEmpty())
        return QStringLiteral("no file name was given");
    const QByteArray folderPath = QFile::encodeName(target.absolutePath());
    const int dirFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return QStringLiteral("its folder cannot be opened (%1)").arg(systemText(errno));
    const auto closeFolder = qScopeGuard([dirFd] { ::close(dirFd); });
    struct stat existing {};
    const bool exists = ::fstatat(dirFd, name.constData(), &existing, 0) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return QStringLiteral("a folder stands under that name");
    if (exists && ::faccessat(dirFd, name.constData(), W_OK, 0) != 0)
        return QStringLiteral("the file may not be written (%1)").arg(systemText(errno));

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
    if (fd < 0)
        return QStringLiteral("no temporary file could be made beside it (%1)").arg(systemText(error));
    // Locked at once and held, open, until it has been renamed, so that a sweep for leftovers (of
    // another instance) leaves it alone; the sweep leaves the moment before the lock to its age.
    [[maybe_unused]] const bool locked = lockWholeFile(fd);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    QString why;
    if (const int written = writeAll(fd, bytes))
        why = written == kNothingTaken ? QStringLiteral("the file could not be written completely")
                                       : systemText(written);
    // Owner, group, mode and extended attributes once written: a write by a process that is not
    // the owner's clears the set-user and set-group bits again.
    QStringList lost;
    if (why.isEmpty() && exists)
        lost = keepFileAttributes(fd, folderPath + '/' + name, existing);
    if (why.isEmpty()) {
        if (const int synced = syncFile(fd))
            why = systemText(synced);
    }
    if (why.isEmpty() && ::renameat(dirFd, temporary.constData(), dirFd, name.constData()) != 0)
        why = QStringLiteral("the file could not be replaced (%1)").arg(systemText(errno));
    if (!why.isEmpty()) {
        ::unlinkat(dirFd, temporary.constData(), 0);
        return why;
    }
    const QString saved = QFile::decodeName(folderPath + '/' + name);
    // The rename is on disk only once the folder is: until then a power cut can bring back the old
    // file. The file is replaced by now, so a failure here is told, not taken for a failed save.
    if (::fsync(dirFd) != 0 && errno != EINVAL)
        LogError(QStringLiteral("%1 was saved, but its folder could not be synced to disk (%2); after a power cut "
                                "it may hold the file as it was before")
                     .arg(saved, systemText(errno)));
    if (!lost.isEmpty() && !filesToldOfLostAttributes().contains(saved)) {
        filesToldOfLostAttributes().insert(saved);
        LogError(QStringLiteral("%1 was saved, but this program could not keep %2")
                     .arg(saved, lost.join(QStringLiteral(", "))));
    }
    return why;
}

} // namespace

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

bool saveFileAtomically(const QString& path, const QByteArray& bytes, QString* failure)
{
    const QString why = writeAndReplace(path, bytes);
    if (failure)
        *failure = why;
    return why.isEmpty();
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
        // Opened for writing (without cutting it), since only such a descriptor can take an
        // exclusive lock where locks go to a server; without following a link and without waiting
        // on a pipe. What it is, is then asked of the open file itself.
        const int fd = ::openat(dirFd, nativeName.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // A save holds its lock from just after making the file until it has renamed it; a save of
        // an earlier version held a flock instead, which is asked for first and let go at once.
        bool ours = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1
                    && !isJustMadeEmptyFile(opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::flock(fd, LOCK_UN) == 0
                    && lockWholeFile(fd);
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

void sweepSaveLeftovers(const QString& path, const std::function<bool(QIODevice& file)>& isLeftover)
{
    for (const QString& removed : removeSaveLeftovers(path, isLeftover))
        LogError(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(removed, path));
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
