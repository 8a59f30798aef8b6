#!/usr/bin/env bash
# The layer check on small trees: it names each upward include by file and
# line and fails; a tree whose arrows all point down passes.
set -euo pipefail
check=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
mkdir -p platform base target engine gui/kit tests
printf '#include "engine/e.h"\n' >target/t.h
printf '#pragma once\n' >platform/p.h
printf '#include "platform/p.h"\n#include "base/b.h"\n' >base/b.cpp
printf '// up\n  #  include "engine/e.h"\n' >target/t.cpp
printf '#include "target/t.h"\n#include "base/b.h"\n' >engine/e.cpp
printf '#include "gui/kit/k.h"\n#include "engine/e.h"\n' >gui/g.cpp
printf '#include "platform/p.h"\n#include "gui/g.h"\n' >gui/kit/k.cpp
printf '#include "gui/kit/k.h"\n' >gui/kit/k2.cpp
printf '#include "gui/g.h"\n#include "engine/e.h"\n' >tests/t_test.cpp
printf '#include <string>\n#include "local.h"\n' >base/local.cpp

expected='gui/kit/k.cpp:2: gui/kit/ may not include gui/g.h (gui/ is not below it)
target/t.cpp:2: target/ may not include engine/e.h (engine/ is not below it)
target/t.h:1: target/ may not include engine/e.h (engine/ is not below it)'
set +e
got=$(bash "$check" "$tree" 2>/dev/null)
rc=$?
set -e
if [ "$rc" -ne 1 ] || [ "$got" != "$expected" ]; then
    echo "upward includes: exit $rc, printed:"; echo "$got"; echo "wanted:"; echo "$expected"
    exit 1
fi

rm target/t.h target/t.cpp gui/kit/k.cpp
if ! bash "$check" "$tree" >/dev/null; then
    echo "a tree with every arrow down was refused"
    exit 1
fi

# The libraries of the build: an upward link, an include without its link
# and a link without an include are each named; a build whose links are its
# includes passes.
cat >CMakeLists.txt <<'CMAKE'
kmr_layer(kmrplatform DIRS platform)
kmr_layer(kmrbase DIRS base USES kmrplatform kmrengine)
kmr_layer(kmrtarget DIRS target USES kmrbase)
kmr_layer(kmrengine DIRS engine
          USES kmrbase)
CMAKE
printf '#include "target/t.h"\n' >engine/e2.cpp
printf '#pragma once\n' >target/t.h
expected='CMakeLists.txt: kmrbase (base/) may not link kmrengine (engine/ is not below it)
CMakeLists.txt: kmrengine (engine/) includes target/ but does not link it
CMakeLists.txt: kmrtarget (target/) links base/ but includes nothing of it'
set +e
got=$(bash "$check" "$tree" 2>/dev/null | grep '^CMakeLists' | sort)
rc=${PIPESTATUS[0]}
set -e
if [ "$got" != "$expected" ]; then
    echo "links against the layers: printed:"; echo "$got"; echo "wanted:"; echo "$expected"
    exit 1
fi
cat >CMakeLists.txt <<'CMAKE'
kmr_layer(kmrplatform DIRS platform)
kmr_layer(kmrbase DIRS base USES kmrplatform)
kmr_layer(kmrtarget DIRS target)
kmr_layer(kmrengine DIRS engine
          USES kmrtarget kmrbase)
CMAKE
if ! bash "$check" "$tree" >/dev/null; then
    echo "a build whose links are its includes was refused"
    exit 1
fi

empty=$(mktemp -d)
set +e
bash "$check" "$empty" >/dev/null 2>&1
rc=$?
set -e
rmdir "$empty"
if [ "$rc" -ne 2 ]; then
    echo "an empty tree passed (exit $rc): the check read nothing"
    exit 1
fi
echo "check_layers_test: passed"
