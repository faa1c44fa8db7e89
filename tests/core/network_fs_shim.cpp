// Loaded into the program under test (LD_PRELOAD): a folder of the local disk behaves as one on a
// network file system.
//   TESSARO_NETWORK_FS_AT        fstatfs and statfs of this folder, or of anything in it, report the
//                                type of NFS
//   TESSARO_NO_LOCK_SERVICE_AT   flock of a file in this folder (not of a folder) fails with ENOLCK,
//                                as it does on NFS whose lock service cannot be reached; a folder is
//                                still locked, on this machine only, as a mount with local locks does
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr long kNfsType = 0x6969;

// Whether `path` is the folder the variable names, or lies in it.
bool liesIn(const char* path, const char* variable)
{
    const char* folder = std::getenv(variable);
    if (!folder || !*folder || !path)
        return false;
    const size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

bool descriptorLiesIn(int fd, const char* variable)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return liesIn(target, variable);
}

bool pathLiesIn(const char* path, const char* variable)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) && liesIn(resolved, variable);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

template <typename Stat>
int reportNetwork(int result, Stat* st, bool network)
{
    if (result == 0 && network)
        st->f_type = kNfsType;
    return result;
}

} // namespace

extern "C" {

int fstatfs(int fd, struct statfs* st)
{
    static const auto real = next<int (*)(int, struct statfs*)>("fstatfs");
    const int result = real(fd, st);
    const int saved = errno;
    const bool network = result == 0 && descriptorLiesIn(fd, "TESSARO_NETWORK_FS_AT");
    errno = saved;
    return reportNetwork(result, st, network);
}

int fstatfs64(int fd, struct statfs64* st)
{
    static const auto real = next<int (*)(int, struct statfs64*)>("fstatfs64");
    const int result = real(fd, st);
    const int saved = errno;
    const bool network = result == 0 && descriptorLiesIn(fd, "TESSARO_NETWORK_FS_AT");
    errno = saved;
    return reportNetwork(result, st, network);
}

int statfs(const char* path, struct statfs* st)
{
    static const auto real = next<int (*)(const char*, struct statfs*)>("statfs");
    const int result = real(path, st);
    const int saved = errno;
    const bool network = result == 0 && pathLiesIn(path, "TESSARO_NETWORK_FS_AT");
    errno = saved;
    return reportNetwork(result, st, network);
}

int statfs64(const char* path, struct statfs64* st)
{
    static const auto real = next<int (*)(const char*, struct statfs64*)>("statfs64");
    const int result = real(path, st);
    const int saved = errno;
    const bool network = result == 0 && pathLiesIn(path, "TESSARO_NETWORK_FS_AT");
    errno = saved;
    return reportNetwork(result, st, network);
}

int flock(int fd, int operation)
{
    static const auto real = next<int (*)(int, int)>("flock");
    const int saved = errno;
    struct stat st {};
    const bool refused = (operation & (LOCK_SH | LOCK_EX)) != 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)
                         && descriptorLiesIn(fd, "TESSARO_NO_LOCK_SERVICE_AT");
    errno = saved;
    if (refused) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}

} // extern "C"
