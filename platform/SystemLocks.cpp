#include "platform/SystemLocks.h"

#include "platform/LockHolders.h"

#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
int s_instanceNameFd = -1;
int s_instanceFolderFd = -1;
int s_instanceFileFd = -1;
int s_instanceGuardFd = -1;
// A folder as the system knows it, whatever its path.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    static FolderIdentity of(const struct stat& st) { return {st.st_dev, st.st_ino, true}; }
    bool operator==(const FolderIdentity& other) const
    {
        return known == other.known && device == other.device && inode == other.inode;
    }
};

// The folder the instance locked, told by the descriptor it locked (or, where it could lock none,
// by the one it found at its path at the start): a path that leads elsewhere later has had another
// folder put there. A path that leads nowhere for a while changes nothing.
FolderIdentity s_instanceFolder;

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

// Whether a flock found held on `fd` (the folder or the lock file) is held only by processes that
// cannot be instances on `folder` (mayBeInstance): `holders` says who holds it either way.
bool passedOver(int fd, const QByteArray& folder, std::vector<LockHolder>& holders)
{
    holders = flockHolders(fd);
    return !holders.empty() && std::none_of(holders.begin(), holders.end(), [&](const LockHolder& h) {
        return mayBeInstance(h, folder);
    });
}

// Whether a lock file found open as `fd` is to be replaced by a fresh one before it is locked: one
// of this user's (a regular file with one name) that another user could open, or one whose lock
// another user's process held. Whoever opened it may keep it open, and lock it again whenever the
// instance lets go.
bool toBeReplaced(int fd, bool heldByOthers)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()
           && ((st.st_mode & 077) != 0 || heldByOthers);
}

