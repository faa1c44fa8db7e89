// Loaded into the program under test (LD_PRELOAD): the close of a descriptor open for writing on a
// file whose path begins with $TESSARO_FAIL_CLOSE_OF closes it and then reports EIO, as a network
// or FUSE file system does when the flush that the close runs cannot write what it held.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool failsItsClose(int fd)
{
    const char* prefix = std::getenv("TESSARO_FAIL_CLOSE_OF");
    if (!prefix || !*prefix)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strncmp(target, prefix, std::strlen(prefix)) == 0;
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
        errno = EIO;
        return -1;
    }
    return result;
}
