#pragma once
// The system's locks.
#include <QtGlobal>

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
