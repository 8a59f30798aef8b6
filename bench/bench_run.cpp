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
// /dev/null; its input is this program's.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_run 'COMMAND LINE'\n");
        return 2;
    }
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
        execl("/bin/sh", "sh", "-c", argv[1], static_cast<char *>(nullptr));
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
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %.6f\n", wall, cpu);
    return 0;
}
