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

status=0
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
    }' || status=1

# The link graph is the include graph: each kmr_layer(NAME DIRS ... USES ...)
# of the build links exactly the layers its folders include, and none above.
[ -f CMakeLists.txt ] || exit "$status"
# One line per layer library: NAME, its folder, the folders it links.
layers=$(awk '
    /^[ \t]*kmr_layer\(/ { call = ""; open = 1 }
    open { call = call " " $0 }
    open && /\)/ {
        open = 0
        gsub(/[()]/, " ", call)
        n = split(call, w, /[ \t]+/)
        name = ""; folder = ""; uses = ""; part = ""
        for (i = 1; i <= n; i++) {
            if (w[i] == "" || w[i] == "kmr_layer") continue
            if (name == "") { name = w[i]; continue }
            if (w[i] == "DIRS" || w[i] == "USES" || w[i] == "EXCLUDE") { part = w[i]; continue }
            if (part == "DIRS" && folder == "") { folder = w[i]; if (folder != "gui/kit") sub(/\/.*/, "", folder) }
            if (part == "USES") uses = uses " " w[i]
        }
        print name, folder, uses
    }' CMakeLists.txt)
[ -n "$layers" ] || exit "$status"
libfolder() {  # library name -> its folder ("" when it is no layer of ours)
    [ "$1" = kmrproto ] && { echo proto; return; }
    awk -v lib="$1" '$1 == lib { print $2 }' <<<"$layers"
}
while read -r name folder uses; do
    [ -n "$name" ] || continue
    allowed=" $(awk -v f="$folder" '$1 == f { $1 = ""; print }' <<<"$rules") "
    linked=" "
    for lib in $uses; do
        to=$(libfolder "$lib")
        [ -n "$to" ] || continue
        if [[ $allowed != *" $to "* ]]; then
            echo "CMakeLists.txt: $name ($folder/) may not link $lib ($to/ is not below it)"
            status=1
            continue
        fi
        linked+="$to "
    done
    if [ "$folder" = gui/kit ]; then
        files=$(find gui/kit -type f \( -name '*.cpp' -o -name '*.h' \))
    elif [ "$folder" = gui ]; then
        files=$(find gui -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \))
    else
        files=$(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \))
    fi
    # shellcheck disable=SC2086
    included=$(grep -ho '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' $files /dev/null |
               sed 's/.*"\(.*\)"/\1/' | awk -F/ 'NF > 1 { print ($1 == "gui" && $2 == "kit") ? "gui/kit" : $1 }' |
               sort -u || true)
    for to in $included; do
        [ "$to" = "$folder" ] && continue
        [[ $allowed == *" $to "* ]] || continue   # reported above as an include
        if [[ $linked != *" $to "* ]]; then
            echo "CMakeLists.txt: $name ($folder/) includes $to/ but does not link it"
            status=1
        fi
    done
    for to in $linked; do
        if ! grep -qx "$to" <<<"$included"; then
            echo "CMakeLists.txt: $name ($folder/) links $to/ but includes nothing of it"
            status=1
        fi
    done
done <<<"$layers"
[ "$status" -eq 0 ] && echo "check_layers: $(grep -c . <<<"$layers") layer libraries, each links the layers it includes, none above"
exit "$status"
