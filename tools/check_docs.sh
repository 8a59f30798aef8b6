#!/usr/bin/env bash
# The map of the code must hold.  Checked on each page:
# - names given with their file, in running text and in tables: "`name`
#   (`folder/file.cpp`", "(`name`, `folder/file.cpp`)", "`folder/file.cpp`
#   (`name`", "`folder/file.cpp` `name`" or "`name` in `folder/file.cpp`":
#   the file defines the name (or, for a header, declares it) outside a
#   comment, where a definition is the name made there, not a use: a
#   function, object or function pointer at the top level, a type, macro or
#   enumerator;
# - a table whose first column is "interface": each name of that column is
#   declared in one of the files of its second column ("declared in"), and
#   a global hook or table that tests fill (third column) is in a seam list
#   (*_seams.cpp: what engine_reset puts back, base/seam.h);
# - every file or folder the page names (`folder/file.ext`, `folder/`)
#   exists; a bare file name stands for the one file of that name;
# - every test program the page names (`name_test`, `name_sweep`) has its
#   source in tests/, and (for the architecture page) the page names every
#   test program there is.
# Run from anywhere: tools/check_docs.sh [SOURCE_ROOT [PAGE...]]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
shift || true
pages=("$@")
[ ${#pages[@]} -eq 0 ] && pages=("$root/docs/architecture.md")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0 checked=0
say() { echo "check_docs: $(basename "$page"): $*" >&2; failed=1; }

pairs() {  # joined page -> "name path" lines
    grep -oE '`[A-Za-z_][A-Za-z0-9_]*` ?\(`[A-Za-z0-9_/]+\.(cpp|h)`' "$tmp/page" |
        sed -E 's/^`([^`]*)`.*\(`([^`]*)`$/\1 \2/' || true
    grep -oE '`[A-Za-z0-9_/]+\.(cpp|h)` ?\(`[A-Za-z_][A-Za-z0-9_]*`' "$tmp/page" |
        sed -E 's/^`([^`]*)`.*\(`([^`]*)`$/\2 \1/' || true
    grep -oE '\(`[A-Za-z_][A-Za-z0-9_]*`, `[A-Za-z0-9_/]+\.(cpp|h)`' "$tmp/page" |
        sed -E 's/^\(`([^`]*)`, `([^`]*)`$/\1 \2/' || true
    grep -oE '`[A-Za-z0-9_/]+\.(cpp|h)` `[A-Za-z_][A-Za-z0-9_]*`' "$tmp/page" |
        sed -E 's/^`([^`]*)` `([^`]*)`$/\2 \1/' || true
    grep -oE '`[A-Za-z]+_[A-Za-z0-9_]*` (lives )?in `[A-Za-z0-9_/]+\.(cpp|h)`' "$tmp/page" |
        sed -E 's/^`([^`]*)`.* `([^`]*)`$/\1 \2/' || true
}

# The interface tables' rows: "name tests file file..." for each name of
# the first column, tests 1 when the third column ("filled by") says tests
# fill it, the files those of the second.
interface_rows() {
    awk -F'|' '
        /^\|/ { if ($2 ~ /^ *interface *$/) { on = 1; next } }
        !/^\|/ { on = 0 }
        on && $2 !~ /^ *-+ *$/ {
            files = ""; s = $3
            while (match(s, /`[^`]*`/)) { files = files " " substr(s, RSTART + 1, RLENGTH - 2); s = substr(s, RSTART + RLENGTH) }
            tests = $4 ~ /(^|[^`A-Za-z_])tests([^`A-Za-z_]|$)/ ? 1 : 0
            s = $2
            while (match(s, /`[A-Za-z_][A-Za-z0-9_]*`/)) { print substr(s, RSTART + 1, RLENGTH - 2) " " tests files; s = substr(s, RSTART + RLENGTH) }
        }' "$1"
}

# seam_declared NAME FILE: FILE declares NAME as a global object or hook (a
# table, a pointer, a function pointer), not as a type or a function.
seam_declared() {
    sed -e 's://.*$::' "$2" | grep -qE "^extern[^(]*[[:space:]*&]$1[[:space:]]*(;|\[|,)|^extern.*\(\*$1\)"
}

# The file a page's path stands for, or "" (a bare name: the one file of
# that name; a name beside another file of the row: in that one's folder).
resolve() {
    local path=$1 near=${2:-}
    if [ -e "$root/$path" ]; then echo "$root/$path"; return; fi
    if [ -n "$near" ] && [ -e "$root/$(dirname "$near")/$path" ]; then echo "$root/$(dirname "$near")/$path"; return; fi
    local found
    mapfile -t found < <(cd "$root" && find . -path './build*' -prune -o -name "$(basename "$path")" -print)
    [ ${#found[@]} -eq 1 ] && echo "$root/${found[0]#./}" || echo ""
}

# defines NAME FILE: FILE makes NAME, outside comments.
defines() {
    local name=$1 file=$2
    sed -e 's://.*$::' "$file" >"$tmp/code"
    grep -qE "^([A-Za-z_[][][A-Za-z0-9_:<>,*&[:space:][]*[][[:space:]*&:])?$name[[:space:]]*(\(|=|\{|\[|;|,)|\(\*$name\)|(struct|class|enum|union|using|define)[[:space:]]+$name\b|enum[^;]*[{,][[:space:]]*$name\b" "$tmp/code" ||
        { [[ $name =~ ^[A-Z][A-Z0-9_]*$ ]] && grep -qE "^[[:space:]]+$name[[:space:]]*(=|,|$)" "$tmp/code"; }
}

# The seam lists a hook or table that tests fill must be named in.
mapfile -t seam_lists < <(cd "$root" && find . -path './build*' -prune -o -name '*_seams.cpp' -print)
for i in "${!seam_lists[@]}"; do seam_lists[$i]=$root/${seam_lists[$i]#./}; done
# The test programs there are: name source, one a line.
: >"$tmp/tests"
[ ! -d "$root/tests" ] || (cd "$root/tests" && for f in *_test.cpp gui/*_test.cpp sweep/*_sweep.cpp *_test.sh; do
    [ ! -e "$f" ] || echo "$(basename "${f%.*}") tests/$f"
done) >"$tmp/tests"

for page in "${pages[@]}"; do
    # Join the page's lines so that a pair broken over two lines is seen.
    tr '\n' ' ' <"$page" | sed 's/  */ /g' >"$tmp/page"
    : >"$tmp/missing"
    while read -r name path; do
        [ -n "$name" ] || continue
        file=$(resolve "$path")
        if [ -z "$file" ]; then
            say "\`$path\` (named with \`$name\`) is not a file"
            echo "$path" >>"$tmp/missing"
            continue
        fi
        checked=$((checked + 1))
        defines "$name" "$file" || say "\`$name\` is not in \`$path\`"
    done < <(pairs)
    while read -r name tests files; do
        checked=$((checked + 1))
        found=0 first=""
        for f in $files; do
            [ -n "$first" ] || first=$f
            file=$(resolve "$f" "$first")
            [ -n "$file" ] && [ -f "$file" ] && defines "$name" "$file" && { found=1; break; }
        done
        [ "$found" = 1 ] || { say "the interface \`$name\` is not declared in ${files:-any file}"; continue; }
        # A hook or table that tests fill is a seam: in a seam list, which
        # engine_reset puts back (base/seam.h).
        if [ "$tests" = 1 ] && seam_declared "$name" "$file" &&
            ! grep -qE "SEAM\($name\)|\"$name\"" "${seam_lists[@]}" /dev/null; then
            say "the seam \`$name\` (tests fill it) is in no seam list (*_seams.cpp)"
        fi
    done < <(interface_rows "$page")
    # Files and folders.
    while read -r path; do
        checked=$((checked + 1))
        case $path in
        *[A-Z][A-Z][A-Z][A-Z]*) ;;  # a pattern (FAMILYcmd_NAME.cpp), not a file
        */) [ -d "$root/$path" ] || [ -n "$(cd "$root" && find . -path './build*' -prune -o -type d -path "*/${path%/}" -print -quit)" ] ||
                say "\`$path\` is not a folder" ;;
        *) [ -n "$(resolve "$path")" ] || grep -qxF "$path" "$tmp/missing" || say "\`$path\` is not a file" ;;
        esac
    done < <(grep -oE '`[A-Za-z0-9_./-]*[A-Za-z0-9_]\.(cpp|h|c|sh|md|txt|json|ui|qss)`|`[a-z_]+/([a-z_]+/)*`' "$tmp/page" | tr -d '`' | sort -u)
    # Test programs.
    while read -r name; do
        checked=$((checked + 1))
        grep -q "^$name " "$tmp/tests" || say "the test program \`$name\` has no source in tests/"
    done < <(grep -oE '`[a-z0-9_]+_(test|sweep)`' "$tmp/page" | tr -d '`' | sort -u)
    if [ "$(basename "$page")" = architecture.md ]; then
        while read -r name src; do
            grep -qE "\`($name|$src|[a-z/]*/$name)\`" "$tmp/page" || say "the test program \`$name\` ($src) is not named"
        done <"$tmp/tests"
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "check_docs: $checked names, files and test programs, each as the page says"
