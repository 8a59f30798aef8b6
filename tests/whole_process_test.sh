#!/usr/bin/env bash
# bench/whole_process.sh checks every timed run: on a small case (the
# host's /bin/true against a listing of as many instructions, object files
# of a few hundred labels, one round) it passes with its figures, and a
# run that fails in the rounds (the server gone, a listing cut short, a
# load left out) stops it with a message before the figure it spoils.
#   tests/whole_process_test.sh BUILD_DIR BENCH_TOOLS_DIR
# BUILD_DIR holds kmrcon and vexlinkd, BENCH_TOOLS_DIR bench_files and
# bench_run.
set -uo pipefail
build=$(cd "${1:?usage: whole_process_test.sh BUILD_DIR BENCH_TOOLS_DIR}" && pwd)
tools=$(cd "${2:?usage: whole_process_test.sh BUILD_DIR BENCH_TOOLS_DIR}" && pwd)
script=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/bench/whole_process.sh
tree=$(mktemp -d)
trap '[ -n "${WP_KEEP:-}" ] && echo "kept $tree" || rm -rf "$tree"' EXIT

# A build folder whose kmrcon is the real one behind a wrapper that logs
# each run's kind (its input's first word, or "load d") and spoils the
# WP_FAIL_AT-th run of kind WP_FAIL_KIND as WP_FAIL_HOW says: "server"
# stops vexlinkd first, "short" drops the last lines of its output,
# "noload" drops its input's load lines.  Runs are counted by kind: how
# many runs it takes vexlinkd to answer varies.
mkdir -p "$tree/build/bench"
ln -s "$build/vexlinkd" "$tree/build/vexlinkd"
ln -s "$tools/bench_files" "$tree/build/bench/bench_files"
ln -s "$tools/bench_run" "$tree/build/bench/bench_run"
cat >"$tree/build/kmrcon" <<WRAP
#!/usr/bin/env bash
input=\$(cat)
kind=\${input%%[\$' \\n']*}
[[ \$input == "load d "* ]] && kind=load_d
echo "\$kind" >>"\$WP_LOG"
if [ "\$kind" = "\${WP_FAIL_KIND:-}" ] && [ "\$(grep -cx "\$kind" "\$WP_LOG")" = "\$WP_FAIL_AT" ]; then
    case \$WP_FAIL_HOW in
    server) kill "\$BENCH_SERVER_PID"; sleep 0.3 ;;
    short) "$build/kmrcon" "\$@" <<<"\$input" | head -n -5; exit 0 ;;
    noload) grep -v '^load d' <<<"\$input" | "$build/kmrcon" "\$@"; exit ;;
    esac
fi
"$build/kmrcon" "\$@" <<<"\$input"
WRAP
chmod +x "$tree/build/kmrcon"

run_case() {   # run_case KIND AT HOW: whole_process.sh's output (both streams) in $tree/out, its status returned
    : >"$tree/log"
    WP_LOG=$tree/log WP_FAIL_KIND=$1 WP_FAIL_AT=$2 WP_FAIL_HOW=$3 BENCH_PEER_BINARY=/bin/true BENCH_LABELS="200 400" \
        bash "$script" "$tree/build" 1 >"$tree/out" 2>&1
    local rc=$?
    cp "$tree/out" "$tree/out.$1.$2.$3"   # kept with WP_KEEP=1
    return $rc
}

failed=0
run_case none 0 none
rc=$?
if [ "$rc" != 0 ] || ! grep -q '^disassemble, kmrcon (A) / objdump (B)' "$tree/out" ||
    ! grep -q '^first load / reload, 400 labels' "$tree/out"; then
    echo "the whole script, nothing spoiled: exit $rc"; cat "$tree/out"; exit 1
fi
# The last runs of each kind come in the rounds (the checks come first).
dis=$(grep -cx disassemble "$tree/log")
loads=$(grep -cx load_d "$tree/log")
# kind, run of that kind to spoil, how, text the message must hold, figure that must not be printed
while IFS=';' read -r kind at how text figure; do
    run_case "$kind" "$at" "$how"
    rc=$?
    if [ "$rc" != 2 ] || ! grep -qF -- "$text" "$tree/out" || grep -qF -- "$figure" "$tree/out"; then
        echo "$kind run $at spoiled ($how): exit $rc (wanted 2), message must hold '$text', no '$figure':"
        cat "$tree/out"
        failed=1
    fi
done <<CASES
disassemble;$dis;server;a timed run failed;disassemble, kmrcon (A) / objdump (B)
disassemble;$dis;short;a timed run did not do its work;disassemble, kmrcon (A) / objdump (B)
load_d;$loads;noload;kmrcon loaded 0 times, not;first load / reload, 400 labels
load_d;$((loads - 1));server;a timed run failed;first load / reload, 400 labels
CASES
[ "$failed" = 0 ] && echo "whole_process_test: passed"
exit "$failed"
