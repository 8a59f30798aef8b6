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
#   before the rounds (like a board that holds its program).  Both
#   listings go to a pipe that `wc -l` counts.  Before the rounds the
#   listing must have as many instruction lines as objdump's, and the
#   program must have loaded; in the rounds every run must print as many
#   lines as its checked run did.
# object-file load: kmrcon loads the symbols of an object file with N labels
#   and 2N line records (`load d`) and quits (before the rounds, each load
#   process is run once more with its last label evaluated: it must know
#   it; in the rounds each must say it loaded the file as many times as it
#   should, with no error); `nm` lists a host object file with N global
#   symbols to `wc -l`, which must count them all.  N = 100,000 and
#   1,000,000 (BENCH_LABELS="N ..." for other sizes, smallest first).
#   First load against reload: rounds of a process that only starts and
#   quits, one that loads the file once and one that loads it twice
#   (start, once, twice, twice, once, start); the first load is the
#   difference of the first two, the reload that of the last two.
#   With BENCH_BASELINE=OTHER_BUILD_DIR (another optimised build, e.g. of
#   the previous main) also: this build's load process against the other's,
#   and the other's first loads and reloads, in the same rounds (the two
#   builds' turns alternate: old new, new old).  BENCH_LOADS_ONLY=1 leaves
#   out the disassemble rounds.  BENCH_PAUSE=SECONDS waits that long before
#   each process of the first-load rounds, so that memory the previous
#   process gave back has gone cold (where the system hands free memory
#   back to a host, a process started right after another reuses its warm
#   pages, one started later does not).
#
# Times come from bench_run (wall clock, and user + system time of the
# process and everything it waited for, to the microsecond, plus the
# processor time vexlinkd took meanwhile: it serves every word kmrcon reads
# over the link, and sleeps while the binutils side runs).  Each row
# gives medians with the lower and upper quartiles in brackets.
#
# Every timed run is checked: its exit status (of every command of its
# pipeline) and what it printed.  The first run that fails stops the script
# with a message and exit status 2, before any figure from it is printed:
# a run that failed or was cut short (a server gone, a load refused) would
# time faster than the work it stands for.
set -Eeuo pipefail

build=$(cd "${1:?usage: bench/whole_process.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-7}
peer=${BENCH_PEER_BINARY:-/usr/bin/cmake}
kmrcon=$build/kmrcon
files=$build/bench/bench_files
run=$build/bench/bench_run
pause=${BENCH_PAUSE:-0}
for tool in "$kmrcon" "$build/vexlinkd" "$files" "$run" ${BENCH_BASELINE:+"$BENCH_BASELINE/kmrcon"}; do
    [ -x "$tool" ] || { echo "missing $tool (build the kmrcon, vexlinkd, bench_files and bench_run targets)" >&2; exit 2; }
done
for tool in objdump nm as; do
    command -v $tool >/dev/null || { echo "missing $tool (binutils)" >&2; exit 2; }
done
labels=(${BENCH_LABELS:-100000 1000000})
die() { echo "whole_process.sh: $*" >&2; exit 2; }
trap 'echo "whole_process.sh: line $LINENO failed (exit status $?): $BASH_COMMAND" >&2' ERR

work=$(mktemp -d /tmp/kmr_whole.XXXXXX)
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi || true
    rm -rf "$work"
}
trap cleanup EXIT

# "wall cpu" seconds of one shell command line, from start to end: the
# wall-clock time and the processor time (user + system) of every process
# it ran.  On a busy machine the processor time says more: a process that
# waits for a processor (or for vexlinkd to be scheduled) loses wall time
# to the others.
#
# timed VAR 'COMMAND LINE' 'CHECK': one timed run, its "wall cpu" into
# VAR.  The run must exit 0 and then pass CHECK (a command line evaluated
# after it), or the script stops.
timed() {
    local t
    t=$("$run" "$2" </dev/null) || die "a timed run failed (exit status $?): $2"
    eval "$3" || die "a timed run did not do its work: $2"
    printf -v "$1" '%s' "$t"
}

