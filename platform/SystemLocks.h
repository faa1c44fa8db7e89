#pragma once
// Locks between processes, in one place: which lock each part of the program takes, and what the
// system's rules about them (a descriptor opened read-only, locks on network file systems) come to.
#include <QByteArray>
#include <QtGlobal>

#include "platform/LockHolders.h"

#include <vector>

#include <sys/types.h>

// ---- The instance lock (program folder) and the lock of a mend (password key) ----------

// What a lock attempt that does not wait found.
enum class LockOutcome {
    Taken,         // the descriptor now holds the lock
    HeldElsewhere, // another open of the file (another process as a rule) holds it
    Unavailable,   // the system gives no such lock here; the attempt's error says why
};

struct LockAttempt {
    LockOutcome outcome = LockOutcome::Unavailable;
    int error = 0; // the system's error number for Unavailable
};

// An exclusive flock on `fd`, not waiting. A local file system grants it on any descriptor, also
// one opened read-only and one of a folder. NFS emulates flock with record locks, which take an
// exclusive lock only through a descriptor open for writing: the EBADF it gives then, like any
// error but "held", means that no lock can be had this way (Unavailable), never that another holds
// it.
LockAttempt tryExclusiveFlock(int fd);

// Whether the file open as `fd` lies on a network file system, whose locks may hold on this machine
// alone: NFS, SMB/CIFS, AFS, Coda, Ceph, 9P, Lustre, GFS2, OCFS2 (told by the file system's type
// that fstatfs reports). Shared-disk and cluster file systems are counted too: whether their locks
// reach the other machines depends on how they are mounted.
bool isNetworkFileSystem(int fd);

// Which of the single-instance locks another process holds.
enum class InstanceLockKind {
    None,
    Name,   // the name of the folder (a socket in the abstract namespace)
    Folder, // the folder itself
    File,   // the lock file
    Guard,  // this user's guard of the folder's path, which no other user can hold
};

// Why this user's guard of a folder's path gave no lock.
struct GuardProblem {
    int error = 0;           // an errno, where the system gave one
    bool notOwn = false;     // the file under its name is another user's, or could be opened only to read
    bool notRegular = false; // something else than a regular file stands under its name
    bool held = false;       // another process holds it (holders; for a running instance alone)
    std::vector<LockHolder> holders;
    bool any() const { return error != 0 || notOwn || notRegular || held; }
};

// What taking the single-instance lock of a folder came to.
struct InstanceLockResult {
    enum State {
        Held,          // this process holds it: by the folder, the lock file, or both
        HeldElsewhere, // another process holds one of the locks (heldBy); nothing is kept
        Unavailable,   // neither the folder's nor the lock file's lock could be had
    };
    State state = Unavailable;
    InstanceLockKind heldBy = InstanceLockKind::None; // for HeldElsewhere
    // For HeldElsewhere by the folder, the file or the guard: who holds it (the name's holder is
    // nameHolder).
    std::vector<LockHolder> heldByHolders;
    bool nameLocked = false;
    bool folderLocked = false;
    bool fileLocked = false;
    bool guardLocked = false;
    int fileError = 0;           // why the lock file gave no lock (an errno), 0 when it did
    bool fileNotRegular = false; // the lock file's name held something else than a regular file
    GuardProblem guardProblem;   // why the guard named gave no lock, where it did not
    // The folder is on a network file system (isNetworkFileSystem) and only its own lock is held:
    // that keeps out this machine alone.
    bool folderLockLocalOnly = false;
    // The name was held by a process that cannot be an instance on this folder, and was passed
    // over: nameHolder says which.
    bool nameNotCounted = false;
    NameHolder nameHolder;
    // The folder's or the lock file's flock was held only by processes that cannot be instances on
    // the folder, and was passed over: these are they (empty when the lock was not passed over).
    std::vector<LockHolder> folderHolders;
    std::vector<LockHolder> fileHolders;
};

// Takes the single-instance lock of `folder`, kept until unlockInstance or the end of the process
// (never inherited by a child), in four parts, none of which waits:
// - `name`, a name in the abstract socket namespace that the caller makes from the folder's path
//   (at most 107 bytes; empty: none). No file operation undoes it: moving the folder aside and
//   putting a copy in its place leaves it taken. The system lets it go when the process ends, so it
//   is never stale. It is one machine's (one network namespace's). Any local process may bind any
//   name, so the name carries no right by itself: this process listens on it, and a name found
//   bound counts as held only when its holder listens and runs as this process's user, as root or
//   as the folder's owner (SO_PEERCRED of a connection to it, which the holder takes and closes,
//   answerInstanceNameAsks; where the queue is full, the user that made the socket, from the
//   system's socket list: takeInstanceName). A holder that takes no connection is no instance: one that has bound the
//   name and is about to listen is asked again for a few tens of milliseconds first. A holder passed over leaves the
//   start to the folder and the file (nameNotCounted, nameHolder); a holder whose process has
//   ended is none either;
// - an exclusive flock on the guard `guardFile` (empty: none), a file that the caller names from
//   the folder's path in a folder of this user's alone: no other user can open it, so any holder
//   counts, and a start of this user on the same path is kept out whatever other users hold
//   (guardProblem says why a guard named gave no lock);
// - an exclusive flock on the folder itself, which removing or replacing the lock file cannot
//   undo (a folder is not removed while it holds files), and which keeps out a start that reaches
//   the same folder by another path (a bind mount);
// - one on the lock file `lockFile` in it, which earlier versions took alone and so still keep
//   out, and which on a network file system that passes locks on to its server keeps out other
//   machines too.
// Any process that may read the folder may flock it or its lock file, so a flock found held counts
// only when a holder may be an instance on the folder (mayBeInstance: it runs, has the file open,
// and its user or groups may write the folder; or it cannot be seen). A flock held by others alone
// is passed over (folderHolders, fileHolders) and left to the parts that remain.
// When any is held elsewhere, nothing is kept and `heldBy` says which. A name that cannot be had
// otherwise is simply not held. Whether the process runs guarded depends on the folder and the file
// alone: a folder on which the system gives no lock (NFS emulates flock with record locks, which
// need a descriptor open for writing; a folder that cannot be opened) leaves the file to decide
// alone, and a lock file that gives none leaves the folder. On a network file system the folder's
// lock, where given, holds on this machine only, and so does the name: folderLockLocalOnly says so
// when it stands alone. Only when neither the folder nor the file can be locked is the state
// Unavailable (the name, when had, is kept all the same).
//
// The lock file is made when missing, with mode 0600 (less what the umask takes); where it may be read
// but not written, it is opened read-only and locked all the same. One of this user's that others
// could open (an earlier version made it 0644), or whose lock a process passed over held, is first
// replaced by a fresh 0600 file (made under a name of the program's own beside it and moved over
// it): whoever opened it may keep it open and lock it at any time. A link, or anything else than a
// regular file, standing under its name is never opened through nor locked; `holder` is written
// only into a regular file with one name that could be opened for writing (a hard link's other name
// may be anybody's file). The file is never removed.
InstanceLockResult lockInstance(const QByteArray& name, const QByteArray& folder, const QByteArray& lockFile,
                                const QByteArray& guardFile, const QByteArray& holder);
