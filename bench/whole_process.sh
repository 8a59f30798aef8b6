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
#   With BENCH_BASELINE=OTHER_BUILD_DIR (another optimised build, e.g. of
#   the previous main) also: this build's load process against the other's,
#   the same rounds.  BENCH_LOADS_ONLY=1 leaves out the disassemble rounds.
set -euo pipefail

build=$(cd "${1:?usage: bench/whole_process.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-7}
peer=${BENCH_PEER_BINARY:-/usr/bin/cmake}
kmrcon=$build/kmrcon
files=$build/bench/bench_files
for tool in "$kmrcon" "$build/vexlinkd" "$files" ${BENCH_BASELINE:+"$BENCH_BASELINE/kmrcon"}; do
    [ -x "$tool" ] || { echo "missing $tool (build the kmrcon, vexlinkd and bench_files targets)" >&2; exit 2; }
done
for tool in objdump nm as /usr/bin/time; do
    command -v $tool >/dev/null || { echo "missing $tool (binutils, time)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kmr_whole.XXXXXX)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# "wall cpu" seconds of one shell command line, from start to end: the
# wall-clock time and the processor time (user + system) of every process
# it ran.  On a busy machine the processor time says more: a process that
# waits for a processor (or for vexlinkd to be scheduled) loses wall time
# to the others.
elapsed() {
    /usr/bin/time -f '%e %U %S' -o "$work/time" sh -c "$1" >/dev/null 2>&1 || true
    awk '{ print $1, $2 + $3 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare NAME A B: rounds of A B B A; prints, for wall-clock and for
# processor time, the medians of A's and B's times (seconds) and of the
# ratio A/B taken round by round.
compare() {
    local name=$1 a=$2 b=$3 r
    rm -f "$work"/c.*
    sh -c "$a" >/dev/null 2>&1 || true   # warm-up, not counted
    sh -c "$b" >/dev/null 2>&1 || true
    for ((r = 0; r < rounds; r++)); do
        local a1 b1 b2 a2
        a1=$(elapsed "$a"); b1=$(elapsed "$b"); b2=$(elapsed "$b"); a2=$(elapsed "$a")
        echo "$a1 $b1 $b2 $a2" | awk -v dir="$work" '{
            wa = ($1 + $7) / 2; wb = ($3 + $5) / 2; ca = ($2 + $8) / 2; cb = ($4 + $6) / 2
            print wa >> (dir "/c.wa"); print wb >> (dir "/c.wb"); print wa / wb >> (dir "/c.wr")
            print ca >> (dir "/c.ca"); print cb >> (dir "/c.cb"); print (cb > 0 ? ca / cb : 0) >> (dir "/c.cr") }'
    done
    printf '%-34s wall: A %.3f s  B %.3f s  A/B %.3f;  cpu: A %.3f s  B %.3f s  A/B %.3f  (medians of %d rounds)\n' \
        "$name" "$(median <"$work/c.wa")" "$(median <"$work/c.wb")" "$(median <"$work/c.wr")" \
        "$(median <"$work/c.ca")" "$(median <"$work/c.cb")" "$(median <"$work/c.cr")" "$rounds"
}

# first_vs_reload NAME START ONE TWO: rounds of START, ONE (a process with
# one load) and TWO (two loads) in turn; per round the first load costs
# ONE - START and the reload TWO - ONE.  Prints their medians and the median
# of first / reload.
first_vs_reload() {
    local name=$1 q=$2 one=$3 two=$4 r
    rm -f "$work"/f.*
    sh -c "$two" >/dev/null 2>&1 || true
    for ((r = 0; r < rounds; r++)); do
        local tq t1 t2 t2b t1b tqb
        tq=$(elapsed "$q"); t1=$(elapsed "$one"); t2=$(elapsed "$two")
        t2b=$(elapsed "$two"); t1b=$(elapsed "$one"); tqb=$(elapsed "$q")
        echo "$tq $t1 $t2 $t2b $t1b $tqb" | awk -v dir="$work" '{
            wf = ($3 + $9 - $1 - $11) / 2; wr = ($5 + $7 - $3 - $9) / 2
            cf = ($4 + $10 - $2 - $12) / 2; cr = ($6 + $8 - $4 - $10) / 2
            print wf >> (dir "/f.wf"); print wr >> (dir "/f.wr"); print (wr > 0 ? wf / wr : 0) >> (dir "/f.wq")
            print cf >> (dir "/f.cf"); print cr >> (dir "/f.cr"); print (cr > 0 ? cf / cr : 0) >> (dir "/f.cq") }'
    done
    last_first=$(median <"$work/f.cf")
    printf '%-34s wall: first %.3f s  reload %.3f s  first/reload %.2f;  cpu: first %.3f s  reload %.3f s  first/reload %.2f  (medians of %d rounds)\n' \
        "$name" "$(median <"$work/f.wf")" "$(median <"$work/f.wr")" "$(median <"$work/f.wq")" \
        "$last_first" "$(median <"$work/f.cr")" "$(median <"$work/f.cq")" "$rounds"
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

if [ -z "${BENCH_LOADS_ONLY:-}" ]; then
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
    echo "  (kmrcon's rate / objdump's = 1 / (A/B))"
fi

# ---- object-file load --------------------------------------------------------
printf 'quit\n' >"$work/quit.cmd"
declare -A first_load size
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
    if [ -n "${BENCH_BASELINE:-}" ]; then
        compare "load $n, this kmrcon (A) / baseline's (B)" \
            "'$kmrcon' $link <'$work/load$n.cmd'" \
            "'$BENCH_BASELINE/kmrcon' $link <'$work/load$n.cmd'"
    fi
    first_vs_reload "load $n, in kmrcon" \
        "'$kmrcon' $link <'$work/quit.cmd'" \
        "'$kmrcon' $link <'$work/load$n.cmd'" \
        "'$kmrcon' $link <'$work/reload$n.cmd'"
    first_load[$n]=$last_first
    size[$n]=$(stat -c %s "$work/obj$n.cld")
done
awk -v a="${first_load[1000000]}" -v b="${first_load[100000]}" -v sa="${size[1000000]}" -v sb="${size[100000]}" \
    'BEGIN { printf "first load (cpu), 1,000,000 / 100,000 labels: %.1fx the time for %.1fx the file\n", a / b, sa / sb }'