# Checks of a run's output.  lines_are FILE N: FILE holds the count N (as
# `wc -l` wrote it).  loaded FILE TIMES: kmrcon's output in FILE says it
# read an object file TIMES times and reports no error.
lines_are() {
    [ "$(tr -d ' ' <"$1")" = "$2" ] || { echo "counted $(tr -d ' ' <"$1") lines, not $2" >&2; return 1; }
}
loaded() {
    local got
    got=$(grep -c '^Loading Debug info from file:' "$1" || true)
    [ "$got" = "$2" ] && ! grep -q 'Error' "$1" ||
        { echo "kmrcon loaded $got times, not $2:" >&2; tail -3 "$1" >&2; return 1; }
}

# "median [lower quartile - upper quartile]" of the numbers on standard input.
spread() {
    sort -g | awk -v fmt="${1:-%.3f}" '
        function at(q,   i, f) { i = 1 + q * (NR - 1); f = int(i); return v[f] + (i - f) * (v[f + 1] - v[f]) }
        { v[NR] = $1 }
        END { v[NR + 1] = v[NR]; printf fmt " [" fmt "-" fmt "]", at(0.5), at(0.25), at(0.75) }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare NAME A CHECK_A B CHECK_B: rounds of A B B A, each run checked
# (see timed); prints, for wall-clock and for processor time, the medians
# of A's and B's times (seconds) and of the ratio A/B taken round by round.
compare() {
    local name=$1 a=$2 check_a=$3 b=$4 check_b=$5 r warm
    rm -f "$work"/c.*
    timed warm "$a" "$check_a"   # warm-up, not counted
    timed warm "$b" "$check_b"
    for ((r = 0; r < rounds; r++)); do
        local a1 b1 b2 a2
        timed a1 "$a" "$check_a"; timed b1 "$b" "$check_b"; timed b2 "$b" "$check_b"; timed a2 "$a" "$check_a"
        echo "$a1 $b1 $b2 $a2" | awk -v dir="$work" '{
            wa = ($1 + $7) / 2; wb = ($3 + $5) / 2; ca = ($2 + $8) / 2; cb = ($4 + $6) / 2
            print wa >> (dir "/c.wa"); print wb >> (dir "/c.wb"); print wa / wb >> (dir "/c.wr")
            print ca >> (dir "/c.ca"); print cb >> (dir "/c.cb"); print (cb > 0 ? ca / cb : 0) >> (dir "/c.cr") }'
    done
    printf '%s (%d rounds)\n    wall: A %s s  B %s s  A/B %s\n    cpu:  A %s s  B %s s  A/B %s\n' "$name" "$rounds" \
        "$(spread <"$work/c.wa")" "$(spread <"$work/c.wb")" "$(spread '%.2f' <"$work/c.wr")" \
        "$(spread <"$work/c.ca")" "$(spread <"$work/c.cb")" "$(spread '%.2f' <"$work/c.cr")"
}

# load_round TAG KMRCON N: one round of the first-load processes of one
# build (start, once, twice, twice, once, start), each checked to have
# loaded the file as often as it should; appends this round's first load,
# reload and their ratio, wall and cpu, to $work/f.TAG.*.
load_round() {
    local tag=$1 k=$2 n=$3 c t=() one times
    for c in quit.cmd "load$n.cmd" "reload$n.cmd" "reload$n.cmd" "load$n.cmd" quit.cmd; do
        [ "$pause" = 0 ] || sleep "$pause"
        times=$(grep -c '^load d' "$work/$c" || true)
        timed one "'$k' $link <'$work/$c' >'$work/round.out' 2>&1" "loaded '$work/round.out' $times"
        t+=($one)
    done
    echo "${t[*]}" | awk -v f="$work/f.$tag" '{
        wf = ($3 + $9 - $1 - $11) / 2; wr = ($5 + $7 - $3 - $9) / 2
        cf = ($4 + $10 - $2 - $12) / 2; cr = ($6 + $8 - $4 - $10) / 2
        print wf >> (f ".wf"); print wr >> (f ".wr"); print (wr > 0 ? wf / wr : 0) >> (f ".wq")
        print cf >> (f ".cf"); print cr >> (f ".cr"); print (cr > 0 ? cf / cr : 0) >> (f ".cq") }'
}

