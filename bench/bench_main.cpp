// The benchmarks' main: the program wired as kmrcon's start-up wires it,
// then every benchmark named on the command line.
#include <benchmark/benchmark.h>

#include "console/input_console.h"
#include "engine/session/engine_install.h"

int main(int argc, char **argv) {
    kmr_install();
    console_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
