// Rows for the benchmarks' own main (bench/bench_main.cpp), run by
// tests/bench_main_test.sh: a row that does its work and checks it, a row
// whose check fails, and a whole-process row on the simulated card with
// the environment naming another door.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_proc.h"

namespace {

// Sums 1..n and checks the sum it made.
void BM_RowChecked(benchmark::State &state)
{
    long sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (long i = 1; i <= 100; i++) benchmark::DoNotOptimize(sum += i);
    }
    if (sum != 5050) state.SkipWithError("the sum is wrong");
}
BENCHMARK(BM_RowChecked)->Iterations(10);

// Work whose check finds it wrong, as a benchmark finds a run cut short.
void BM_RowFailsItsCheck(benchmark::State &state)
{
    int lines = 0;
    for (auto _ : state) benchmark::DoNotOptimize(lines);
    if (lines != 3) state.SkipWithError("the run printed 0 lines, not 3");
}
BENCHMARK(BM_RowFailsItsCheck)->Iterations(10);

// kmrcon on the in-process door while VLDEV and DIZODAV name a server that
// is not there: the run must still reach the card and quit with status 0.
void BM_InProcessRowIgnoresVLDEV(benchmark::State &state)
{
    if (bench_build_file("kmrcon").empty()) return state.SkipWithError("kmrcon not built");
    const std::string away = "server:127.0.0.1:" + std::to_string(free_port());
    setenv("VLDEV", away.c_str(), 1);
    setenv("DIZODAV", away.c_str(), 1);
    char dir[] = "/tmp/kmrbenchrows.XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary directory");
    const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out";
    std::ofstream(in) << "quit\n";
    int status = -1;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(i, 0);
            dup2(o, 1);
            dup2(o, 2);
            bench_exec_kmrcon("");
        }
        waitpid(pid, &status, 0);
    }
    std::ifstream f(out);
    const std::string said((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    remove(in.c_str());
    remove(out.c_str());
    rmdir(dir);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.find("Debugger") == std::string::npos)
        state.SkipWithError(("kmrcon did not run on the in-process door: " + said).c_str());
}
BENCHMARK(BM_InProcessRowIgnoresVLDEV)->Iterations(1);

}  // namespace