// Puts a fresh lock file of this user's alone (0600) in place of `lockFile`, and returns it open for
// reading and writing; -1 where it cannot (the folder takes no file), leaving the one there as it
// is. The fresh file gets a name of the program's own beside it first and is then moved over.
int replaceLockFile(const QByteArray& lockFile)
{
    const qsizetype slash = lockFile.lastIndexOf('/');
    QByteArray fresh = lockFile.left(slash + 1) + ".Tessaro.lock-XXXXXX";
    const int fd = ::mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, 0600) != 0 || ::rename(fresh.constData(), lockFile.constData()) != 0) {
        ::unlink(fresh.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes the lock file's lock where nobody who may be an instance on `folder` holds it, replacing a
// file others could open first (toBeReplaced). Taken: `file` holds the lock. Held: one that may be
// an instance holds it (`holders` says who). NotHad: no lock was had, `file` says why where the
// system gave a reason; `passed` says whether holders that are no instance were passed over.
enum class FileTaking { Taken, NotHad, Held };
FileTaking takeLockFile(const QByteArray& folder, const QByteArray& lockFile, LockFile& file,
                        std::vector<LockHolder>& holders, bool& passed)
{
    file = openLockFile(lockFile, 0600);
    if (file.fd < 0)
        return FileTaking::NotHad;
    LockAttempt attempt = tryExclusiveFlock(file.fd);
    if (attempt.outcome == LockOutcome::HeldElsewhere) {
        if (!passedOver(file.fd, folder, holders)) {
            closeDescriptor(file.fd);
            return FileTaking::Held;
        }
        passed = true;
    } else if (attempt.outcome == LockOutcome::Unavailable) {
        file.error = attempt.error;
        closeDescriptor(file.fd);
        return FileTaking::NotHad;
    }
    if (file.writable && toBeReplaced(file.fd, passed)) {
        const int fresh = replaceLockFile(lockFile);
        if (fresh >= 0) {
            closeDescriptor(file.fd);
            file.fd = fresh;
            // Nobody else may open it: one that holds it is a start of this user's, that came between.
            attempt = tryExclusiveFlock(file.fd);
            if (attempt.outcome == LockOutcome::HeldElsewhere) {
                holders = flockHolders(file.fd);
                closeDescriptor(file.fd);
                return FileTaking::Held;
            }
            if (attempt.outcome == LockOutcome::Unavailable)
                file.error = attempt.error;
        }
    }
    if (attempt.outcome == LockOutcome::Taken)
        return FileTaking::Taken;
    closeDescriptor(file.fd); // passed over and not replaced, or the fresh file gives no lock
    return FileTaking::NotHad;
}

// Writes the holder's text into a lock file this process holds, where it is a regular file with one
// name (isOwnRegularFile) open for writing. For people who look; nothing reads it back, and a lock
// whose text could not be written is held all the same.
void writeHolderText(int fd, const QByteArray& holder)
{
    if (isOwnRegularFile(fd) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR)
        writeAll(fd, holder);
}

// Takes the guard `guardFile`, which lies where only this user may open it, so that any holder
// counts. -1 where it cannot be had, `problem` saying why (no file can be made there, not this
// user's, no lock there, held by another process).
int takeGuard(const QByteArray& guardFile, GuardProblem& problem)
{
    problem = GuardProblem{};
    if (guardFile.isEmpty())
        return -1;
    LockFile file = openLockFile(guardFile, 0600);
    struct stat st {};
    if (file.fd < 0) {
        problem.error = file.error;
        problem.notRegular = file.notRegular;
        return -1;
    }
    if (!file.writable || ::fstat(file.fd, &st) != 0 || st.st_uid != ::geteuid()) {
        problem.notOwn = true;
        closeDescriptor(file.fd);
        return -1;
    }
    const LockAttempt attempt = tryExclusiveFlock(file.fd);
    if (attempt.outcome == LockOutcome::HeldElsewhere) {
        problem.held = true;
        problem.holders = flockHolders(file.fd);
    } else if (attempt.outcome == LockOutcome::Unavailable) {
        problem.error = attempt.error;
    }
    if (attempt.outcome != LockOutcome::Taken)
        closeDescriptor(file.fd);
    return file.fd;
}

// Whether the descriptor `fd` holds the file now under the name `path`: one removed, or replaced by
// another, is no longer found there.
bool holdsFileAt(int fd, const QByteArray& path)
{
    struct stat held {};
    struct stat named {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// What the folder's path leads to now: the folder open (-1 where it cannot be opened) and which
// folder it is (not known where the path leads nowhere).
struct FolderAtPath {
    int fd = -1;
    FolderIdentity identity;
};

FolderAtPath folderAtPath(const QByteArray& folder)
{
    FolderAtPath at;
    at.fd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (at.fd >= 0 ? ::fstat(at.fd, &st) == 0 : ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        at.identity = FolderIdentity::of(st);
    return at;
}

// The folder the instance holds: the one whose flock it holds, else the one it knew.
FolderIdentity heldFolder()
{
    struct stat st {};
    if (s_instanceFolderFd >= 0 && ::fstat(s_instanceFolderFd, &st) == 0)
        return FolderIdentity::of(st);
    return s_instanceFolder;
}

// Takes the guard again where this process does not hold the file now under its name.
void retakeGuard(const QByteArray& guardFile, RetakenLocks& taken)
{
    if (guardFile.isEmpty() || holdsFileAt(s_instanceGuardFd, guardFile))
        return;
    const int fd = takeGuard(guardFile, taken.guardProblem);
    if (fd < 0)
        return; // what was held of it is kept
    closeDescriptor(s_instanceGuardFd);
    s_instanceGuardFd = fd;
    taken.guard = true;
}

// The path leads to another folder than the one held (`at`): its flock and its lock file are taken,
// and only then are the old ones let go. Where a holder that may be an instance holds one of them,
// or neither can be had while an old one is held, the old ones are kept.
void followFolder(FolderAtPath& at, const QByteArray& folder, const QByteArray& lockFile, const QByteArray& holder,
                  RetakenLocks& taken)
{
    const auto refused = [&](InstanceLockKind kind) {
        closeDescriptor(at.fd);
        taken.moveRefused = true;
        taken.movedHeldBy = kind;
    };
    if (at.fd >= 0) {
        const LockAttempt attempt = tryExclusiveFlock(at.fd);
        if (attempt.outcome == LockOutcome::HeldElsewhere && !passedOver(at.fd, folder, taken.movedHolders))
            return refused(InstanceLockKind::Folder);
        taken.movedHolders.clear();
        if (attempt.outcome != LockOutcome::Taken)
            closeDescriptor(at.fd);
    }
    LockFile file;
    bool passed = false;
    const FileTaking taking = takeLockFile(folder, lockFile, file, taken.movedHolders, passed);
    if (taking == FileTaking::Held)
        return refused(InstanceLockKind::File);
    if (at.fd < 0 && taking != FileTaking::Taken) {
        // Nothing to be had there: where nothing was held here either, the instance simply goes on
        // without, as it did. Holders passed over are named.
        if (s_instanceFolderFd >= 0 || s_instanceFileFd >= 0) {
            if (passed)
                return refused(InstanceLockKind::File);
            taken.movedHolders.clear();
            taken.movedError = file.error;
            taken.movedNotRegular = file.notRegular;
            return refused(InstanceLockKind::None);
        }
        s_instanceFolder = at.identity;
        return;
    }
    taken.movedHolders.clear();
    closeDescriptor(s_instanceFolderFd);
    closeDescriptor(s_instanceFileFd);
    s_instanceFolder = at.identity;
    s_instanceFolderFd = at.fd;
    at.fd = -1;
    taken.folder = s_instanceFolderFd >= 0;
    if (taking == FileTaking::Taken) {
        s_instanceFileFd = file.fd;
        taken.file = true;
        writeHolderText(file.fd, holder);
    }
    taken.moved = true;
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

bool isNetworkFileSystem(int fd)
{
    // Types the system's headers do not name.
    constexpr unsigned long kGfs2Magic = 0x01161970;
    constexpr unsigned long kLustreMagic = 0x0BD00BD0;
    constexpr unsigned long kNetworkTypes[] = {
        NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC,  CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC,  AFS_SUPER_MAGIC, AFS_FS_MAGIC,
        CODA_SUPER_MAGIC, CEPH_SUPER_MAGIC, V9FS_MAGIC,       OCFS2_SUPER_MAGIC, kGfs2Magic,      kLustreMagic,
    };
    struct statfs st {};
    int done;
    do
        done = ::fstatfs(fd, &st);
    while (done != 0 && errno == EINTR);
    if (done != 0)
        return false;
    // f_type is signed on some systems; the types are 32-bit values.
    const auto type = static_cast<unsigned long>(static_cast<unsigned int>(st.f_type));
    for (const unsigned long network : kNetworkTypes) {
        if (type == network)
            return true;
    }
    return false;
}

InstanceLockResult lockInstance(const QByteArray& name, const QByteArray& folder, const QByteArray& lockFile,
                                const QByteArray& guardFile, const QByteArray& holder)
{
    InstanceLockResult result;
    if (s_instanceFolderFd >= 0 || s_instanceFileFd >= 0 || s_instanceGuardFd >= 0) {
        result.state = s_instanceFolderFd >= 0 || s_instanceFileFd >= 0 ? InstanceLockResult::Held
                                                                        : InstanceLockResult::Unavailable;
        result.nameLocked = s_instanceNameFd >= 0;
        result.folderLocked = s_instanceFolderFd >= 0;
        result.fileLocked = s_instanceFileFd >= 0;
        result.guardLocked = s_instanceGuardFd >= 0;
        return result;
    }
    const auto refused = [&result](InstanceLockKind kind) {
        result.state = InstanceLockResult::HeldElsewhere;
        result.heldBy = kind;
        return result;
    };
    // The name first: it alone stays with the folder's path whatever is done to the files. Then
    // this user's guard, which nobody else can hold; then the folder, so that of two starts racing
    // with each other the second stops there at the latest, never holding the file while the first
    // holds the folder; an earlier version, which takes the file alone, is kept out by the file.
    int nameFd = s_instanceNameFd; // a name kept from an attempt that found no other lock is ours
    s_instanceNameFd = -1;
    if (nameFd < 0) {
        switch (takeInstanceName(name, folder, nameFd, result.nameHolder)) {
        case NameTaking::HeldByInstance:
            return refused(InstanceLockKind::Name);
        case NameTaking::PassedOver:
            result.nameNotCounted = true;
            break;
        case NameTaking::Taken:
        case NameTaking::NotHad:
            break;
        }
    }
    int guardFd = takeGuard(guardFile, result.guardProblem);
    if (result.guardProblem.held) {
        result.heldByHolders = std::move(result.guardProblem.holders);
        result.guardProblem = GuardProblem{};
        closeDescriptor(nameFd);
        return refused(InstanceLockKind::Guard);
    }
    FolderAtPath at = folderAtPath(folder);
    s_instanceFolder = at.identity;
    int folderFd = at.fd;
    // A refusal by a holder of the folder's or the file's flock that counts: what this start took
    // so far is let go.
    const auto refusedByHolders = [&](InstanceLockKind kind, std::vector<LockHolder>& holders) {
        result.heldByHolders = std::move(holders);
        holders.clear();
        closeDescriptor(folderFd);
        closeDescriptor(guardFd);
        closeDescriptor(nameFd);
        return refused(kind);
    };
    if (folderFd >= 0) {
        const LockAttempt attempt = tryExclusiveFlock(folderFd);
        if (attempt.outcome == LockOutcome::HeldElsewhere) {
            if (!passedOver(folderFd, folder, result.folderHolders))
                return refusedByHolders(InstanceLockKind::Folder, result.folderHolders);
        } else {
            result.folderHolders.clear();
        }
        if (attempt.outcome != LockOutcome::Taken)
            closeDescriptor(folderFd);
    }

    LockFile file;
    bool filePassed = false;
    const FileTaking taking = takeLockFile(folder, lockFile, file, result.fileHolders, filePassed);
    if (taking == FileTaking::Held)
        return refusedByHolders(InstanceLockKind::File, result.fileHolders);
    if (!filePassed)
        result.fileHolders.clear();
    result.fileError = file.error;
    result.fileNotRegular = file.notRegular;

    if (nameFd >= 0) {
        s_instanceNameFd = nameFd;
        result.nameLocked = true;
    }
    if (guardFd >= 0) {
        s_instanceGuardFd = guardFd;
        result.guardLocked = true;
    }
    if (folderFd >= 0) {
        // Without the file's lock, which a network file system may pass on to its server, nothing
        // keeps out another machine.
        result.folderLockLocalOnly = file.fd < 0 && isNetworkFileSystem(folderFd);
        s_instanceFolderFd = folderFd;
        result.folderLocked = true;
    }
    if (file.fd >= 0) {
        s_instanceFileFd = file.fd;
        result.fileLocked = true;
        writeHolderText(file.fd, holder);
    }
    result.state = result.folderLocked || result.fileLocked ? InstanceLockResult::Held
                                                            : InstanceLockResult::Unavailable;
    return result;
}

void unlockInstance()
{
    closeDescriptor(s_instanceFileFd);
    closeDescriptor(s_instanceFolderFd);
    closeDescriptor(s_instanceGuardFd);
    closeDescriptor(s_instanceNameFd);
    s_instanceFolder = FolderIdentity{};
}

RetakenLocks retakeInstanceLocks(const QByteArray& name, const QByteArray& folder, const QByteArray& lockFile,
                                 const QByteArray& guardFile, const QByteArray& holder)
{
    RetakenLocks taken;
    if (s_instanceNameFd < 0 && bindInstanceName(name, s_instanceNameFd))
        taken.name = true;
    retakeGuard(guardFile, taken);
    FolderAtPath at = folderAtPath(folder);
    if (!at.identity.known)
        return taken; // the path leads nowhere now: what is held stays held
    const FolderIdentity held = heldFolder();
    if (held.known && !(held == at.identity)) {
        // Another folder is there now (the folder moved aside and a copy put in its place): the
        // saves go there, and so do the folder's and the file's locks.
        followFolder(at, folder, lockFile, holder, taken);
        return taken;
    }
    s_instanceFolder = at.identity;
    if (s_instanceFolderFd < 0 && at.fd >= 0 && tryExclusiveFlock(at.fd).outcome == LockOutcome::Taken) {
        s_instanceFolderFd = at.fd;
        at.fd = -1;
        taken.folder = true;
    }
    closeDescriptor(at.fd);
    if (s_instanceFileFd < 0) {
        LockFile file;
        std::vector<LockHolder> holders;
        bool passed = false;
        if (takeLockFile(folder, lockFile, file, holders, passed) == FileTaking::Taken) {
            s_instanceFileFd = file.fd;
            taken.file = true;
            writeHolderText(file.fd, holder);
        } else {
            closeDescriptor(file.fd);
        }
    }
    return taken;
}

int instanceNameDescriptor()
{
    return s_instanceNameFd;
}

bool answerInstanceNameAsks()
{
    if (s_instanceNameFd < 0)
        return false;
    for (;;) {
        const int asker = ::accept4(s_instanceNameFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (asker >= 0) {
            ::close(asker);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK; // none left: the socket does not block
    }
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
