// Stand-ins, linked into every harness program ahead of the C library, for
// the calls through which fuzzed input could reach outside the process: no
// connection leaves the machine (only loopback addresses connect), no name
// is looked up, and no process is started, whatever line or file the fuzzer
// writes.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool loopback(const struct sockaddr *addr, socklen_t len) {
    if (!addr) return false;
    if (addr->sa_family == AF_INET && len >= (socklen_t)sizeof(sockaddr_in)) {
        uint32_t a = ntohl(reinterpret_cast<const sockaddr_in *>(addr)->sin_addr.s_addr);
        return (a >> 24) == 127;
    }
    if (addr->sa_family == AF_INET6 && len >= (socklen_t)sizeof(sockaddr_in6))
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr);
    return addr->sa_family == AF_UNIX;
}
}  // namespace

extern "C" {

int connect(int fd, const struct sockaddr *addr, socklen_t len) {
    if (!loopback(addr, len)) {
        errno = ENETUNREACH;
        return -1;
    }
    using real_connect = int (*)(int, const struct sockaddr *, socklen_t);
    static real_connect real = reinterpret_cast<real_connect>(dlsym(RTLD_NEXT, "connect"));
    if (!real) {
        errno = ENETUNREACH;
        return -1;
    }
    return real(fd, addr, len);
}

// Only numeric loopback addresses and "localhost" resolve; nothing is asked
// of a name server.
int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res) {
    if (!node || (std::strcmp(node, "localhost") && std::strncmp(node, "127.", 4))) return EAI_NONAME;
    using real_gai = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static real_gai real = reinterpret_cast<real_gai>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!real) return EAI_NONAME;
    struct addrinfo h{};
    if (hints) h = *hints;
    h.ai_flags |= AI_NUMERICHOST;
    return real(std::strcmp(node, "localhost") ? node : "127.0.0.1", service, &h, res);
}

struct hostent *gethostbyname(const char *) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
}

pid_t fork(void) {
    errno = EPERM;
    return -1;
}

int system(const char *) { return -1; }

FILE *popen(const char *, const char *) {
    errno = EPERM;
    return nullptr;
}

int execve(const char *, char *const[], char *const[]) {
    errno = EPERM;
    return -1;
}

int execl(const char *, const char *, ...) {
    errno = EPERM;
    return -1;
}

int execv(const char *, char *const[]) {
    errno = EPERM;
    return -1;
}

int execvp(const char *, char *const[]) {
    errno = EPERM;
    return -1;
}

}  // extern "C"
