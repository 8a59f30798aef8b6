// Helpers for tests that start vexlinkd or load the interface library:
// files of the build directory, and loopback ports.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// A file the build made (KMR_BUILD_DIR, set by ctest), or "" when it is missing.
inline std::string build_file(const char *name) {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    std::string path = std::string(dir ? dir : ".") + "/" + name;
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

// A loopback port that was free a moment ago.
inline int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, (sockaddr *)&a, sizeof a);
    getsockname(s, (sockaddr *)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

// Whether something accepts connections on the loopback port.
inline bool can_connect(int port) {
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(t, (sockaddr *)&a, sizeof a) == 0;
    close(t);
    return ok;
}
