#pragma once
// A small file system of its own (a tmpfs mounted on a temporary folder) for tests of what the
// program does when a disk is full or read-only: there writes fail as they do for the operator,
// for the superuser as well (permission bits do not stop root; a full or read-only mount does).
// Mounting needs the right to mount (root here and in CI); where it is missing, mounted() is false
// and problem() says why, so that the test can skip with that reason.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallFileSystem {
public:
    explicit SmallFileSystem(const char* size = "1m")
    {
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        if (!m_dir.isValid())
            m_problem = QStringLiteral("no temporary folder");
        else if (::mount("tmpfs", native().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            m_problem = QStringLiteral("cannot mount a small file system here (%1)")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
        else
            m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(native().constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString problem() const { return m_problem; }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    qint64 freeBytes() const
    {
        struct statvfs st {};
        return ::statvfs(native().constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
    }

    // Fills the file system with a file of its own until only `leave` bytes are free (0: full).
    bool fill(qint64 leave = 0)
    {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                              0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(4096, 'x');
        bool ok = true;
        while (ok && freeBytes() > leave) {
            const qint64 size = std::min<qint64>(chunk.size(), freeBytes() - leave);
            const ssize_t n = ::write(fd, chunk.constData(), size_t(size));
            if (n < 0 && errno == ENOSPC)
                break;
            ok = n > 0;
        }
        ok = ::close(fd) == 0 && ok;
        return ok;
    }
    // Gives the space taken by fill() back.
    bool freeSpace() { return QFile::remove(fillerPath()); }

    // Remounts the file system read-only, or writable again.
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", native().constData(), "tmpfs", flags, nullptr) == 0;
    }

private:
    QByteArray native() const { return QFile::encodeName(m_dir.path()); }
    QString fillerPath() const { return m_dir.filePath(QStringLiteral(".filler")); }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_problem;
};
