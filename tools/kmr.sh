#!/usr/bin/env bash
# One script for every set-up on a fresh Debian 12 machine.
#   tools/kmr.sh console [args]   install, build, start kmrcon on the simulated board
#   tools/kmr.sh test             install, build with sanitizers, run every test
#   tools/kmr.sh gui [args]       install, build, start kmrgui on the simulated board
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libncurses-dev tmux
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

case "${1:-}" in
console)
    shift
    install_packages
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMR_TESTS=OFF -DKMR_BENCH=OFF
    cmake --build build -j "$jobs" --target kmrcon
    exec build/kmrcon "$@"
    ;;
gui)
    shift
    install_packages
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMR_TESTS=OFF -DKMR_BENCH=OFF
    cmake --build build -j "$jobs" --target kmrgui
    exec build/kmrgui "$@"
    ;;
test)
    install_packages
    # The exhaustive instruction-space sweeps run optimised, where they are fast...
    if ls tests/sweep/*_sweep.cpp >/dev/null 2>&1; then
        configure build-sweep -DCMAKE_BUILD_TYPE=Release -DKMR_BENCH=OFF -DKMR_GUI=OFF
        cmake --build build-sweep -j "$jobs" --target sweeps
        (cd build-sweep && ctest --output-on-failure --no-tests=error -j "$jobs" -L sweep)
    fi
    # ...and everything else under the sanitizers (its summary closes the run).
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKMR_SANITIZE=ON -DKMR_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd build-asan && ctest --output-on-failure --no-tests=error -j "$jobs" -LE sweep)
    ;;
*)
    echo "usage: tools/kmr.sh console|gui|test [args]" >&2
    exit 2
    ;;
esac
