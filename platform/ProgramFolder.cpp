#include "platform/ProgramFolder.h"

#include "platform/ControlCharacters.h"
#include "platform/SystemErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString executableFolder()
{
    return QCoreApplication::applicationDirPath();
}

namespace {

const QString kParent = QStringLiteral("..");

// The real path of `path`, or "" with errno set.
QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray result(real);
    std::free(real);
    return result;
}

// `path` walked as the system walks it through its first `count` parts (all when count < 0), each
// resolved to its real path; the parts after them are added as given. Where a part cannot be
// reached because it is missing, it and the rest are folders still to be made (plain folders, so a
// ".." among them means the folder before it) and are cleaned as text; where it cannot be reached
// for another reason (a file on the path, no right to look, a link to nothing), the rest stays as
// it is, so that whatever uses the path meets the same obstacle. A link to nothing is no folder to
// be made: no folder made by its name would be where the link leads, and a ".." after it reaches
// nothing until its target appears.
QString resolveThrough(const QString& path, qsizetype count)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (count < 0 || count > parts.size())
        count = parts.size();
    QByteArray resolved = QDir::isAbsolutePath(path) ? QByteArrayLiteral("/") : QFile::encodeName(QDir::currentPath());
    qsizetype i = 0;
    bool missing = false; // the part that could not be reached is not there at all
    for (; i < count; ++i) {
        const QByteArray next = resolved + (resolved.endsWith('/') ? "" : "/") + QFile::encodeName(parts.at(i));
        const QByteArray real = realPath(next);
        if (real.isEmpty()) {
            struct stat st {};
            missing = errno == ENOENT && ::lstat(next.constData(), &st) != 0 && errno == ENOENT;
            break;
        }
        resolved = real;
    }
    QString result = QFile::decodeName(resolved);
    const QString rest = parts.mid(i).join(QLatin1Char('/'));
    if (rest.isEmpty())
        return result;
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    result += rest;
    // A rest that was reached in full, or is missing (so made of plain folders), is cleaned as text.
    return i == count || missing ? QDir::cleanPath(result) : result;
}

// The length of the UTF-8 character that begins at `i`, 0 when none does.
qsizetype utf8Length(const QByteArray& bytes, qsizetype i)
{
    const uchar lead = uchar(bytes.at(i));
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no shorter form of a character
        else if (lead == 0xED)
            high = 0x9F; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const uchar c = uchar(bytes.at(i + k));
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return length;
}

// Whether the UTF-8 character of `length` bytes at `i` is a control character.
bool isControlAt(const QByteArray& bytes, qsizetype i, qsizetype length)
{
    const QString character = QString::fromUtf8(bytes.mid(i, length));
    return !character.isEmpty() && isControlCharacter(character.front());
}

} // namespace

QString systemPath(const QString& path)
{
    return resolveThrough(path, -1);
}

namespace {

// mkdir -p, with the errno of the first step that fails (0 when every step succeeded). The folders
// it makes are the program's own and its user's alone (0700): anybody who may read a folder may
// lock it, and the lock file in it. Folders that are there keep their modes.
int makePath(const QByteArray& path)
{
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path.at(end) != '/')
            continue;
        const QByteArray prefix = path.left(end);
        struct stat st {};
        if (::stat(prefix.constData(), &st) == 0)
            continue; // something that is no folder fails at the next step or in the caller's test
        if (errno != ENOENT)
            return errno;
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

} // namespace

QString programFolder()
{
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty()) {
        // Resolved as far as a ".." reaches, where text alone would lead elsewhere than the system.
        const QStringList parts = home.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype lastParent = parts.lastIndexOf(kParent);
        return lastParent < 0 ? QDir::cleanPath(home) : resolveThrough(home, lastParent + 1);
    }
    // Never the executable's folder: removing a build or an install must not take the
    // operator's workspaces and logs with it.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/tessaro");
    makePath(QFile::encodeName(folder));
    return folder;
}

HomeVariableProblem homeVariableProblem()
{
    const QByteArray home = qgetenv("TESSARO_HOME");
    // Text keeps a file name's bytes only where they are UTF-8: any other byte would come back as
    // U+FFFD, and a name made of that names another folder.
    if (QFile::encodeName(QFile::decodeName(home)) != home)
        return HomeVariableProblem::NotUtf8;
    const QString text = QFile::decodeName(home);
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return isControlCharacter(c); }))
        return HomeVariableProblem::ControlCharacter;
    return HomeVariableProblem::None;
}

QString homeVariableShown()
{
    const QByteArray home = qgetenv("TESSARO_HOME");
    QString shown;
    for (qsizetype i = 0; i < home.size();) {
        const char c = home.at(i);
        const qsizetype length = utf8Length(home, i);
        if (c == '\n') {
            shown += QStringLiteral("\\n");
        } else if (c == '\r') {
            shown += QStringLiteral("\\r");
        } else if (c == '\t') {
            shown += QStringLiteral("\\t");
        } else if (length == 0 || isControlAt(home, i, length)) {
            // Each byte of it, a control character beyond ASCII (U+0085) as its two.
            shown += QStringLiteral("\\x")
                     + QString::number(uchar(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            shown += QString::fromUtf8(home.mid(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return shown;
}


bool makeFolderPath(const QString& folder)
{
    return makeFolderPathError(folder) == 0;
}

int makeFolderPathError(const QString& folder)
{
    return makePath(QFile::encodeName(QDir::current().absoluteFilePath(folder)));
}

QString makeUsableFolder(const QString& folder)
{
    // Not cleaned as text: a ".." after a link is the system's to resolve.
    const QByteArray path = QFile::encodeName(QDir::current().absoluteFilePath(folder));
    if (const int error = makePath(path))
        return systemErrorText(error);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return systemErrorText(errno);
    if (!S_ISDIR(st.st_mode))
        return systemErrorText(ENOTDIR);

    // A folder can be there and still take nothing: a read-only mount, a full disk (where a new
    // empty file may still be made, but not a byte written to it). The file is made as a save
    // makes its own, by name in the folder opened once, so that the length of the folder's path
    // counts as it does for the saves (near the system's limit on a path, a folder's path can leave
    // no room for a name after it, and the saves still write there); its name is shorter than any
    // the saves make. The folder is held only as a place, which needs no right to list it.
    const int dirFd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return systemErrorText(errno);
    QByteArray probe;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        probe = QByteArrayLiteral(".write-test-") + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::openat(dirFd, probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd >= 0) {
        const ssize_t written = ::write(fd, "x", 1);
        if (written != 1)
            error = written < 0 ? errno : ENOSPC;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        ::unlinkat(dirFd, probe.constData(), 0);
    }
    ::close(dirFd);
    return error ? systemErrorText(error) : QString();
}
