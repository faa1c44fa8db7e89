#include "platform/LockHolders.h"

#include <QByteArrayList>
#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A whole small file of /proc, read to its end; empty where it cannot be read.
QByteArray procFile(const QByteArray& path)
{
    int fd;
    do
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    QByteArray text;
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, qsizetype(got));
    }
    ::close(fd);
    return text;
}

sockaddr_un abstractAddress(const QByteArray& name, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return address;
}

// How binding a name came out.
enum class Binding {
    Bound,  // bound and listened on
    InUse,  // another socket is bound to it
    NotHad, // the system gives no such name here
};

// Binds a socket of its own to `name` and listens on it. A name that cannot be listened on is held
// all the same; a start will not count it. The socket does not block, so that the asks queued on it
// are taken without waiting (see answerInstanceNameAsks), and is close-on-exec, so that no child
// keeps the name after this process.
Binding bindName(const QByteArray& name, int& fd)
{
    if (name.isEmpty() || size_t(name.size()) >= sizeof(sockaddr_un::sun_path))
        return Binding::NotHad;
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Binding::NotHad;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ::listen(fd, SOMAXCONN);
        return Binding::Bound;
    }
    const int error = errno;
    closeDescriptor(fd);
    return error == EADDRINUSE ? Binding::InUse : Binding::NotHad;
}

// What a connection to a name's holder found.
enum class NameAnswer {
    Listens,    // connected (queued); the holder's credentials were read
    QueueFull,  // it listens, but takes no more connections
    Refused,    // nothing listens on the name (not bound, or bound only)
    Unanswered, // the connection could not be tried
};

// Connects to the holder of `name` without waiting (a full queue is an answer, never a wait) and
// reads its credentials, as they were when it began to listen. Where no connection could be tried
// at all, holder.askError says why.
NameAnswer askNameHolder(const QByteArray& name, NameHolder& holder)
{
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        holder.askError = errno;
        return NameAnswer::Unanswered;
    }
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
            holder.userKnown = true;
            holder.uid = credentials.uid;
            holder.pid = credentials.pid;
        }
    } else if (error == EAGAIN) {
        answer = NameAnswer::QueueFull;
    } else if (error == ECONNREFUSED) {
        answer = NameAnswer::Refused;
    } else {
        holder.askError = error;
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


// The ids of a line of a process's status ("Uid:", "Gid:", "Groups:"), in their order.
std::vector<qulonglong> statusIds(const QByteArray& status, const QByteArray& key)
{
    std::vector<qulonglong> ids;
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(key))
            continue;
        for (const QByteArray& id : line.mid(key.size()).simplified().split(' ')) {
            bool number = false;
            const qulonglong value = id.toULongLong(&number);
            if (number)
                ids.push_back(value);
        }
        break;
    }
    return ids;
}

