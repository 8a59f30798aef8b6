#!/usr/bin/env bash
# One script for every set-up on a fresh Debian 12 machine.
#   tools/kmr.sh console [args]   install, build, start kmrcon on the simulated board
#   tools/kmr.sh test             check the include layers, install, build with
#                                 sanitizers, run every test
#   tools/kmr.sh gui [args]       install, build, start kmrgui on the simulated board
#   tools/kmr.sh fuzz [SECONDS] [HARNESS...]
#                                 install, build the fuzz harnesses, fuzz each for
#                                 SECONDS (default 1800), keeping what it finds
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libncurses-dev tmux clang libclang-rt-dev
          qt6-base-dev qt6-tools-dev libqt6opengl6-dev libgl-dev)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure() {  # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

# The libFuzzer harnesses of tests/fuzz, built once with clang, ASan and UBSan.
build_fuzzers() {
    CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMR_SANITIZE=ON \
        -DKMR_FUZZ=ON -DKMR_TESTS=OFF -DKMR_BENCH=OFF -DKMR_GUI=OFF
    cmake --build build-fuzz -j "$jobs" --target fuzzers
}

fuzz_harnesses() {
    for src in tests/fuzz/*_fuzz.cpp; do basename "$src" .cpp; done
}

# Replays every input that ever failed (tests/fuzz/regressions/HARNESS/),
# then fuzzes for the given seconds from the seed corpus; new inputs go to
# build-fuzz/corpus/HARNESS, a failing one to build-fuzz/artifacts/.
run_fuzzer() {  # name, seconds
    local name=$1 seconds=$2 bin=build-fuzz/tests/fuzz/$1
    local corpus=build-fuzz/corpus/$name log=build-fuzz/logs/$name.log
    mkdir -p "$corpus" build-fuzz/artifacts build-fuzz/logs
    local seeds=() regressions=()
    [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
    if [ -d "tests/fuzz/regressions/$name" ]; then
        mapfile -t regressions < <(find "tests/fuzz/regressions/$name" -type f | sort)
    fi
    local options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/artifacts/$name-")
    if [ ${#regressions[@]} -gt 0 ] && ! "$bin" "${options[@]}" "${regressions[@]}" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz $name: a regression input fails again" >&2
        return 1
    fi
    if ! "$bin" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" \
            >>"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz $name: failed; the input is in build-fuzz/artifacts/" >&2
        return 1
    fi
    echo "fuzz $name: ${#regressions[@]} regression inputs, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1) runs in ${seconds}s, no failure"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

case "${1:-}" in
console)
    shift
    install_packages
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMR_TESTS=OFF -DKMR_BENCH=OFF
    cmake --build build -j "$jobs" --target kmrcon cprog_example
    exec build/kmrcon "$@"
    ;;
gui)
    shift
    install_packages
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMR_TESTS=OFF -DKMR_BENCH=OFF
    cmake --build build -j "$jobs" --target kmrgui cprog_example
    exec build/kmrgui "$@"
    ;;
test)
    # Every include arrow points down (no build needed to tell).
    bash tools/check_layers.sh
    install_packages
    # The exhaustive instruction-space sweeps run optimised, where they are fast...
    if ls tests/sweep/*_sweep.cpp >/dev/null 2>&1; then
        configure build-sweep -DCMAKE_BUILD_TYPE=Release -DKMR_BENCH=OFF -DKMR_GUI=OFF
        cmake --build build-sweep -j "$jobs" --target sweeps
        (cd build-sweep && ctest --output-on-failure --no-tests=error -j "$jobs" -L sweep)
    fi
    # Every reader of outside bytes fuzzed for a short while, after its
    # regression inputs...
    build_fuzzers
    failed=0
    for name in $(fuzz_harnesses); do run_fuzzer "$name" "${KMR_FUZZ_SECONDS:-20}" || failed=1; done
    [ "$failed" -eq 0 ]
    # ...and everything else under the sanitizers (its summary closes the run).
    # Each layer is a shared library here: the hundred test programs then
    # share one copy of it on disk (about 1 GB in all, not 7).
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKMR_SANITIZE=ON -DKMR_BENCH=OFF -DKMR_SHARED=ON
    cmake --build build-asan -j "$jobs"
    (cd build-asan && ctest --output-on-failure --no-tests=error -j "$jobs" -LE sweep)
    ;;
fuzz)
    shift
    seconds=1800
    if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
    install_packages
    build_fuzzers
    names=("$@")
    [ ${#names[@]} -eq 0 ] && mapfile -t names < <(fuzz_harnesses)
    failed=0
    for name in "${names[@]}"; do run_fuzzer "$name" "$seconds" || failed=1; done
    exit "$failed"
    ;;
*)
    echo "usage: tools/kmr.sh console|gui|test|fuzz [args]" >&2
    exit 2
    ;;
esac
