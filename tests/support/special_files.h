// Names that are not regular files, and a file system that is full, for the
// tests of the commands that read, write and log files.
//
// USAGE
//   special_kind k = SPECIAL_FIFO;           // or SPECIAL_DEVICE, SPECIAL_DIR, SPECIAL_SOCKET
//   make_special(path, k);                   // the thing itself at path
//   EXPECT_TRUE(still_special(path, k));     // unchanged: same kind, empty
//   { no_hang guard(10); ... }               // a blocked open ends the test
//   { full_disk full(16); ... }              // files cannot grow past 16 bytes
//   folder_entries(dir)                      // what a save left in a folder
//   as_ordinary_user(dir, [&] { ...; return held; })  // as nobody when root
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

enum special_kind { SPECIAL_FIFO, SPECIAL_DEVICE, SPECIAL_DIR, SPECIAL_SOCKET };

inline const char *special_name(special_kind k) {
    static const char *const names[] = {"fifo", "device link", "directory", "socket"};
    return names[k];
}

// A FIFO, a symbolic link to /dev/null (a device without needing mknod), a
// directory or a bound socket at path.  False when it could not be made.
inline bool make_special(const std::string &path, special_kind k) {
    switch (k) {
    case SPECIAL_FIFO: return mkfifo(path.c_str(), 0644) == 0;
    case SPECIAL_DEVICE: return symlink("/dev/null", path.c_str()) == 0;
    case SPECIAL_DIR: return mkdir(path.c_str(), 0755) == 0;
    case SPECIAL_SOCKET: {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (path.size() >= sizeof a.sun_path) return false;
        std::strcpy(a.sun_path, path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (fd >= 0) close(fd);  // the socket file stays
        return ok;
    }
    }
    return false;
}

// The thing at path is still what make_special made: not replaced by a
// regular file, and a directory still empty.
inline bool still_special(const std::string &path, special_kind k) {
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0) return false;
    switch (k) {
    case SPECIAL_FIFO: return S_ISFIFO(sb.st_mode);
    case SPECIAL_DEVICE: {
        char link[64] = {};
        return S_ISLNK(sb.st_mode) && readlink(path.c_str(), link, sizeof link - 1) > 0 &&
               std::strcmp(link, "/dev/null") == 0 && stat("/dev/null", &sb) == 0 && S_ISCHR(sb.st_mode);
    }
    case SPECIAL_DIR: return S_ISDIR(sb.st_mode) && std::filesystem::is_empty(path);
    case SPECIAL_SOCKET: return S_ISSOCK(sb.st_mode);
    }
    return false;
}

// A test that would wait for ever in open() is killed after `seconds`
// instead, so that the fault shows as a failure rather than a hung run.
struct no_hang {
    explicit no_hang(unsigned seconds) { alarm(seconds); }
    ~no_hang() { alarm(0); }
};

// A full file system, as this process sees it: no file grows past `bytes`
// (writes beyond fail with EFBIG instead of raising SIGXFSZ).
struct full_disk {
    rlimit old{};
    void (*old_handler)(int) = SIG_DFL;
    explicit full_disk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit now = old;
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~full_disk() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
    full_disk(const full_disk &) = delete;
    full_disk &operator=(const full_disk &) = delete;
};

// The names in a folder, hidden ones too, sorted: a save leaves behind
// nothing but the file it names.
inline std::vector<std::string> folder_entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body as an ordinary user (nobody) in a child process when the tests
// run as root, whose rights bypass permission bits; as the caller
// otherwise.  The child's exit status is body's answer: true when it held.
template <class F> inline bool as_ordinary_user(const std::string &dir, F body) {
    if (geteuid() != 0) return body();
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    pid_t pid = fork();
    if (pid == 0) {
        bool held = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && body();
        _exit(held ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
