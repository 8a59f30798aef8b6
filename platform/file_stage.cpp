#include "platform/file_stage.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

// The temporaries a fatal signal removes, each by its folder's descriptor
// and its name.  An entry is filled in before it is marked live and marked
// dead before it is reused, so the handler reads only whole entries; it
// calls nothing but unlinkat.
struct guard_slot {
    volatile sig_atomic_t live;
    int dir;
    char name[NAME_MAX + 1];
};
constexpr int GUARD_SLOTS = 8;
guard_slot guards[GUARD_SLOTS];
int guards_live = 0;

// The signals that end the program with a temporary still open, and what
// they did before a stage took them (run after the temporaries are gone).
const int guarded_signals[] = {SIGTERM, SIGHUP};
constexpr int GUARDED = sizeof guarded_signals / sizeof guarded_signals[0];
struct sigaction guarded_before[GUARDED];
bool guarded_taken[GUARDED];

void on_fatal_signal(int sig, siginfo_t *info, void *context) {
    int saved = errno;
    for (guard_slot &g : guards)
        if (g.live) unlinkat(g.dir, g.name, 0);
    for (int k = 0; k < GUARDED; ++k) {
        if (guarded_signals[k] != sig) continue;
        const struct sigaction &before = guarded_before[k];
        if (before.sa_flags & SA_SIGINFO) {
            if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
        } else if (before.sa_handler == SIG_DFL) {
            // The default ending, as the shell expects: delivered when
            // this handler returns.
            sigaction(sig, &before, nullptr);
            raise(sig);
        } else if (before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);
        }
    }
    errno = saved;
}

// While a temporary is open the signals remove it first; an ignored signal
// stays ignored (it ends nothing).
void take_signals() {
    for (int k = 0; k < GUARDED; ++k) {
        guarded_taken[k] = false;
        if (sigaction(guarded_signals[k], nullptr, &guarded_before[k]) != 0) continue;
        if (!(guarded_before[k].sa_flags & SA_SIGINFO) && guarded_before[k].sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_sigaction = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | (guarded_before[k].sa_flags & SA_RESTART);
        guarded_taken[k] = sigaction(guarded_signals[k], &sa, nullptr) == 0;
    }
}

void give_back_signals() {
    for (int k = 0; k < GUARDED; ++k)
        if (guarded_taken[k]) sigaction(guarded_signals[k], &guarded_before[k], nullptr);
}

void guard_temp(file_stage &s) {
    for (int i = 0; i < GUARD_SLOTS; ++i) {
        guard_slot &g = guards[i];
        if (g.live) continue;
        g.dir = s.dir;
        std::snprintf(g.name, sizeof g.name, "%s", s.temp_name.c_str());
        // The handler must never see the slot live before its name is whole.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g.live = 1;
        s.guard = i;
        if (guards_live++ == 0) take_signals();
        return;
    }
}

void unguard_temp(file_stage &s) {
    if (s.guard < 0) return;
    guards[s.guard].live = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.guard = -1;
    if (--guards_live == 0) give_back_signals();
}

// The temporary gone from the disk (in its own folder) and forgotten.
void drop_temp(file_stage &s) {
    if (!s.temp_name.empty()) ::unlinkat(s.dir, s.temp_name.c_str(), 0);
    unguard_temp(s);
    s.temp.clear();
    s.temp_name.clear();
}

void close_folder(file_stage &s) {
    if (s.dir >= 0) ::close(s.dir);
    s.dir = -1;
}

// The folder the target is in, for every later step.  Reading it is not
// needed to make and rename files in it: one that may not be read is held
// by a path descriptor (then only its sync is left out).
int open_folder(const std::string &folder) {
    const char *at = folder.empty() ? "." : folder.c_str();
    int fd;
    do fd = ::open(at, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) fd = ::open(at, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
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
    s.target_name.clear();
    s.existed = 0;
    s.temp_errno = 0;
    if (!file_stage_target(path, s.target)) return 0;
    std::string folder;
    split(s.target, folder, s.target_name);
    s.dir = open_folder(folder);
    if (s.dir < 0) {
        s.temp_errno = errno;
        return fail_with(-1, s.temp_errno);
    }
    struct stat sb;
    if (fstatat(s.dir, s.target_name.c_str(), &sb, 0) == 0) {
        s.existed = 1;
        s.mode = sb.st_mode;
        s.uid = (long)sb.st_uid;
        s.gid = (long)sb.st_gid;
    }
    std::string name = s.target_name;
    if (name.size() > NAME_LONGEST - TEMP_ADDED) name.resize(NAME_LONGEST - TEMP_ADDED);
    // A new file gets the mode a plain create would give it; a replacing one
    // is private until it takes the old file's mode at the end.
    const int create_mode = s.existed ? 0600 : 0666;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        s.temp_name = "." + name + ".kmr" + random_tail();
        do fd = ::openat(s.dir, s.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        s.temp_errno = errno;
        s.temp_name.clear();
        close_folder(s);
        return fail_with(-1, s.temp_errno);
    }
    s.temp = folder + s.temp_name;
    guard_temp(s);
    s.fp = fdopen(fd, "w");
    if (!s.fp) {
        s.temp_errno = errno;
        ::close(fd);
        drop_temp(s);
        close_folder(s);
        return fail_with(-1, s.temp_errno);
    }
    return 1;
}

std::string file_stage_open_failure(const file_stage &s) {
    if (!s.temp_errno) return "";
    return "No temporary file can be made beside " + s.target + ": " + std::strerror(s.temp_errno);
}

int file_stage_copy_target(file_stage &s) {
    if (!s.fp) return 0;
    // The file the stage was opened for, in its folder, and only while it
    // is a regular file there.
    int fd = ::openat(s.dir, s.target_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat sb;
    if (fd < 0) return 0;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return fail_with(fd, EINVAL);
    FILE *old = fdopen(fd, "rb");
    if (!old) return fail_with(fd, errno);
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
        int e = errno;
        drop_temp(s);
        close_folder(s);
        errno = e;
        return 0;
    }
    return 1;
}

FILE *file_stage_read_back(const file_stage &s) {
    if (s.fp || s.temp_name.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = ::openat(s.dir, s.temp_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE *fp = fdopen(fd, "rb");
    if (!fp) fail_with(fd, errno);
    return fp;
}

int file_stage_commit(file_stage &s) {
    if (!file_stage_close(s)) return 0;
    if (::renameat(s.dir, s.temp_name.c_str(), s.dir, s.target_name.c_str()) != 0) {
        int e = errno;
        drop_temp(s);
        close_folder(s);
        errno = e;
        return 0;
    }
    // The name is the target's now: nothing of the stage to remove.
    unguard_temp(s);
    s.temp.clear();
    s.temp_name.clear();
    (void)::fsync(s.dir);
    close_folder(s);
    return 1;
}

void file_stage_abandon(file_stage &s) {
    if (s.fp) std::fclose(s.fp);
    s.fp = nullptr;
    drop_temp(s);
    close_folder(s);
}
