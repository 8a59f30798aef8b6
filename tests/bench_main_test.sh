#!/usr/bin/env bash
# The benchmarks' main on rows of its own (tests/bench/bench_rows.cpp): a
# row that failed its check makes the exit status 1, in every output format,
# while it is still reported; checked rows alone leave it 0.
#   tests/bench_main_test.sh BENCH_ROWS_PROGRAM
set -uo pipefail
rows=${1:?usage: bench_main_test.sh BENCH_ROWS_PROGRAM}
failed=0
# filter, output format, exit status wanted, text the output must hold
while IFS=';' read -r filter format want text; do
    out=$("$rows" --benchmark_filter="$filter" --benchmark_format="$format" 2>&1)
    rc=$?
    if [ "$rc" != "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "rows '$filter' ($format): exit $rc (wanted $want), output must hold '$text':"
        echo "$out"
        failed=1
    fi
done <<'CASES'
BM_RowChecked;console;0;BM_RowChecked
BM_RowFailsItsCheck;console;1;ERROR OCCURRED: 'the run printed 0 lines, not 3'
BM_RowFailsItsCheck;console;1;1 benchmark row failed
BM_Row;console;1;BM_RowChecked
BM_RowFailsItsCheck;json;1;"error_occurred": true
BM_RowFailsItsCheck;csv;1;the run printed 0 lines
BM_InProcessRowIgnoresVLDEV;console;0;BM_InProcessRowIgnoresVLDEV
CASES
[ "$failed" = 0 ] && echo "bench_main_test: passed"
exit "$failed"
