#pragma once
// Who holds the single-instance locks of a folder (platform/SystemLocks.h), as far as the system
// tells: the process bound to the folder's name in the abstract socket namespace, and the
// processes that hold a flock on the folder or on its lock file. Whether such a holder may be an
// instance on the folder is judged by its user alone: any local process may bind any name, and any
// process that may read a file or folder may flock it.
#include <QByteArray>
#include <QtGlobal>

#include <vector>

#include <sys/types.h>

// The identity of this process's mount namespace (device and inode of its /proc entry), so that
// two folders at the same path in two namespaces have two names; empty where /proc cannot tell.
QByteArray mountNamespace();

// Whether a process of `uid` may be an instance on `folder`: this process's user, root, or the
// folder's owner.
bool mayHoldFolder(uid_t uid, const QByteArray& folder);

// ---- The folder's name -----------------------------------------------------------------------

// The process that holds a name in the abstract socket namespace, as far as the system tells.
struct NameHolder {
    bool listens = false;   // it takes connections: one to it was queued, or its queue was full
    bool userKnown = false; // uid is known
    uid_t uid = 0;          // its user: the one it listened as, else the one that made the socket
    pid_t pid = 0;          // 0 when it could not be found (another user's processes may be hidden)
    int askError = 0;       // why no connection to it could even be tried (an errno), else 0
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
// for its holder: it counts only when the holder listens and runs as a user that may hold
// `folder` (SO_PEERCRED of a connection to it; where its queue is full, the user that made the
// socket, from the system's socket list). A holder that takes no connection is no instance: one
// that has bound the name and is about to listen is asked again for a few tens of milliseconds
// first.
NameTaking takeInstanceName(const QByteArray& name, const QByteArray& folder, int& fd, NameHolder& holder);

// Binds and listens as takeInstanceName does, asking nobody: true when `fd` now holds the name.
bool bindInstanceName(const QByteArray& name, int& fd);

// ---- The folder's and the lock file's flock ---------------------------------------------------

// A process holding a flock on a file, from the system's list of locks (/proc/locks).
struct FlockHolder {
    pid_t pid = 0;          // 0 where the system does not tell (another PID namespace)
    bool userKnown = false; // the process could be seen, and uid is its effective user
    uid_t uid = 0;
};

// The processes that hold a flock on the file or folder open as `fd` (each lock once, not those
// waiting for one). Empty where the list cannot be read.
std::vector<FlockHolder> flockHolders(int fd);
