#!/usr/bin/env bash
# The map of the code names functions, tables and hooks together with the
# file that holds them: "`name` (`folder/file.cpp`", "(`name`,
# `folder/file.cpp`)", "`folder/file.cpp` (`name`", "`folder/file.cpp`
# `name`" or "`name` in `folder/file.cpp`".  Each such pair must still hold: the file
# exists and defines (or, for a header, declares) the name outside a
# comment.  Run from anywhere: tools/check_docs.sh [SOURCE_ROOT [PAGE...]]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
shift || true
pages=("$@")
[ ${#pages[@]} -eq 0 ] && pages=("$root/docs/architecture.md")

pairs() {  # page -> "name path" lines
    local page=$1
    # Join the page's lines so that a pair broken over two lines is seen.
    tr '\n' ' ' <"$page" | sed 's/  */ /g' >"$tmp/page"
    grep -oE '`[A-Za-z_][A-Za-z0-9_]*` ?\(`[A-Za-z0-9_/]+\.(cpp|h)`' "$tmp/page" |
        sed -E 's/^`([^`]*)`.*\(`([^`]*)`$/\1 \2/' || true
    grep -oE '`[A-Za-z0-9_/]+\.(cpp|h)` ?\(`[A-Za-z_][A-Za-z0-9_]*`' "$tmp/page" |
        sed -E 's/^`([^`]*)`.*\(`([^`]*)`$/\2 \1/' || true
    # "(`name`, `file`)", "`file` `name`" and "`name` in `file`".
    grep -oE '\(`[A-Za-z_][A-Za-z0-9_]*`, `[A-Za-z0-9_/]+\.(cpp|h)`' "$tmp/page" |
        sed -E 's/^\(`([^`]*)`, `([^`]*)`$/\1 \2/' || true
    grep -oE '`[A-Za-z0-9_/]+\.(cpp|h)` `[A-Za-z_][A-Za-z0-9_]*`' "$tmp/page" |
        sed -E 's/^`([^`]*)` `([^`]*)`$/\2 \1/' || true
    grep -oE '`[A-Za-z]+_[A-Za-z0-9_]*` (lives )?in `[A-Za-z0-9_/]+\.(cpp|h)`' "$tmp/page" |
        sed -E 's/^`([^`]*)`.* `([^`]*)`$/\1 \2/' || true
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0 checked=0
for page in "${pages[@]}"; do
    while read -r name path; do
        [ -n "$name" ] || continue
        file=$root/$path
        if [ ! -f "$file" ]; then
            # A bare file name stands for the one file of that name.
            mapfile -t found < <(cd "$root" && find . -path ./build\* -prune -o -name "$(basename "$path")" -print)
            if [ ${#found[@]} -ne 1 ]; then
                echo "check_docs: $(basename "$page"): \`$path\` (named with \`$name\`) is not a file" >&2
                failed=1
                continue
            fi
            file=$root/${found[0]#./}
        fi
        checked=$((checked + 1))
        # Comments out, then the name made here, not only used: a function
        # or an object defined or declared at the top level (a line that
        # does not begin indented), or a type or macro of that name.
        sed -e 's://.*$::' "$file" >"$tmp/code"
        if ! grep -qE "^[^[:space:]#].*(^|[^A-Za-z0-9_.>])$name[[:space:]]*(\(|=|\{|\[|;)|\(\*$name\)|(struct|class|enum|define)[[:space:]]+$name\b" "$tmp/code"; then
            echo "check_docs: $(basename "$page"): \`$name\` is not in \`$path\`" >&2
            failed=1
        fi
    done < <(pairs "$page")
done
[ "$failed" -eq 0 ] || exit 1
echo "check_docs: $checked names each found in the file the page gives"
