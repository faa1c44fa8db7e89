#include "core/FileHelpers.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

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
    int error = 0;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    // Data that only the close finds unwritable (a network file system) counts as a failed write.
    if (::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    if (error == 0)
        return;
    // Cut back to where it was; should even that fail, the failure is still reported.
    [[maybe_unused]] const bool cutBack = sized && ::truncate(native.constData(), before.st_size) == 0;
    throw fileError(error);
}

bool saveFileAtomically(const QString& path, const QByteArray& bytes, QString* failure)
{
    QString why;
    {
        QSaveFile file(path);
        // Unbuffered, so that a write cut short (a full disk) is seen here and not lost in a flush.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            why = file.errorString();
        else if (file.write(bytes) != bytes.size())
            why = file.error() != QFileDevice::NoError ? file.errorString()
                                                       : QStringLiteral("the file could not be written completely");
        if (why.isEmpty() && !file.commit())
            why = file.errorString();
        if (!why.isEmpty())
            file.cancelWriting();
    } // a temporary file that was not committed is removed here
    if (failure)
        *failure = why;
    return why.isEmpty();
}

QStringList removeSaveLeftovers(const QString& path, const std::function<bool(const QString&)>& isLeftover)
{
    QStringList removed;
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    if (target.fileName().isEmpty() || !target.absoluteDir().exists())
        return removed;
    // The temporary name is the file's name, a dot and six random letters of both cases; nothing
    // else is touched. A word, as an operator names a copy ("backup", "BACKUP", "Backup"), is kept:
    // the few leftovers whose letters happen to look like one stay, which loses nothing.
    const auto isTemporaryName = [&prefix](const QString& name) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        const QStringView letters = QStringView(name).mid(prefix.size());
        const auto isLower = [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); };
        const auto isUpper = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
        if (!std::all_of(letters.begin(), letters.end(), [&](QChar c) { return isLower(c) || isUpper(c); }))
            return false;
        const bool restLower = std::all_of(letters.begin() + 1, letters.end(), isLower);
        const bool allUpper = std::all_of(letters.begin(), letters.end(), isUpper);
        return !restLower && !allUpper;
    };
    const QDir folder = target.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isTemporaryName(name))
            continue;
        const QString candidate = folder.filePath(name);
        const QFileInfo info(candidate);
        if (!info.isFile() || info.isSymLink() || !isLeftover(candidate))
            continue;
        if (QFile::remove(candidate))
            removed.append(candidate);
    }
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
