#include "platform/file_stage.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_open.h"

namespace {
// The longest name a folder entry may have.
constexpr size_t NAME_LONGEST = NAME_MAX;
// "." before the name, ".kmr" and six random characters after it.
constexpr size_t TEMP_ADDED = 11;

// Folder part (with its slash, or empty) and the name part of path.
void split(const std::string &path, std::string &folder, std::string &name) {
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six characters no one can foresee.
std::string random_tail() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        // No entropy yet: the clock and the process still make it unlikely
        // that a name repeats, and O_EXCL refuses one that does.
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long mix = (unsigned long)ts.tv_nsec ^ ((unsigned long)getpid() << 16) ^ (unsigned long)ts.tv_sec;
        for (unsigned char &b : bytes) {
            b = (unsigned char)mix;
            mix = mix * 6364136223846793005ul + 1442695040888963407ul;
            mix ^= mix >> 29;
        }
    }
    std::string tail;
    for (unsigned char b : bytes) tail += letters[b % (sizeof letters - 1)];
    return tail;
}

int fail_with(int fd, int e) {
    if (fd >= 0) ::close(fd);
    errno = e;
    return 0;
}

// The old file's owner and group on the new one where the user may set
// them, then its mode (after the owner: a change of owner drops set-id
// bits).  A group that could not be kept gets what others had.
void carry_mode(const file_stage &s, int fd) {
    struct stat now;
    if (fstat(fd, &now) != 0) return;
    unsigned mode = s.mode & 07777;
    if ((long)now.st_uid != s.uid || (long)now.st_gid != s.gid) {
        if (fchown(fd, (uid_t)s.uid, (gid_t)s.gid) != 0 && (long)now.st_gid != s.gid)
            (void)!fchown(fd, (uid_t)-1, (gid_t)s.gid);
        if (fstat(fd, &now) == 0 && (long)now.st_gid != s.gid) mode = (mode & ~070u & ~unsigned(S_ISGID)) | (mode & 07) << 3;
    }
    (void)!fchmod(fd, mode);
}

void sync_folder(const std::string &target) {
    std::string folder, name;
    split(target, folder, name);
    if (folder.empty()) folder = ".";
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}
}  // namespace

int file_stage_target(const char *path, std::string &target) {
    if (!file_replace_target(path, target)) return 0;
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return 0;
    return 1;
}

file_stage::~file_stage() { file_stage_abandon(*this); }

int file_stage_open(file_stage &s, const char *path) {
    file_stage_abandon(s);
    s.target.clear();
    s.existed = 0;
    if (!file_stage_target(path, s.target)) return 0;
    struct stat sb;
    if (stat(s.target.c_str(), &sb) == 0) {
        s.existed = 1;
        s.mode = sb.st_mode;
        s.uid = (long)sb.st_uid;
        s.gid = (long)sb.st_gid;
    }
    std::string folder, name;
    split(s.target, folder, name);
    if (name.size() > NAME_LONGEST - TEMP_ADDED) name.resize(NAME_LONGEST - TEMP_ADDED);
    // A new file gets the mode a plain create would give it; a replacing one
    // is private until it takes the old file's mode at the end.
    const int create_mode = s.existed ? 0600 : 0666;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        s.temp = folder + "." + name + ".kmr" + random_tail();
        do fd = ::open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int e = errno;
        s.temp.clear();
        return fail_with(-1, e);
    }
    s.fp = fdopen(fd, "w");
    if (!s.fp) {
        int e = errno;
        ::close(fd);
        ::unlink(s.temp.c_str());
        s.temp.clear();
        return fail_with(-1, e);
    }
    return 1;
}

int file_stage_copy_target(file_stage &s) {
    if (!s.fp) return 0;
    FILE *old = file_open(s.target.c_str(), "rb");
    if (!old) return 0;
    char buffer[65536];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, old)) > 0) ok = std::fwrite(buffer, 1, n, s.fp) == n;
    ok = ok && !std::ferror(old);
    std::fclose(old);
    return ok ? 1 : 0;
}

int file_stage_close(file_stage &s) {
    if (!s.fp) return s.temp.empty() ? 0 : 1;
    FILE *fp = s.fp;
    s.fp = nullptr;
    bool ok = !std::ferror(fp) && std::fflush(fp) == 0;
    if (ok && s.existed) carry_mode(s, fileno(fp));
    ok = ok && ::fsync(fileno(fp)) == 0;
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) {
        ::unlink(s.temp.c_str());
        s.temp.clear();
        return 0;
    }
    return 1;
}

int file_stage_commit(file_stage &s) {
    if (!file_stage_close(s)) return 0;
    if (std::rename(s.temp.c_str(), s.target.c_str()) != 0) {
        int e = errno;
        ::unlink(s.temp.c_str());
        s.temp.clear();
        errno = e;
        return 0;
    }
    s.temp.clear();
    sync_folder(s.target);
    return 1;
}

void file_stage_abandon(file_stage &s) {
    if (s.fp) std::fclose(s.fp);
    s.fp = nullptr;
    if (!s.temp.empty()) ::unlink(s.temp.c_str());
    s.temp.clear();
}
