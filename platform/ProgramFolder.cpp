#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString executableFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString programFolder()
{
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    // Never the executable's folder: removing a build or an install must not take the
    // operator's workspaces and logs with it.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/tessaro");
    QDir().mkpath(folder);
    return folder;
}

namespace {

QString reasonText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// mkdir -p, with the errno of the first step that fails (0 when every step succeeded).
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
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

} // namespace

QString makeUsableFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
    if (const int error = makePath(path))
        return reasonText(error);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return reasonText(errno);
    if (!S_ISDIR(st.st_mode))
        return reasonText(ENOTDIR);

    // A folder can be there and still take nothing: a read-only mount, a full disk (where a new
    // empty file may still be made, but not a byte written to it).
    QByteArray probe = path + "/.write-test-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return reasonText(errno);
    int error = 0;
    const ssize_t written = ::write(fd, "x", 1);
    if (written != 1)
        error = written < 0 ? errno : ENOSPC;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::unlink(probe.constData());
    return error ? reasonText(error) : QString();
}
