#include "platform/SystemLocks.h"

#include <QStringBuilder>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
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

sockaddr_un abstractAddress(const QByteArray& name, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return address;
}

// Binds a socket of its own to `name` in the abstract namespace (a leading zero byte: no file
// stands for it) and listens on it, so that a start that finds the name taken can ask who holds
// it. Nothing is ever accepted: a start's connection stays in the queue until this process ends.
// Close-on-exec, so that no child keeps the name after this process.
LockAttempt bindAbstractName(const QByteArray& name, int& fd)
{
    if (name.isEmpty() || size_t(name.size()) >= sizeof(sockaddr_un::sun_path))
        return {LockOutcome::Unavailable, ENAMETOOLONG};
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {LockOutcome::Unavailable, errno};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        // A name that cannot be listened on is held all the same; a start will not count it.
        ::listen(fd, SOMAXCONN);
        return {LockOutcome::Taken, 0};
    }
    const int error = errno;
    closeDescriptor(fd);
    if (error == EADDRINUSE)
        return {LockOutcome::HeldElsewhere, 0};
    return {LockOutcome::Unavailable, error};
}

// What a connection to a name's holder found.
enum class NameAnswer {
    Listens,    // connected (queued); the holder's credentials were read
    QueueFull,  // it listens, but takes no more connections
    Refused,    // nothing listens on the name (not bound, or bound only)
    Unanswered, // the connection could not be tried
};

// Connects to the holder of `name` without waiting (a full queue is an answer, never a wait) and
// reads its credentials, as they were when it began to listen.
NameAnswer askNameHolder(const QByteArray& name, NameHolder& holder)
{
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NameAnswer::Unanswered;
    int connected;
    do
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (connected != 0 && errno == EINTR);
    const int error = errno;
    NameAnswer answer = NameAnswer::Unanswered;
    if (connected == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            answer = NameAnswer::Listens;
            holder.listens = true;
            holder.userKnown = true;
            holder.uid = credentials.uid;
            holder.pid = credentials.pid;
        }
    } else if (error == EAGAIN) {
        answer = NameAnswer::QueueFull;
    } else if (error == ECONNREFUSED) {
        answer = NameAnswer::Refused;
    }
    closeDescriptor(fd);
    return answer;
}

// The process that has a descriptor of the socket `inode` open: the first one found in /proc
// (where another user's processes may be hidden), 0 when none is.
pid_t socketOwner(ino_t inode)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return 0;
    const QByteArray wanted = QByteArrayLiteral("socket:[") + QByteArray::number(quint64(inode)) + ']';
    pid_t found = 0;
    while (found == 0) {
        const dirent* process = ::readdir(processes);
        if (!process)
            break;
        const QByteArray pid(process->d_name);
        bool number = false;
        const pid_t value = pid_t(pid.toLong(&number));
        if (!number || value <= 0)
            continue;
        const QByteArray fdFolder = QByteArrayLiteral("/proc/") + pid + QByteArrayLiteral("/fd");
        DIR* descriptors = ::opendir(fdFolder.constData());
        if (!descriptors)
            continue;
        while (const dirent* descriptor = ::readdir(descriptors)) {
            if (descriptor->d_name[0] == '.')
                continue;
            char target[64];
            const QByteArray link = fdFolder + '/' + QByteArray(descriptor->d_name);
            const ssize_t size = ::readlink(link.constData(), target, sizeof target);
            if (size == wanted.size() && std::memcmp(target, wanted.constData(), size_t(size)) == 0) {
                found = value;
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return found;
}

// Looks `name` up in the system's list of Unix sockets (sock_diag), which tells the user that made
// the socket bound to it, and then looks for its process. False when the list cannot be read or
// holds no such socket.
bool findNameHolder(const QByteArray& name, NameHolder& holder)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0u;
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int sent;
    do
        sent = int(::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                            sizeof kernel));
    while (sent < 0 && errno == EINTR);
    const QByteArray wanted = '\0' + name;
    bool found = false;
    ino_t inode = 0;
    bool done = sent < 0;
    alignas(nlmsghdr) char buffer[32768];
    while (!done) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        auto size = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, size);
             header = NLMSG_NEXT(header, size)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            auto length = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            bool named = false;
            bool userKnown = false;
            uid_t uid = 0;
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socket) + 1);
                 RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                const auto payload = size_t(RTA_PAYLOAD(attribute));
                if (attribute->rta_type == UNIX_DIAG_NAME) {
                    named = payload == size_t(wanted.size())
                            && std::memcmp(RTA_DATA(attribute), wanted.constData(), payload) == 0;
                } else if (attribute->rta_type == UNIX_DIAG_UID && payload >= sizeof(quint32)) {
                    quint32 value = 0;
                    std::memcpy(&value, RTA_DATA(attribute), sizeof value);
                    uid = uid_t(value);
                    userKnown = true;
                }
            }
            if (named && !found) {
                found = true;
                inode = ino_t(socket->udiag_ino);
                holder.userKnown = userKnown;
                holder.uid = uid;
            }
        }
    }
    ::close(fd);
    if (found)
        holder.pid = socketOwner(inode);
    return found;
}

