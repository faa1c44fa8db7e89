#include "platform/FileAttributes.h"

#include "platform/SystemErrors.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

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

// The list of names that listxattr and its kin fill in, one after the other, each ended by NUL.
QList<QByteArray> splitNames(const QByteArray& list)
{
    QList<QByteArray> names;
    for (const QByteArray& name : list.split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Reads what `read` (a listxattr or getxattr of some kind, given a buffer and its size) gives into
// `into`, asking for the size first and again as long as it grows meanwhile; 0 or an error number.
template <typename Read>
int readGrowing(QByteArray& into, Read read)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return errno;
        into.resize(size);
        const ssize_t got = read(into.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return errno;
        into.truncate(got);
        return 0;
    }
}

// The names of extended attributes that `list` (a listxattr of some kind, given a buffer and its
// size) gives; 0 with none where the file system has none, or an error number.
template <typename List>
int attributeNamesOf(QList<QByteArray>& names, List list)
{
    QByteArray text;
    const int error = readGrowing(text, list);
    names = splitNames(text);
    return error == ENOTSUP ? 0 : error;
}

// The extended attributes of the new file itself.
int namesOfOpenFile(int fd, QList<QByteArray>& names)
{
    return attributeNamesOf(names, [fd](char* buffer, size_t size) { return ::flistxattr(fd, buffer, size); });
}

} // namespace

FileAttributeSource::FileAttributeSource(int dirFd, const QByteArray& name) : m_dirFd(dirFd), m_name(name)
{
    m_fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0 && errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        m_fd = ::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        m_referenceOnly = m_fd >= 0;
    }
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    if (::fstat(m_fd, &m_status) != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // A reference taken without following a link is the link itself.
    if (S_ISLNK(m_status.st_mode)) {
        m_error = ELOOP;
        ::close(m_fd);
        m_fd = -1;
    }
}

FileAttributeSource::~FileAttributeSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray FileAttributeSource::procPath() const
{
    return QByteArray("/proc/self/fd/") + QByteArray::number(m_fd);
}

int FileAttributeSource::writeAccess() const
{
    if (m_fd < 0)
        return m_error;
    if (::access(procPath().constData(), W_OK) == 0)
        return 0;
    // Without /proc, the name is asked; it was the file's a moment ago.
    if (errno == ENOENT && ::faccessat(m_dirFd, m_name.constData(), W_OK, 0) == 0)
        return 0;
    return errno;
}

int FileAttributeSource::attributeNames(QList<QByteArray>& names) const
{
    if (!m_referenceOnly)
        return namesOfOpenFile(m_fd, names);
    const QByteArray proc = procPath();
    return attributeNamesOf(names,
                            [&proc](char* buffer, size_t size) { return ::listxattr(proc.constData(), buffer, size); });
}

int FileAttributeSource::attributeValue(const QByteArray& name, QByteArray& value) const
{
    const QByteArray proc = procPath();
    return readGrowing(value, [this, &proc, &name](char* buffer, size_t size) {
        return m_referenceOnly ? ::getxattr(proc.constData(), name.constData(), buffer, size)
                               : ::fgetxattr(m_fd, name.constData(), buffer, size);
    });
}

QStringList FileAttributeSource::keepOn(int fd) const
{
    if (m_fd < 0)
        return {QStringLiteral("its owner, group, mode and extended attributes (%1)").arg(systemErrorText(m_error))};
    const struct stat& original = m_status;
    QStringList lost;
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return {QStringLiteral("its owner, group, mode and extended attributes (%1)").arg(systemErrorText(errno))};

    if (made.st_uid != original.st_uid || made.st_gid != original.st_gid) {
        if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
            const int ownerError = errno;
            // Where the owner may not be given away, the group may still be one of this process's.
            const int groupError = made.st_gid == original.st_gid || ::fchown(fd, uid_t(-1), original.st_gid) == 0
                                       ? 0
                                       : errno;
            if (made.st_uid != original.st_uid)
                lost.append(
                    QStringLiteral("its owner %1 (%2)").arg(userName(original.st_uid), systemErrorText(ownerError)));
            if (groupError != 0)
                lost.append(
                    QStringLiteral("its group %1 (%2)").arg(groupName(original.st_gid), systemErrorText(groupError)));
        }
    }

    QList<QByteArray> wanted;
    QList<QByteArray> present;
    if (const int error = attributeNames(wanted)) {
        lost.append(QStringLiteral("its extended attributes (%1)").arg(systemErrorText(error)));
    } else {
        for (const QByteArray& name : std::as_const(wanted)) {
            QByteArray value;
            int error = attributeValue(name, value);
            if (error == 0 && ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
                error = errno;
            if (error != 0)
                lost.append(QStringLiteral("its extended attribute %1 (%2)")
                                .arg(QString::fromLocal8Bit(name), systemErrorText(error)));
        }
        // What the new file got by itself (an access list handed down by the folder) and the old
        // one did not have.
        if (namesOfOpenFile(fd, present) == 0) {
            for (const QByteArray& name : std::as_const(present)) {
                if (!wanted.contains(name) && ::fremovexattr(fd, name.constData()) != 0 && errno != ENODATA)
                    lost.append(QStringLiteral("the lack of the extended attribute %1 (%2)")
                                    .arg(QString::fromLocal8Bit(name), systemErrorText(errno)));
            }
        }
    }

    const mode_t mode = original.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) {
        lost.append(QStringLiteral("its mode %1 (%2)").arg(modeText(mode), systemErrorText(errno)));
    } else if (::fstat(fd, &made) == 0 && (made.st_mode & 07777) != mode) {
        // The system may quietly drop a set-group bit for a group this process is not in.
        lost.append(QStringLiteral("its mode %1 (it became %2)").arg(modeText(mode), modeText(made.st_mode)));
    }
    return lost;
}
