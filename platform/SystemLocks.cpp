#include "platform/SystemLocks.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- The instance lock (program folder) and the lock of a mend (password key) ----------

namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd); // lets go of its locks
    fd = -1;
}

// The descriptors on which this process holds its instance lock, or -1.
int s_instanceFolderFd = -1;
int s_instanceFileFd = -1;

struct LockFile {
    int fd = -1;
    bool writable = false;
    int error = 0;
    bool notRegular = false;
};

// Opens a lock file for locking it, read-write (made when missing, with `mode` less what the umask
// takes) or, where writing is refused, read-only. Only a regular file is kept open: a link under its
// name is never followed (O_NOFOLLOW), and a FIFO or a device there neither holds up the program nor
// becomes the controlling terminal.
LockFile openLockFile(const QByteArray& path, mode_t mode = 0666)
{
    constexpr int kHow = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    LockFile file;
    // Whatever else stands there is not even opened (a device might act on it); the descriptor is
    // looked at again below, as the name may change hands meanwhile.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            file.error = EISDIR;
        else
            file.notRegular = true;
        return file;
    }
    file.fd = openRetrying(path.constData(), O_RDWR | O_CREAT | kHow, mode);
    file.writable = file.fd >= 0;
    if (file.fd < 0) {
        file.error = errno;
        if (file.error == EACCES || file.error == EPERM || file.error == EROFS) {
            file.fd = openRetrying(path.constData(), O_RDONLY | kHow);
            // A file that is missing (and could not be made) keeps the first reason.
            if (file.fd < 0 && errno != ENOENT)
                file.error = errno;
        }
    }
    if (file.fd >= 0) {
        if (::fstat(file.fd, &st) != 0) {
            file.error = errno;
            closeDescriptor(file.fd);
        } else if (!S_ISREG(st.st_mode)) {
            file.notRegular = true;
            closeDescriptor(file.fd);
        } else {
            file.error = 0;
        }
    } else if (file.error == ELOOP || file.error == ENXIO) {
        file.notRegular = ::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode); // came meanwhile
    }
    return file;
}

// A regular file with a single name: a hard link's other name may be anybody's file.
bool isOwnRegularFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

void writeAll(int fd, const QByteArray& text)
{
    if (::ftruncate(fd, 0) != 0)
        return;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

LockAttempt tryExclusiveFlock(int fd)
{
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return {LockOutcome::Taken, 0};
    if (errno == EWOULDBLOCK)
        return {LockOutcome::HeldElsewhere, 0};
    return {LockOutcome::Unavailable, errno};
}

InstanceLockResult lockInstance(const QByteArray& folder, const QByteArray& lockFile, const QByteArray& holder)
{
    InstanceLockResult result;
    if (s_instanceFolderFd >= 0 || s_instanceFileFd >= 0) {
        result.state = InstanceLockResult::Held;
        result.folderLocked = s_instanceFolderFd >= 0;
        result.fileLocked = s_instanceFileFd >= 0;
        return result;
    }
    // The folder first, so that of two starts racing with each other the second stops here, never
    // holding the file while the first holds the folder; an earlier version, which takes the file
    // alone, is kept out by the file.
    int folderFd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const LockAttempt attempt = tryExclusiveFlock(folderFd);
        if (attempt.outcome == LockOutcome::HeldElsewhere) {
            closeDescriptor(folderFd);
            result.state = InstanceLockResult::HeldElsewhere;
            return result;
        }
        if (attempt.outcome == LockOutcome::Unavailable)
            closeDescriptor(folderFd);
    }

    LockFile file = openLockFile(lockFile);
    if (file.fd >= 0) {
        const LockAttempt attempt = tryExclusiveFlock(file.fd);
        if (attempt.outcome == LockOutcome::HeldElsewhere) {
            closeDescriptor(file.fd);
            closeDescriptor(folderFd);
            result.state = InstanceLockResult::HeldElsewhere;
            return result;
        }
        if (attempt.outcome == LockOutcome::Unavailable) {
            file.error = attempt.error;
            closeDescriptor(file.fd);
        }
    }
    result.fileError = file.error;
    result.fileNotRegular = file.notRegular;

    if (folderFd >= 0) {
        s_instanceFolderFd = folderFd;
        result.folderLocked = true;
    }
    if (file.fd >= 0) {
        s_instanceFileFd = file.fd;
        result.fileLocked = true;
        // For people who look; nothing reads it back, and a lock whose text could not be written is
        // held all the same.
        if (file.writable && isOwnRegularFile(file.fd))
            writeAll(file.fd, holder);
    }
    result.state = result.folderLocked || result.fileLocked ? InstanceLockResult::Held
                                                            : InstanceLockResult::Unavailable;
    return result;
}

void unlockInstance()
{
    closeDescriptor(s_instanceFileFd);
    closeDescriptor(s_instanceFolderFd);
}

MendLock::MendLock(const QByteArray& lockFile) : m_fd(openLockFile(lockFile, 0600).fd)
{
    if (m_fd < 0)
        return;
    constexpr int kWaitMs = 3000;
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
        const LockAttempt attempt = tryExclusiveFlock(m_fd);
        if (attempt.outcome == LockOutcome::Taken)
            return;
        if (attempt.outcome == LockOutcome::Unavailable || waited >= kWaitMs)
            break;
        const timespec step{0, kStepMs * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
    closeDescriptor(m_fd);
}

MendLock::~MendLock()
{
    closeDescriptor(m_fd);
}

// ---- The save's lock on its temporary file, and the sweep's probe for it ----------------------

namespace {

bool lockWholeOpenFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

bool takeSaveLock(int fd)
{
    return lockWholeOpenFile(fd, F_WRLCK);
}

bool lockAgainstSaves(int fd)
{
    return ::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::flock(fd, LOCK_UN) == 0 && lockWholeOpenFile(fd, F_RDLCK);
}
