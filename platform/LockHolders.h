#pragma once
// Who holds the single-instance locks of a folder (platform/SystemLocks.h), as far as the system
// tells: the process bound to the folder's name in the abstract socket namespace, and the
// processes that hold a flock on the folder or on its lock file. Whether such a holder may be an
// instance on the folder is judged by the process and its users: any local process may bind any
// name, and any process that may read a file or folder may flock it.
#include <QByteArray>
#include <QtGlobal>

#include <vector>

#include <sys/types.h>

// The identity of this process's mount namespace (device and inode of its /proc entry), so that
// two folders at the same path in two namespaces have two names; empty where /proc cannot tell.
QByteArray mountNamespace();

// Whether a process of user `uid` in `groups` may be an instance on `folder`: one of this
// process's user or of root, or one that may write the folder (its owner, a member of its group
// where the group may write it, anybody where everybody may).
bool mayWriteFolder(uid_t uid, const std::vector<gid_t>& groups, const QByteArray& folder);

// What the system lets this process see of a process that holds a lock.
enum class HolderSight {
    Seen,    // it runs, and its users are known
    Ended,   // it has ended: the lock was passed on to another process, which keeps it
    NotOpen, // it runs but has no descriptor of the locked file: the lock was passed on (and the
             // number may be another process's by now)
    Hidden,  // nothing can be read of it (hidden from this user, process 0 from another PID
             // namespace) though it may run
};

// A process holding a lock, as far as the system tells.
struct LockHolder {
    pid_t pid = 0; // 0 where the system does not tell (another PID namespace)
    HolderSight sight = HolderSight::Hidden;
    uid_t uid = 0;             // the user it was started as (its real user), where seen
    std::vector<gid_t> groups; // its real group and its other groups, where seen
};

// Looks up process `pid`, which holds a lock on the file or folder open as `fd` (-1: the lock is
// no file's, and no descriptor is looked for). Where its descriptors may be read (this user's
// processes, or any to root), one of them must be that file: else the lock was passed on.
LockHolder lockHolder(pid_t pid, int fd);

// Whether a holder may be an instance on `folder`: one seen whose user or groups may
// (mayWriteFolder), and one that cannot be seen, which may be one. A lock whose taker has ended or
// no longer has it open was passed on, which an instance never does.
bool mayBeInstance(const LockHolder& holder, const QByteArray& folder);

// ---- The folder's name -----------------------------------------------------------------------

// The process that holds a name in the abstract socket namespace, as far as the system tells.
struct NameHolder {
    bool listens = false;   // it takes connections: one to it was queued, or its queue was full
    bool userKnown = false; // uid is known
    uid_t uid = 0;          // its user: the one it listened as, else the one that made the socket
    pid_t pid = 0;          // 0 when it could not be found (another user's processes may be hidden)
    int askError = 0;       // why no connection to it could even be tried (an errno), else 0
    bool ended = false;     // the process that listened has ended: another keeps its socket
};

// How taking a name came out.
enum class NameTaking {
    Taken,          // this process holds it now, and listens on it
    NotHad,         // the system gives no such name here: not held, nothing said
    HeldByInstance, // a holder that may be an instance on the folder
    PassedOver,     // a holder that cannot be one (holder says who)
};

// Binds a socket of its own to `name` in the abstract namespace (a leading zero byte: no file
// stands for it) and listens on it, so that a start that finds the name taken can ask who holds
// it; `fd` is then the listening socket (close-on-exec, not blocking). A name found bound is asked
// for its holder: it counts only when the holder listens, still runs, and runs as a user that may
// be an instance on `folder` (mayWriteFolder; SO_PEERCRED of a connection to it, with the groups of
// that process where it can be seen; where its queue is full, the user that made the socket, from
// the system's socket list). A holder that takes no connection is no instance: one that has bound
// the name and is about to listen is asked again for a few tens of milliseconds first.
NameTaking takeInstanceName(const QByteArray& name, const QByteArray& folder, int& fd, NameHolder& holder);

// Binds and listens as takeInstanceName does, asking nobody: true when `fd` now holds the name.
bool bindInstanceName(const QByteArray& name, int& fd);

// ---- The folder's and the lock file's flock ---------------------------------------------------

// The processes that hold a flock on the file or folder open as `fd` (each lock once, not those
// waiting for one), from the system's list of locks (/proc/locks), each looked up (lockHolder).
// Empty where the list cannot be read.
std::vector<LockHolder> flockHolders(int fd);
