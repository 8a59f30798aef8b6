#include "platform/file_open.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
// Refuses a descriptor that is not a regular file (closing it), and makes a
// regular one blocking again: the file is then read and written as usual.
int keep_if_regular(int fd) {
    if (fd < 0) return -1;
    struct stat sb;
    if (fstat(fd, &sb) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(sb.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(sb.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int open_regular(const char *path, int flags, int mode = 0666) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return keep_if_regular(fd);
}

// The open flags of an fopen mode; truncate tells whether "w" asked for an
// empty file.  -1 for a mode fopen would not take.
int mode_flags(const char *mode, bool &truncate) {
    truncate = false;
    if (!mode) return -1;
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': truncate = true; return (plus ? O_RDWR : O_WRONLY) | O_CREAT;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
    }
}

// A link in a folder that everyone may write and only owners may delete
// from (a sticky, world-writable one such as the shared temporary folder)
// is followed only when it belongs to the user or to the folder's owner:
// anyone could have planted it there at the name the user meant to write.
// The same rule as the kernel's own link protection, kept here whatever the
// machine's setting, because the save follows its links itself.
bool may_follow_link(const std::string &link, const struct stat &sb) {
    if (sb.st_uid == geteuid()) return true;
    size_t slash = link.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
    struct stat fb;
    if (stat(folder.c_str(), &fb) != 0) return false;
    if ((fb.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return fb.st_uid == sb.st_uid;
}

FILE *stream_of(int fd, bool truncate, const char *mode) {
    if (fd < 0) return nullptr;
    if (truncate && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    FILE *fp = fdopen(fd, mode);
    if (!fp) {
        int e = errno;
        ::close(fd);
        errno = e;
    }
    return fp;
}
}  // namespace

FILE *file_open(const char *path, const char *mode) {
    bool truncate = false;
    int flags = mode_flags(mode, truncate);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    return stream_of(open_regular(path, flags), truncate, mode);
}

int file_open_fd(const char *path, int flags, int mode) {
    int fd = open_regular(path, flags & ~O_TRUNC, mode);
    if (fd >= 0 && (flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int file_readable(const char *path) {
    int fd = open_regular(path, O_RDONLY);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

int file_replace_target(const char *path, std::string &target) {
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    std::string at = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat sb;
        if (lstat(at.c_str(), &sb) != 0) {
            if (errno != ENOENT) return 0;
            target = at;  // created by the output
            return 1;
        }
        if (S_ISREG(sb.st_mode)) {
            target = at;
            return 1;
        }
        if (!S_ISLNK(sb.st_mode)) {
            errno = S_ISDIR(sb.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        if (!may_follow_link(at, sb)) {
            errno = EACCES;
            return 0;
        }
        char link[4096];
        ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n <= 0) return 0;
        link[n] = 0;
        size_t slash = at.rfind('/');
        if (link[0] == '/' || slash == std::string::npos) at = link;
        else at = at.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return 0;
}
