// Loaded into the program under test (LD_PRELOAD), it makes a save fail where a network or FUSE
// file system makes it fail, or a read fail as a bad block does:
//   TESSARO_FAIL_CLOSE_OF   the close of a descriptor open for writing on a file whose path begins
//                           with this closes it and then reports the error (the flush that the close
//                           runs could not write what it held, or was interrupted)
//   TESSARO_FAIL_RENAME_TO  a renameat onto exactly this path renames nothing and reports the error
//   TESSARO_FAIL_READ_OF    a read of exactly this file gives its first TESSARO_FAIL_READ_AFTER
//                           bytes (0 when unset), wherever it begins, and past them reports the error
//   TESSARO_FAIL_READ_WHILE with TESSARO_FAIL_READ_OF: its reads fail only while this file exists
//   TESSARO_FAIL_ERROR      the error reported: EIO (also when unset), EINTR or EPERM
#include <algorithm>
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
    if (name && std::strcmp(name, "EPERM") == 0)
        return EPERM;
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

bool failsRenameTo(int folder, const char* name)
{
    const char* target = std::getenv("TESSARO_FAIL_RENAME_TO");
    if (!target || !*target || !name)
        return false;
    std::string path = name;
    if (path.front() != '/') {
        char cwd[4096];
        const std::string base = folder == AT_FDCWD ? (::getcwd(cwd, sizeof cwd) ? cwd : "") : descriptorPath(folder);
        path = base + '/' + path;
    }
    return path == target;
}

// How many bytes of the file the descriptor is open on can be read (-1: all of them).
long long readableBytes(int fd)
{
    const char* path = std::getenv("TESSARO_FAIL_READ_OF");
    if (!path || !*path || descriptorPath(fd) != path)
        return -1;
    const char* whileThere = std::getenv("TESSARO_FAIL_READ_WHILE");
    if (whileThere && *whileThere && ::access(whileThere, F_OK) != 0)
        return -1;
    const char* after = std::getenv("TESSARO_FAIL_READ_AFTER");
    return after ? std::max(0LL, std::atoll(after)) : 0;
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read realRead = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    const int saved = errno;
    const long long readable = readableBytes(fd);
    const off_t at = readable < 0 ? 0 : ::lseek(fd, 0, SEEK_CUR);
    errno = saved;
    if (readable >= 0 && at >= 0) {
        if (at >= readable) {
            errno = failure();
            return -1;
        }
        count = std::min(count, size_t(readable - at));
    }
    return realRead(fd, buffer, count);
}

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

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName)
{
    using Renameat = int (*)(int, const char*, int, const char*);
    static const Renameat realRenameat = reinterpret_cast<Renameat>(::dlsym(RTLD_NEXT, "renameat"));
    const int saved = errno;
    const bool fail = failsRenameTo(newFolder, newName);
    errno = saved;
    if (fail) {
        errno = failure();
        return -1;
    }
    return realRenameat(oldFolder, oldName, newFolder, newName);
}
