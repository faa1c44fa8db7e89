#pragma once
// Locks between processes, in one place: which lock each part of the program takes, and what the
// system's rules about them (a descriptor opened read-only, locks on network file systems) come to.
#include <QByteArray>
#include <QtGlobal>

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

// What taking the single-instance lock of a folder came to.
struct InstanceLockResult {
    enum State {
        Held,          // this process holds it: by the folder, the lock file, or both
        HeldElsewhere, // another process holds the folder's or the lock file's lock; nothing is kept
        Unavailable,   // neither lock could be had: the process runs unguarded
    };
    State state = Unavailable;
    bool folderLocked = false;
    bool fileLocked = false;
    int fileError = 0;           // why the lock file gave no lock (an errno), 0 when it did
    bool fileNotRegular = false; // the lock file's name held something else than a regular file
};

// Takes the single-instance lock of `folder`, kept until unlockInstance or the end of the process
// (never inherited by a child): an exclusive flock on the folder itself, which removing or replacing
// the lock file cannot undo (a folder is not removed while it holds files), then one on the lock
// file `lockFile` in it, which earlier versions took alone and so still keep out. Neither waits;
// when either is held elsewhere, nothing is kept. A folder on which the system gives no lock (a
// network file system, a folder that cannot be opened) leaves the file to decide alone, and a lock
// file that gives none leaves the folder: only when neither can be had does the process run
// unguarded.
//
// The lock file is made when missing, with the mode the umask leaves of 0666; where it may be read
// but not written, it is opened read-only and locked all the same. A link, or anything else than a
// regular file, standing under its name is never opened through nor locked; `holder` is written
// only into a regular file with one name that could be opened for writing (a hard link's other name
// may be anybody's file). The file is never removed.
InstanceLockResult lockInstance(const QByteArray& folder, const QByteArray& lockFile, const QByteArray& holder);
// Lets go of both locks (the lock file stays).
void unlockInstance();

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
