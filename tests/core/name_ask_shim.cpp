// Loaded into the program under test (LD_PRELOAD): the connections a start makes to ask who holds
// its folder's name (a name beginning "tessaro-home-" in the abstract socket namespace).
//   TESSARO_ASK_REFUSED_FIFO  at the first such connection that is refused, the program writes a
//                             byte to this FIFO and then waits for a byte on TESSARO_ASK_GO_FIFO
//                             before the refusal returns: a test's holder of the name, bound but
//                             not listening, begins to listen meanwhile
//   TESSARO_ASK_FAILS         every such connection fails with this error number, as where the
//                             system lets none be tried
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool asksName(const sockaddr* address, socklen_t length)
{
    static const char kPrefix[] = "tessaro-home-";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (!address || address->sa_family != AF_UNIX
        || size_t(length) < offsetof(sockaddr_un, sun_path) + 1 + kPrefixLength)
        return false;
    const auto* local = reinterpret_cast<const sockaddr_un*>(address);
    return local->sun_path[0] == '\0' && std::memcmp(local->sun_path + 1, kPrefix, kPrefixLength) == 0;
}

// One byte through a FIFO, each way.
void handOver(const char* refused, const char* go)
{
    const int out = ::open(refused, O_WRONLY | O_CLOEXEC);
    if (out >= 0) {
        while (::write(out, "x", 1) < 0 && errno == EINTR) {
        }
        ::close(out);
    }
    const int in = ::open(go, O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
        char byte = 0;
        while (::read(in, &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(in);
    }
}

bool s_handedOver = false;

} // namespace

extern "C" {

int connect(int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    const bool ask = asksName(address, length);
    if (ask) {
        if (const char* fails = std::getenv("TESSARO_ASK_FAILS"); fails && *fails) {
            errno = std::atoi(fails);
            return -1;
        }
    }
    const int result = real(fd, address, length);
    if (ask && result != 0 && errno == ECONNREFUSED && !s_handedOver) {
        const char* refused = std::getenv("TESSARO_ASK_REFUSED_FIFO");
        const char* go = std::getenv("TESSARO_ASK_GO_FIFO");
        if (refused && *refused && go && *go) {
            s_handedOver = true;
            handOver(refused, go);
            errno = ECONNREFUSED;
        }
    }
    return result;
}

} // extern "C"
