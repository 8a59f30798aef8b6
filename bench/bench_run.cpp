// Times one shell command line as a whole process, for the whole-process
// comparisons (bench/whole_process.sh):
//
//   bench_run 'COMMAND LINE'    prints "WALL CPU" in seconds
//
// WALL is a monotonic clock read just before the start and just after the
// end; CPU is user + system time of the shell and every process it waited
// for, from the kernel's accounting of the finished child, to the
// microsecond (the 10 ms steps of time(1)'s output are too coarse for a
// load that takes a tenth of a second).  The command's output goes to
// /dev/null; its input is this program's.  The line runs in bash with
// pipefail on, so that a pipeline fails when any of its commands does.
//
// The exit status is the command's (128 + the signal when one ended it),
// the times printed either way: the caller decides whether a failed run
// counts, and one that failed must not pass for a fast one unnoticed.
//
// BENCH_SERVER_PID=PID adds the processor time that process (every thread
// of it) took meanwhile: a server that answers the command's requests,
// such as vexlinkd, works for it from outside its process tree.  It is read
// from the scheduler's per-thread run times, in nanoseconds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Nanoseconds every thread of pid has run so far (0 when it is gone).
double run_seconds(const char *pid) {
    if (!pid || !*pid) return 0;
    char dir[64];
    std::snprintf(dir, sizeof dir, "/proc/%s/task", pid);
    DIR *d = opendir(dir);
    if (!d) return 0;
    double total = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char path[sizeof dir + sizeof e->d_name + 16];
        std::snprintf(path, sizeof path, "%s/%s/schedstat", dir, e->d_name);
        if (FILE *f = std::fopen(path, "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1) total += double(ns) / 1e9;
            std::fclose(f);
        }
    }
    closedir(d);
    return total;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_run 'COMMAND LINE'\n");
        return 2;
    }
    const char *server = std::getenv("BENCH_SERVER_PID");
    const double server_before = run_seconds(server);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        std::perror("bench_run: fork");
        return 1;
    }
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl("/bin/bash", "bash", "-o", "pipefail", "-c", argv[1], static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("bench_run: wait4");
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6 +
                       (server ? run_seconds(server) - server_before : 0);
    std::printf("%.6f %.6f\n", wall, cpu);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
