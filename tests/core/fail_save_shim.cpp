// Loaded into the program under test (LD_PRELOAD), it makes a save fail where a network or FUSE
// file system makes it fail:
//   TESSARO_FAIL_CLOSE_OF   the close of a descriptor open for writing on a file whose path begins
//                           with this closes it and then reports the error (the flush that the close
//                           runs could not write what it held, or was interrupted)
//   TESSARO_FAIL_ERROR      the error reported: EIO (also when unset) or EINTR
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

int failure()
{
    const char* name = std::getenv("TESSARO_FAIL_ERROR");
    if (name && std::strcmp(name, "EINTR") == 0)
        return EINTR;
    return EIO;
}

// The path a descriptor (a file or a folder) stands for; empty when it cannot be told.
std::string descriptorPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

bool failsItsClose(int fd)
{
    const char* prefix = std::getenv("TESSARO_FAIL_CLOSE_OF");
    if (!prefix || !*prefix)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    return descriptorPath(fd).rfind(prefix, 0) == 0;
}

} // namespace

extern "C" int close(int fd)
{
    using Close = int (*)(int);
    static const Close realClose = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    const int saved = errno;
    const bool fail = failsItsClose(fd);
    errno = saved;
    const int result = realClose(fd);
    if (fail && result == 0) {
        errno = failure();
        return -1;
    }
    return result;
}