// Lets go of every part of it (the lock file stays).
void unlockInstance();

// What retakeInstanceLocks took that this process did not hold before, and what it could not take.
struct RetakenLocks {
    bool name = false;
    bool folder = false;
    bool file = false;
    bool guard = false; // the guard was taken: it had not been had, or its file had gone and was made again
    // The path led to another folder than the one locked, and this process now holds that folder's
    // locks in place of the old ones.
    bool moved = false;
    // The path leads to another folder than the one locked, and its locks could not be had: the old
    // ones are kept. `movedHeldBy` says which lock a holder that may be an instance holds
    // (`movedHolders` who), or None where the system gave none (`movedError`, `movedNotRegular`, as
    // for the lock file).
    bool moveRefused = false;
    InstanceLockKind movedHeldBy = InstanceLockKind::None;
    std::vector<LockHolder> movedHolders;
    int movedError = 0;
    bool movedNotRegular = false;
    // The guard named could not be had now (its file gone and not made again, or held elsewhere);
    // what was held of it is kept.
    GuardProblem guardProblem;
};
// For a running instance: takes the parts of its lock that it does not hold and that are free now
// (the name asking nobody; the guard `guardFile` where it does not hold the file under that name, as
// when the file or its folder was removed; the folder's and the file's flock, a lock file others
// could open replaced first). The folder it holds is known by the descriptor it locked, never by a
// path looked up again: while `folder` leads nowhere nothing is let go, and where it leads to another
// folder (the old one moved aside and a copy put in its place, in any number of steps), that
// folder's flock and lock file are taken, since the saves go there, and only then are the old ones
// let go. Where they cannot be had, the old ones are kept (moveRefused).
RetakenLocks retakeInstanceLocks(const QByteArray& name, const QByteArray& folder, const QByteArray& lockFile,
                                 const QByteArray& guardFile, const QByteArray& holder);
// The socket listening on the folder's name, -1 while none is held. It becomes readable when a
// start asks who holds the name.
int instanceNameDescriptor();
// Takes every ask queued on the folder's name and closes it at once, so that the queue never fills:
// the start that asked has read who listens by then. False when the socket gives an error other
// than "none left" (out of descriptors, say), and the asks stay queued.
bool answerInstanceNameAsks();

// Holds an exclusive flock on the lock file `lockFile` for as long as it lives, so that two
// processes never mend the same files at once. The file is kept for that alone and nothing else
// locks it (a running instance holds its own folder and Tessaro.lock, never this), so only another
// mender is ever waited for: a few seconds at most, then the mend goes on without the lock (a mender
// that slow is stuck, stopped say). The file is made when missing with mode 0600 and never removed;
// a link, or anything else than a regular file, under its name is never opened through nor locked.
// Then, and where the system gives no lock, the mend goes on without one.
class MendLock {
public:
    explicit MendLock(const QByteArray& lockFile);
    ~MendLock();
    MendLock(const MendLock&) = delete;
    MendLock& operator=(const MendLock&) = delete;

private:
    int m_fd = -1;
};

// ---- The save's lock on its temporary file, and the sweep's probe for it ----------------------
// A save of a file (core/FileHelpers.h) locks the temporary file it has just made; a sweep for the
// leftovers of cut-off saves removes only a file that no save holds. Both locks belong to the open
// file itself (F_OFD_SETLK), not to the process, so they last until its last descriptor is closed
// (a duplicate of it may be closed meanwhile), and they go to the server where a network file
// system keeps its locks (NFS).

// Takes the save's exclusive lock on the whole of the temporary file open as `fd` (open for
// writing). False when it is held elsewhere or cannot be had.
bool takeSaveLock(int fd);
// Whether no save holds the file open as `fd`, which need only be open for reading: a shared lock
// on the whole file is taken and kept (until the descriptor is closed), which a save's exclusive
// lock refuses. A save of an earlier version held an exclusive flock instead: a shared flock is
// asked for too, and let go at once. False when either lock is held elsewhere or cannot be had.
bool lockAgainstSaves(int fd);
