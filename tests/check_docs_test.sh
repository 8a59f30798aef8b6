#!/usr/bin/env bash
# The map check on a small tree: a name the page puts in a file that only
# uses it, or in a file that is not there, fails with both named; a page
# whose pairs hold passes.
set -euo pipefail
check=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/check_docs.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/a" "$tree/docs"
printf 'int made_here(int x) {\n    return used_here(x);\n}\n// gone_here(1);\n' >"$tree/a/m.cpp"
printf 'extern int (*hook_here)(int);\nstruct table_here {\n    int x;\n};\n' >"$tree/a/m.h"

good='`made_here` (`a/m.cpp`), (`hook_here`, `a/m.h`), `a/m.h` (`table_here`)
and `a/m.cpp` `made_here`; `made_here` lives in
`a/m.cpp`.'
printf '%s\n' "$good" >"$tree/docs/good.md"
bash "$check" "$tree" "$tree/docs/good.md" >/dev/null

bad='`used_here` (`a/m.cpp`), `gone_here` in `a/m.cpp`, `made_here` (`a/none.cpp`)'
printf '%s\n' "$bad" >"$tree/docs/bad.md"
expected='check_docs: bad.md: `used_here` is not in `a/m.cpp`
check_docs: bad.md: `a/none.cpp` (named with `made_here`) is not a file
check_docs: bad.md: `gone_here` is not in `a/m.cpp`'
set +e
got=$(bash "$check" "$tree" "$tree/docs/bad.md" 2>&1 >/dev/null)
rc=$?
set -e
if [ "$rc" -ne 1 ] || [ "$(sort <<<"$got")" != "$(sort <<<"$expected")" ]; then
    echo "wrong pairs: exit $rc, printed:"; echo "$got"; echo "wanted:"; echo "$expected"
    exit 1
fi
# What the old check let through: a name placed in a file whose top level
# only calls it, a table row naming a hook that is not there, a test
# program or a file that does not exist, and an architecture page that
# leaves out a test program, a hook that tests fill missing from the seam
# lists.
mkdir -p "$tree/tests"
printf 'int kept = only_called(2);\n' >>"$tree/a/m.cpp"
printf '// the one test program of the tree\n' >"$tree/tests/real_test.cpp"
trial='A name: `only_called` (`a/m.cpp`).  Tested by `ghost_test`; see `a/none.h`.

| interface | declared in | filled by | called by |
|---|---|---|---|
| `hook_here`, `no_such_hook` | `a/m.h` | `a/m.cpp` | `a/m.cpp` |
| `table_here` | `a/m.h` | tests | `a/m.cpp` |
| `hook_here` (a seam left out) | `a/m.h` | tests | `a/m.cpp` |'
printf '%s\n' "$trial" >"$tree/docs/architecture.md"
expected='check_docs: architecture.md: `only_called` is not in `a/m.cpp`
check_docs: architecture.md: the interface `no_such_hook` is not declared in a/m.h
check_docs: architecture.md: `a/none.h` is not a file
check_docs: architecture.md: the test program `ghost_test` has no source in tests/
check_docs: architecture.md: the test program `real_test` (tests/real_test.cpp) is not named
check_docs: architecture.md: the seam `hook_here` (tests fill it) is in no seam list (*_seams.cpp)'
set +e
got=$(bash "$check" "$tree" "$tree/docs/architecture.md" 2>&1 >/dev/null)
rc=$?
set -e
if [ "$rc" -ne 1 ] || [ "$(sort <<<"$got")" != "$(sort <<<"$expected")" ]; then
    echo "trial page: exit $rc, printed:"; echo "$got"; echo "wanted:"; echo "$expected"
    exit 1
fi
echo "check_docs_test: passed"
