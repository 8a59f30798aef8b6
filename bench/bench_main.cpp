// The benchmarks' main: the program wired as kmrcon's start-up wires it,
// then every benchmark named on the command line.  A row whose benchmark
// gave up on its own work (SkipWithError: a check of what it did failed, or
// what it needs was not there) is printed as the library prints it, and
// makes the program's exit status 1, so that a script or a CI step reading
// the status sees that a figure is missing or false.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "console/input_console.h"
#include "engine/session/engine_install.h"

namespace {

// The display the flags ask for (console, JSON or CSV), passed every run,
// with the failed ones counted on the way.
struct bench_checked_display : benchmark::BenchmarkReporter {
    std::unique_ptr<benchmark::BenchmarkReporter> shown{benchmark::CreateDefaultDisplayReporter()};
    int failed_rows = 0;

    bool ReportContext(const Context &context) override { return shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.error_occurred) failed_rows++;
        shown->ReportRuns(runs);
    }
    void Finalize() override { shown->Finalize(); }
};

}  // namespace

int main(int argc, char **argv) {
    kmr_install();
    console_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_checked_display display;
    benchmark::RunSpecifiedBenchmarks(&display);
    benchmark::Shutdown();
    if (display.failed_rows) {
        std::fprintf(stderr, "%d benchmark row%s failed (ERROR OCCURRED above)\n", display.failed_rows,
                     display.failed_rows == 1 ? "" : "s");
        return 1;
    }
    return 0;
}
