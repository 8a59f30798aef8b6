#!/usr/bin/env bash
# Whole-process comparisons against the host's binutils, as a user meets
# them: each side is one process, started, run to its end and timed from
# outside; the two sides run in interleaved rounds (A B B A) so that a drift
# in the machine's speed hits both; each figure is the median over rounds.
#
#   bench/whole_process.sh BUILD_DIR [ROUNDS]      (an optimised build)
#
# disassemble: kmrcon lists as many instructions as `objdump -d` prints for
#   a large host binary (default /usr/bin/cmake; BENCH_PEER_BINARY to
#   change), both listings written to a pipe.  kmrcon reads the program
#   words from vexlinkd over loopback TCP, where they were loaded once
#   before the rounds (like a board that holds its program).
# object-file load: kmrcon loads the symbols of an object file with N labels
#   and 2N line records (`load d`) and quits; `nm` lists a host object file
#   with N global symbols to /dev/null.  N = 100,000 and 1,000,000.  Also:
#   a process that loads the file twice, to compare a first load with a
#   reload, and a process that only starts and quits, the start-up cost.
set -euo pipefail

build=$(cd "${1:?usage: bench/whole_process.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-7}
peer=${BENCH_PEER_BINARY:-/usr/bin/cmake}
kmrcon=$build/kmrcon
files=$build/bench/bench_files
for tool in "$kmrcon" "$build/vexlinkd" "$files"; do
    [ -x "$tool" ] || { echo "missing $tool (build the kmrcon, vexlinkd and bench_files targets)" >&2; exit 2; }
done
for tool in objdump nm as; do
    command -v $tool >/dev/null || { echo "missing $tool (binutils)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kmr_whole.XXXXXX)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Nanoseconds one shell command line takes, from start to end.
elapsed() {
    local start end
    start=$(date +%s%N)
    sh -c "$1" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $((end - start))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare NAME A B: rounds of A B B A; prints the medians of A's and B's
# times (seconds) and of the ratio A/B taken round by round.
compare() {
    local name=$1 a=$2 b=$3 ta tb r
    : >"$work/ta"; : >"$work/tb"; : >"$work/ratio"
    sh -c "$a" >/dev/null 2>&1 || true   # warm-up, not counted
    sh -c "$b" >/dev/null 2>&1 || true
    for ((r = 0; r < rounds; r++)); do
        local a1 b1 b2 a2
        a1=$(elapsed "$a"); b1=$(elapsed "$b"); b2=$(elapsed "$b"); a2=$(elapsed "$a")
        ta=$(( (a1 + a2) / 2 )); tb=$(( (b1 + b2) / 2 ))
        echo "$ta" | awk '{ print $1 / 1e9 }' >>"$work/ta"
        echo "$tb" | awk '{ print $1 / 1e9 }' >>"$work/tb"
        awk -v a="$ta" -v b="$tb" 'BEGIN { print a / b }' >>"$work/ratio"
    done
    printf '%-34s A %.3f s   B %.3f s   A/B %.3f (median of %d rounds)\n' "$name" \
        "$(median <"$work/ta")" "$(median <"$work/tb")" "$(median <"$work/ratio")" "$rounds"
}

# ---- disassemble ------------------------------------------------------------
port=$((42000 + $$ % 1000))
"$build/vexlinkd" --devices 1 --port "$port" >"$work/vexlinkd.log" 2>&1 &
server=$!
link="-d server:127.0.0.1:$port"
for ((i = 0; i < 50; i++)); do
    printf 'quit\n' | "$kmrcon" $link >/dev/null 2>&1 && break
    sleep 0.1
done

lines=$(objdump -d "$peer" | grep -c -E '^ *[0-9a-f]+:'$'\t' || true)
[ "$lines" -gt 0 ] || { echo "objdump printed no instructions for $peer" >&2; exit 2; }
# Two-word instructions take two words: room for them all.
"$files" program $((lines * 2)) "$work/prog.lod"
printf 'load %s\nquit\n' "$work/prog.lod" | "$kmrcon" $link >/dev/null
printf 'disassemble p:0#$%x\nquit\n' "$lines" >"$work/dis.cmd"
shown=$("$kmrcon" $link <"$work/dis.cmd" | grep -c '^p:\$' || true)
echo "disassemble: $lines instructions ($peer: objdump -d; kmrcon: $shown listing lines)"
compare "disassemble, kmrcon (A) / objdump (B)" \
    "'$kmrcon' $link <'$work/dis.cmd' | cat >/dev/null" \
    "objdump -d '$peer' | cat >/dev/null"
echo "  rate ratio kmrcon/objdump = 1 / (A/B)"

# ---- object-file load --------------------------------------------------------
printf 'quit\n' >"$work/quit.cmd"
for n in 100000 1000000; do
    "$files" object "$n" "$work/obj$n.cld"
    "$files" host "$n" "$work/host$n.s"
    as -o "$work/host$n.o" "$work/host$n.s"
    printf 'load d %s\nquit\n' "$work/obj$n.cld" >"$work/load$n.cmd"
    printf 'load d %s\nload d %s\nquit\n' "$work/obj$n.cld" "$work/obj$n.cld" >"$work/reload$n.cmd"
    echo "object-file load, $n labels: $(stat -c %s "$work/obj$n.cld") bytes (host object $(stat -c %s "$work/host$n.o") bytes)"
    compare "load $n, kmrcon (A) / nm (B)" \
        "'$kmrcon' $link <'$work/load$n.cmd'" \
        "nm '$work/host$n.o' >/dev/null"
    compare "load $n: two loads (A) / one (B)" \
        "'$kmrcon' $link <'$work/reload$n.cmd'" \
        "'$kmrcon' $link <'$work/load$n.cmd'"
    compare "load $n: one load (A) / start-up (B)" \
        "'$kmrcon' $link <'$work/load$n.cmd'" \
        "'$kmrcon' $link <'$work/quit.cmd'"
done