// Whether process `pid` has a descriptor of the file or folder `file`; true where its descriptors
// cannot be read (another user's process, to one that is not root).
bool hasOpen(pid_t pid, const struct stat& file)
{
    const QByteArray folder = QByteArrayLiteral("/proc/") + QByteArray::number(qint64(pid)) + "/fd";
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return true;
    bool found = false;
    while (!found) {
        const dirent* descriptor = ::readdir(descriptors);
        if (!descriptor)
            break;
        if (descriptor->d_name[0] == '.')
            continue;
        struct stat st {};
        const QByteArray link = folder + '/' + QByteArray(descriptor->d_name);
        found = ::stat(link.constData(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
    }
    ::closedir(descriptors);
    return found;
}

} // namespace

QByteArray mountNamespace()
{
    struct stat st {};
    if (::stat("/proc/self/ns/mnt", &st) != 0)
        return QByteArray();
    return QByteArrayLiteral("mnt:") + QByteArray::number(quint64(st.st_dev)) + ':'
           + QByteArray::number(quint64(st.st_ino)) + '\n';
}

bool mayWriteFolder(uid_t uid, const std::vector<gid_t>& groups, const QByteArray& folder)
{
    if (uid == ::geteuid() || uid == 0)
        return true;
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return false;
    // The owner may give itself the right to write at any time.
    if (st.st_uid == uid || (st.st_mode & S_IWOTH) != 0)
        return true;
    return (st.st_mode & S_IWGRP) != 0 && std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

LockHolder lockHolder(pid_t pid, int fd)
{
    LockHolder holder;
    holder.pid = pid;
    if (pid <= 0)
        return holder; // hidden
    const QByteArray status = procFile(QByteArrayLiteral("/proc/") + QByteArray::number(qint64(pid)) + "/status");
    const std::vector<qulonglong> uids = statusIds(status, "Uid:");
    const std::vector<qulonglong> gids = statusIds(status, "Gid:");
    if (uids.empty() || gids.empty()) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            holder.sight = HolderSight::Ended;
        return holder;
    }
    holder.uid = uid_t(uids.front());
    holder.groups.push_back(gid_t(gids.front()));
    for (const qulonglong group : statusIds(status, "Groups:"))
        holder.groups.push_back(gid_t(group));
    struct stat file {};
    holder.sight = fd >= 0 && ::fstat(fd, &file) == 0 && !hasOpen(pid, file) ? HolderSight::NotOpen : HolderSight::Seen;
    return holder;
}

bool mayBeInstance(const LockHolder& holder, const QByteArray& folder)
{
    switch (holder.sight) {
    case HolderSight::Hidden:
        return true;
    case HolderSight::Ended:
    case HolderSight::NotOpen:
        return false;
    case HolderSight::Seen:
        break;
    }
    return mayWriteFolder(holder.uid, holder.groups, folder);
}

namespace {

// Whether the listening holder of a name, of a known user, may be an instance on `folder`: its
// process still runs (one that has ended left the socket to another), and its user, with that
// process's groups where it can be seen, may (mayWriteFolder).
bool nameHolderCounts(NameHolder& holder, const QByteArray& folder)
{
    std::vector<gid_t> groups;
    if (holder.pid > 0) {
        const LockHolder process = lockHolder(holder.pid, -1);
        if (process.sight == HolderSight::Ended) {
            holder.ended = true;
            return false;
        }
        if (process.sight == HolderSight::Seen && process.uid == holder.uid)
            groups = process.groups;
    }
    return mayWriteFolder(holder.uid, groups, folder);
}

} // namespace

NameTaking takeInstanceName(const QByteArray& name, const QByteArray& folder, int& fd, NameHolder& holder)
{
    // An instance binds its name and then listens on it: a refused connection is asked again for
    // that long before it is judged (also when the name was let go meanwhile: then it is bound).
    constexpr int kRefusedTries = 12;
    constexpr long kStepNs = 5L * 1000 * 1000;
    for (int tries = 1;; ++tries) {
        switch (bindName(name, fd)) {
        case Binding::Bound:
            return NameTaking::Taken;
        case Binding::NotHad:
            return NameTaking::NotHad;
        case Binding::InUse:
            break;
        }
        holder = NameHolder{};
        const NameAnswer answer = askNameHolder(name, holder);
        holder.listens = answer == NameAnswer::Listens || answer == NameAnswer::QueueFull;
        switch (answer) {
        case NameAnswer::Listens:
            return nameHolderCounts(holder, folder) ? NameTaking::HeldByInstance : NameTaking::PassedOver;
        case NameAnswer::QueueFull:
            findNameHolder(name, holder);
            return holder.userKnown && nameHolderCounts(holder, folder) ? NameTaking::HeldByInstance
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


bool bindInstanceName(const QByteArray& name, int& fd)
{
    return bindName(name, fd) == Binding::Bound;
}

std::vector<LockHolder> flockHolders(int fd)
{
    std::vector<LockHolder> holders;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return holders;
    // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the process that took the
    // lock, then the device (major and minor in hex) and inode of the file. A line whose number is
    // followed by "->" is a process waiting for that lock, which holds nothing.
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", ::major(st.st_dev), ::minor(st.st_dev));
    const QByteArray file = QByteArray(device) + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : procFile(QByteArrayLiteral("/proc/locks")).split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != file)
            continue;
        holders.push_back(lockHolder(pid_t(qMax(0LL, fields.at(4).toLongLong())), fd));
    }
    return holders;
}
