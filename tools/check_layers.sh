#!/usr/bin/env bash
# Every include arrow points down: each source folder is a layer and may
# include only from itself and the folders its rule below names.  Prints
# each include that breaks the rule as FILE:LINE and fails if there is one.
# tests/, bench/ and tools/ may use everything and are not read.
#   tools/check_layers.sh [SOURCE-ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

# Bottom to top, as the README's layout table states it: folder, then what
# it may use.  gui/kit/ is the windowed program's Qt layer and knows no
# engine.
rules='
proto
platform
base      platform
instr     base platform
sim       proto instr base platform
link      proto sim instr base platform
target    proto link sim instr base platform
objfile   proto target link sim instr base platform
hostio    proto objfile target link sim instr base platform
cdb       proto hostio objfile target link sim instr base platform
engine    proto cdb hostio objfile target link sim instr base platform
console   proto engine cdb hostio objfile target link sim instr base platform
gui       gui/kit proto engine cdb hostio objfile target link sim instr base platform
gui/kit   platform
'

folders=$(awk 'NF { print $1 }' <<<"$rules" | grep -v / || true)
files=$(find $folders -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort || true)
if [ -z "$files" ]; then
    echo "check_layers: no source files under $root" >&2
    exit 2
fi

# grep prints FILE:LINE:TEXT for every quoted include.
# shellcheck disable=SC2086
grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files |
awk -v rules="$rules" -v nfiles="$(wc -l <<<"$files")" '
    function layer_of(path) {
        if (path ~ /^gui\/kit\//) return "gui/kit"
        if (path !~ /\//) return ""
        return substr(path, 1, index(path, "/") - 1)
    }
    BEGIN {
        n = split(rules, lines, "\n")
        for (i = 1; i <= n; i++) {
            m = split(lines[i], w, /[ \t]+/)
            if (m == 0 || w[1] == "") continue
            known[w[1]] = 1
            ok[w[1], w[1]] = 1
            for (j = 2; j <= m; j++) ok[w[1], w[j]] = 1
        }
    }
    {
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        text = substr(rest, length(line) + 2)
        match(text, /"[^"]+"/)
        path = substr(text, RSTART + 1, RLENGTH - 2)
        from = layer_of(file); to = layer_of(path)
        if (to == "" || !(to in known)) next
        if (!((from, to) in ok)) {
            printf "%s:%s: %s/ may not include %s (%s/ is not below it)\n", file, line, from, path, to
            bad++
        }
    }
    END {
        if (bad) { printf "check_layers: %d upward include(s) in %d files\n", bad, nfiles > "/dev/stderr"; exit 1 }
        printf "check_layers: %d files, every include points down\n", nfiles
    }'