# first_vs_reload N: rounds of load_round for this build (and the
# baseline's, the two builds' turns alternating); per build, the medians of
# the first load and the reload, and first / reload as the ratio of the two
# medians (a round's own ratio swings widely: each of its terms is the
# difference of two whole processes) and as the median of the rounds'.
first_vs_reload() {
    local n=$1 r tag
    rm -f "$work"/f.*
    local warm
    timed warm "'$kmrcon' $link <'$work/reload$n.cmd' >'$work/round.out' 2>&1" "loaded '$work/round.out' 2"
    for ((r = 0; r < rounds; r++)); do
        if [ -n "${BENCH_BASELINE:-}" ] && ((r % 2)); then
            load_round base "$BENCH_BASELINE/kmrcon" "$n"; load_round this "$kmrcon" "$n"
        else
            load_round this "$kmrcon" "$n"
            [ -z "${BENCH_BASELINE:-}" ] || load_round base "$BENCH_BASELINE/kmrcon" "$n"
        fi
    done
    for tag in this ${BENCH_BASELINE:+base}; do
        printf 'first load / reload, %d labels, %s build (%d rounds%s)\n' "$n" \
            "$([ $tag = this ] && echo this || echo baseline)" "$rounds" \
            "$([ "$pause" = 0 ] || echo ", ${pause} s pause before each process")"
        local kind
        for kind in w c; do
            printf '    %s first %s s  reload %s s  first/reload %.2f (rounds: %s)\n' \
                "$([ $kind = w ] && echo 'wall:' || echo 'cpu: ')" \
                "$(spread <"$work/f.$tag.${kind}f")" "$(spread <"$work/f.$tag.${kind}r")" \
                "$(awk -v a="$(median <"$work/f.$tag.${kind}f")" -v b="$(median <"$work/f.$tag.${kind}r")" \
                    'BEGIN { print (b > 0 ? a / b : 0) }')" "$(spread '%.2f' <"$work/f.$tag.${kind}q")"
        done
    done
    first_cpu[$n]=$(median <"$work/f.this.cf")
    reload_cpu[$n]=$(median <"$work/f.this.cr")
}

# ---- disassemble ------------------------------------------------------------
# vexlinkd on a port the system picks (so that two runs at once, or any
# other server, never meet on one port); it prints the port once it listens.
: >"$work/vexlinkd.log"
"$build/vexlinkd" --devices 1 --port 0 >>"$work/vexlinkd.log" 2>&1 &
server=$!
port=""
for ((i = 0; i < 100; i++)); do
    port=$(sed -n 's/^vexlinkd: .* on .*:\([0-9][0-9]*\).*$/\1/p' "$work/vexlinkd.log")
    [ -z "$port" ] && kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || die "vexlinkd did not start: $(tail -2 "$work/vexlinkd.log")"
link="-d server:127.0.0.1:$port"
printf 'quit\n' | "$kmrcon" $link >/dev/null 2>&1 || die "kmrcon could not reach its vexlinkd ($link)"
export BENCH_SERVER_PID=$server

if [ -z "${BENCH_LOADS_ONLY:-}" ]; then
    # Its instruction lines and all its lines, from one listing.
    counts=$(objdump -d "$peer" | awk '/^ *[0-9a-f]+:\t/ { n++ } END { print n + 0, NR }') ||
        die "objdump -d $peer failed"
    read -r lines peer_lines <<<"$counts"
    [ "$lines" -gt 0 ] || { echo "objdump printed no instructions for $peer" >&2; exit 2; }
    # Two-word instructions take two words: room for them all.
    "$files" program $((lines * 2)) "$work/prog.lod"
    loaded=$(printf 'load %s\nquit\n' "$work/prog.lod" | "$kmrcon" $link 2>&1)
    if ! grep -q '^Loading file:' <<<"$loaded" || grep -q 'Error' <<<"$loaded"; then
        echo "kmrcon did not load the program:" >&2; echo "$loaded" >&2; exit 2
    fi
    printf 'disassemble p:0#$%x\nquit\n' "$lines" >"$work/dis.cmd"
    "$kmrcon" $link <"$work/dis.cmd" >"$work/dis.out" || die "kmrcon failed to disassemble"
    shown=$(grep -c '^p:\$' "$work/dis.out" || true)
    echo "disassemble: $lines instructions ($peer: objdump -d; kmrcon: $shown listing lines)"
    # A listing cut short would time faster than the work it stands for.
    [ "$shown" -eq "$lines" ] || die "kmrcon listed $shown lines, not the $lines objdump printed"
    compare "disassemble, kmrcon (A) / objdump (B)" \
        "'$kmrcon' $link <'$work/dis.cmd' | wc -l >'$work/out.a'" "lines_are '$work/out.a' $(wc -l <"$work/dis.out")" \
        "objdump -d '$peer' | wc -l >'$work/out.b'" "lines_are '$work/out.b' $peer_lines"
    echo "  (kmrcon's rate / objdump's = 1 / (A/B))"
