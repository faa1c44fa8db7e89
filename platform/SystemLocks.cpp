#include "platform/SystemLocks.h"

#include <fcntl.h>
#include <sys/file.h>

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