// How taking the name came out.
enum class NameTaking {
    Taken,          // this process holds it now
    NotHad,         // the system gives no such name here: not held, nothing said
    HeldByInstance, // a holder that may be an instance on the folder
    PassedOver,     // a holder that cannot be one (holder says who)
};

// Whether a process of `uid` may be an instance on `folder`: this process's user, root, or the
// folder's owner.
bool mayHoldFolder(uid_t uid, const QByteArray& folder)
{
    if (uid == ::geteuid() || uid == 0)
        return true;
    struct stat st {};
    return ::stat(folder.constData(), &st) == 0 && st.st_uid == uid;
}

NameTaking takeName(const QByteArray& name, const QByteArray& folder, int& fd, NameHolder& holder)
{
    // An instance binds its name and then listens on it: a refused connection is asked again for
    // that long before it is judged (also when the name was let go meanwhile: then it is bound).
    constexpr int kRefusedTries = 12;
    constexpr long kStepNs = 5L * 1000 * 1000;
    for (int tries = 1;; ++tries) {
        const LockAttempt bound = bindAbstractName(name, fd);
        if (bound.outcome == LockOutcome::Taken)
            return NameTaking::Taken;
        if (bound.outcome == LockOutcome::Unavailable)
            return NameTaking::NotHad;
        holder = NameHolder{};
        switch (askNameHolder(name, holder)) {
        case NameAnswer::Listens:
            return mayHoldFolder(holder.uid, folder) ? NameTaking::HeldByInstance : NameTaking::PassedOver;
        case NameAnswer::QueueFull:
            findNameHolder(name, holder);
            holder.listens = true;
            return holder.userKnown && mayHoldFolder(holder.uid, folder) ? NameTaking::HeldByInstance
                                                                         : NameTaking::PassedOver;
        case NameAnswer::Refused:
            if (tries < kRefusedTries) {
                const timespec step{0, kStepNs};
                ::nanosleep(&step, nullptr);
                continue;
            }
            findNameHolder(name, holder);
            return NameTaking::PassedOver;
        case NameAnswer::Unanswered:
            findNameHolder(name, holder);
            return NameTaking::PassedOver;
        }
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
                                const QByteArray& holder)
{
    InstanceLockResult result;
    if (s_instanceFolderFd >= 0 || s_instanceFileFd >= 0) {
        result.state = InstanceLockResult::Held;
        result.nameLocked = s_instanceNameFd >= 0;
        result.folderLocked = s_instanceFolderFd >= 0;
        result.fileLocked = s_instanceFileFd >= 0;
        return result;
    }
    const auto refused = [&result](InstanceLockKind kind) {
        result.state = InstanceLockResult::HeldElsewhere;
        result.heldBy = kind;
        return result;
    };
    // The name first: it alone stays with the folder's path whatever is done to the files. Then
    // the folder, so that of two starts racing with each other the second stops there at the
    // latest, never holding the file while the first holds the folder; an earlier version, which
    // takes the file alone, is kept out by the file.
    int nameFd = s_instanceNameFd; // a name kept from an attempt that found no other lock is ours
    s_instanceNameFd = -1;
    if (nameFd < 0) {
        switch (takeName(name, folder, nameFd, result.nameHolder)) {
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
    int folderFd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const LockAttempt attempt = tryExclusiveFlock(folderFd);
        if (attempt.outcome == LockOutcome::HeldElsewhere) {
            closeDescriptor(folderFd);
            closeDescriptor(nameFd);
            return refused(InstanceLockKind::Folder);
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
            closeDescriptor(nameFd);
            return refused(InstanceLockKind::File);
        }
        if (attempt.outcome == LockOutcome::Unavailable) {
            file.error = attempt.error;
            closeDescriptor(file.fd);
        }
    }
    result.fileError = file.error;
    result.fileNotRegular = file.notRegular;

    if (nameFd >= 0) {
        s_instanceNameFd = nameFd;
        result.nameLocked = true;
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
    closeDescriptor(s_instanceNameFd);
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