fi

# ---- object-file load --------------------------------------------------------
# check_load KMRCON N TAG TIMES: the load process TAG (its command file, with
# the last label evaluated before the quit) must have read the file TIMES
# times and know its last label, label_N-1 at (N-1) * 4; a load refused or
# cut short would time faster than the work it stands for.
check_load() {
    local k=$1 n=$2 tag=$3 times=$4 out want
    out=$(sed '$d' "$work/$tag$n.cmd" | { cat; printf 'evaluate label_%d\nquit\n' $((n - 1)); } | "$k" $link 2>&1)
    want=$(printf 'Hex:%06x ' $(((n - 1) * 4)))
    if [ "$(grep -c '^Loading Debug info from file:' <<<"$out")" != "$times" ] || ! grep -q "$want" <<<"$out" ||
        grep -q 'Error' <<<"$out"; then
        echo "$k did not load $work/obj$n.cld as it should ($tag):" >&2; tail -5 <<<"$out" >&2; die "stopped"
    fi
}
printf 'quit\n' >"$work/quit.cmd"
declare -A first_cpu reload_cpu size
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${labels[@]}"; do
    "$files" object "$n" "$work/obj$n.cld"
    "$files" host "$n" "$work/host$n.s"
    as -o "$work/host$n.o" "$work/host$n.s"
    printf 'load d %s\nquit\n' "$work/obj$n.cld" >"$work/load$n.cmd"
    printf 'load d %s\nload d %s\nquit\n' "$work/obj$n.cld" "$work/obj$n.cld" >"$work/reload$n.cmd"
    check_load "$kmrcon" "$n" load 1
    check_load "$kmrcon" "$n" reload 2
    [ -z "${BENCH_BASELINE:-}" ] || check_load "$BENCH_BASELINE/kmrcon" "$n" load 1
    echo "object-file load, $n labels: $(stat -c %s "$work/obj$n.cld") bytes (host object $(stat -c %s "$work/host$n.o") bytes)"
    nm_lines=$(nm "$work/host$n.o" | wc -l)
    ((nm_lines >= n)) || die "nm listed $nm_lines symbols of $work/host$n.o, fewer than $n"
    compare "load $n, kmrcon (A) / nm (B)" \
        "'$kmrcon' $link <'$work/load$n.cmd' >'$work/out.a' 2>&1" "loaded '$work/out.a' 1" \
        "nm '$work/host$n.o' | wc -l >'$work/out.b'" "lines_are '$work/out.b' $nm_lines"
    if [ -n "${BENCH_BASELINE:-}" ]; then
        compare "load $n, this kmrcon (A) / baseline's (B)" \
            "'$kmrcon' $link <'$work/load$n.cmd' >'$work/out.a' 2>&1" "loaded '$work/out.a' 1" \
            "'$BENCH_BASELINE/kmrcon' $link <'$work/load$n.cmd' >'$work/out.b' 2>&1" "loaded '$work/out.b' 1"
    fi
    first_vs_reload "$n"
    size[$n]=$(stat -c %s "$work/obj$n.cld")
done
big=${labels[-1]} small=${labels[0]}
awk -v a="${first_cpu[$big]}" -v b="${first_cpu[$small]}" -v ra="${reload_cpu[$big]}" -v rb="${reload_cpu[$small]}" \
    -v sa="${size[$big]}" -v sb="${size[$small]}" -v big="$big" -v small="$small" 'BEGIN {
        printf "%d / %d labels (cpu medians): first load %.1fx, reload %.1fx the time for %.1fx the file\n",
            big, small, (b > 0 ? a / b : 0), (rb > 0 ? ra / rb : 0), sa / sb }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
